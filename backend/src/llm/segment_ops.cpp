/*
 * Turns a model's free-form answer into typed segment edits and checks them against the segments
 * the model was given. parse_refine_ops_json_lenient strips reasoning blocks, finds the JSON
 * object, parses it and reads each op; what it cannot read as an op it leaves out.
 * validate_refine_ops is the strict half and must run afterwards, because reading checks only
 * field presence and type, not uids, times or blank texts. The request decoders and the prompt
 * line format serve the way to the model.
 */
#include "llm/segment_ops.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "utils/json_input.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"

namespace kerno::llm::segment_ops {

namespace {

namespace rd = utils::record_decode;
using utils::text::trim;

// The null second slot means there is no alternative key, and true marks a key that must be
// present.
constexpr rd::Field<RefineSegmentItem> kItemFields[] = {
    {"uid", nullptr, rd::read_member<&RefineSegmentItem::uid>, true},
    {"startSec", nullptr, rd::read_member<&RefineSegmentItem::start_sec>, true},
    {"endSec", nullptr, rd::read_member<&RefineSegmentItem::end_sec>, true},
    {"text", nullptr, rd::read_member<&RefineSegmentItem::text>, true},
};

constexpr rd::Field<SegmentWindowRequest> kRequestFields[] = {
    {"task", nullptr, rd::read_member<&SegmentWindowRequest::task>, true},
    {"requestId", nullptr, rd::read_member<&SegmentWindowRequest::request_id>, false},
    {"segments", nullptr, rd::read_member<&SegmentWindowRequest::segments>, true},
    {"runtime", nullptr, rd::read_member<&SegmentWindowRequest::runtime>, false},
};

constexpr std::string_view kFence = "```";

// Counts only the given bracket pair and ignores the other kind. With braces, x {"a":"}"} y starts
// at index 2, skips the brace inside the string and returns {"a":"}"}. If the first opening
// bracket is never closed the result is none; no later one is tried.
std::optional<std::string> extract_balanced(std::string_view text, char open, char close) {
  const auto start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash covers just the next character, so an escaped quote does not end the string,
      // while a quote after two backslashes does.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == open) {
      ++depth;
    } else if (c == close) {
      // The scan starts on the opening bracket, so depth is at least 1 from there on and a close
      // at depth 1 is its partner.
      if (depth == 1) return std::string(text.substr(start, i - start + 1));
      --depth;
    }
  }
  return std::nullopt;
}

// One pass over one tag pair.
void strip_tag_pair(std::string& text, std::string_view open, std::string_view close) {
  // Removes the first block with its tags and the whitespace around it: "a <think>x</think> b"
  // becomes "ab". The closing tag is searched from the opening one, so a stray earlier close is
  // not matched.
  const auto at = text.find(open);
  if (at == std::string::npos) return;
  const auto end = text.find(close, at);
  if (end != std::string::npos) {
    text = utils::text::trim_end(std::string_view(text).substr(0, at)) +
           utils::text::trim_start(std::string_view(text).substr(end + close.size()));
  } else if (at == 0) {
    // An unclosed tag at the very start loses only the tag itself, so JSON that follows it can
    // still be found. Elsewhere an unclosed tag is left alone.
    text = utils::text::trim_start(std::string_view(text).substr(open.size()));
  }
}

}  // namespace

std::expected<RefineSegmentItem, std::string> RefineSegmentItem::from_json(const Json& j) {
  return rd::decode_record(j, kItemFields, "RefineSegmentItem");
}

std::expected<SegmentWindowRequest, std::string> SegmentWindowRequest::from_json(const Json& j) {
  return rd::decode_record(j, kRequestFields, "SegmentWindowRequest");
}

SegmentRefineOp SegmentRefineOp::update_text(std::string uid, std::string text) {
  SegmentRefineOp op;
  op.uid = std::move(uid);
  op.text = std::move(text);
  return op;
}

// Values are kept untrimmed and keys that the kind does not use are ignored.
std::optional<SegmentRefineOp> SegmentRefineOp::read(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto kind = string_field(j, "op");
  if (!kind) return std::nullopt;
  SegmentRefineOp op;
  if (*kind == "update_text") {
    auto uid = string_field(j, "uid");
    auto text = string_field(j, "text");
    if (!uid || !text) return std::nullopt;
    return update_text(std::move(*uid), std::move(*text));
  }
  if (*kind == "merge") {
    auto uids = j.find("uids");
    if (uids == j.end() || !uids->is_array()) return std::nullopt;
    op.kind = Kind::Merge;
    for (const auto& uid : *uids) {
      // One uid that is not a string drops the whole merge; leaving out just that member would
      // propose a different merge.
      if (!uid.is_string()) return std::nullopt;
      op.uids.push_back(uid.get<std::string>());
    }
    return op;
  }
  if (*kind == "split") {
    auto uid = string_field(j, "uid");
    auto at = number_field(j, "at_sec");
    auto left = string_field(j, "left_text");
    auto right = string_field(j, "right_text");
    if (!uid || !at || !left || !right) return std::nullopt;
    op.kind = Kind::Split;
    op.uid = std::move(*uid);
    op.at_sec = *at;
    op.left_text = std::move(*left);
    op.right_text = std::move(*right);
    return op;
  }
  return std::nullopt;
}

// Writes only the fields of the op's kind, under the keys that read accepts, so the two must
// change together.
void to_json(Json& j, const SegmentRefineOp& op) {
  j = Json::object();
  switch (op.kind) {
    case SegmentRefineOp::Kind::UpdateText:
      j["op"] = "update_text";
      j["uid"] = op.uid;
      j["text"] = op.text;
      break;
    case SegmentRefineOp::Kind::Merge:
      j["op"] = "merge";
      j["uids"] = op.uids;
      break;
    case SegmentRefineOp::Kind::Split:
      j["op"] = "split";
      j["uid"] = op.uid;
      j["at_sec"] = op.at_sec;
      j["left_text"] = op.left_text;
      j["right_text"] = op.right_text;
      break;
  }
}

std::optional<std::string> extract_balanced_json_object(std::string_view text) { return extract_balanced(text, '{', '}'); }

std::optional<std::string> extract_balanced_json_array(std::string_view text) { return extract_balanced(text, '[', ']'); }

std::string strip_llm_reasoning_wrappers(std::string_view input) {
  std::string text = trim(input);
  // A pass removes at most one block of each tag pair, so repeated blocks need several. Each
  // removal shortens the text by at least the opening tag; an unchanged size therefore means
  // nothing was left to remove, and the loop must end.
  for (;;) {
    const std::size_t before = text.size();
    strip_tag_pair(text, "<think>", "</think>");
    strip_tag_pair(text, "<redacted_reasoning>", "</redacted_reasoning>");
    if (text.size() == before) break;
  }
  return trim(text);
}

std::expected<std::string, std::string> extract_json_object_from_llm_content(std::string_view content) {
  const std::string stripped = strip_llm_reasoning_wrappers(content);
  const std::string_view view(stripped);
  if (const auto fence = view.find(kFence); fence != std::string_view::npos) {
    std::string_view rest = view.substr(fence + kFence.size());
    // Another language word after the fence does no harm, because the object search skips
    // everything before the first brace.
    if (rest.size() >= 4 && rest.starts_with("json")) rest.remove_prefix(4);
    const std::string after = utils::text::trim_start(rest);
    const auto second = after.find(kFence);
    // Without a closing fence the rest of the answer is used, so a reply cut off after a complete
    // object still works.
    const std::string part = second == std::string::npos ? after : trim(std::string_view(after).substr(0, second));
    if (auto object = extract_balanced_json_object(part)) return std::move(*object);
  }
  // Also reached when the fenced part holds no complete object, for instance because a fence
  // inside a JSON string ended it too early; the whole answer is then searched.
  if (auto object = extract_balanced_json_object(view)) return std::move(*object);
  return std::unexpected(fmt::format("LLM 返回中未找到 JSON 对象。内容预览：{}", utils::text::first_chars(view, 120)));
}

std::expected<SegmentRefineLlmPayload, std::string> parse_refine_ops_json_lenient(std::string_view content) {
  auto object_text = extract_json_object_from_llm_content(content);
  if (!object_text) return std::unexpected(object_text.error());
  auto parsed = utils::json_input::parse(*object_text);
  if (!parsed) return std::unexpected(fmt::format("段界整理 JSON 无法解析：{}", parsed.error().message));
  SegmentRefineLlmPayload payload;
  payload.rationale = string_field(*parsed, "rationale");
  // The extracted text begins with a brace, so a successful parse gives an object and find can be
  // called on it directly.
  if (auto ops = parsed->find("ops"); ops != parsed->end() && ops->is_array())
    for (const auto& element : *ops)
      if (auto op = SegmentRefineOp::read(element)) payload.ops.push_back(std::move(*op));
  return payload;
}

// Builds lookup tables from the segments, then tests each op by itself against the window as it
// was sent, not as earlier ops would leave it. The first failure ends the check.
std::expected<void, std::string> validate_refine_ops(const std::vector<RefineSegmentItem>& segments,
                                                     const std::vector<SegmentRefineOp>& ops) {
  const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  if (segments.empty()) return fail("缺少语段输入。");
  // The pointers lead into `segments` and are used only during this call. Keys are trimmed uids,
  // so "a" and " a" count as duplicates.
  std::map<std::string, const RefineSegmentItem*> by_uid;
  std::vector<std::pair<double, std::string>> timeline;
  for (const auto& segment : segments) {
    std::string uid = trim(segment.uid);
    if (uid.empty()) return fail("语段 uid 为空。");
    // The negated form also rejects NaN, for which every comparison is false.
    if (!(segment.end_sec > segment.start_sec)) return fail(fmt::format("语段 {} 时间范围无效。", uid));
    if (!by_uid.emplace(uid, &segment).second) return fail(fmt::format("重复 uid：{}", uid));
    timeline.emplace_back(segment.start_sec, uid);
  }
  // Neighbours are decided by start time, not by input order; equal starts keep their input order.
  // With a at 5.0, b at 1.0 and c at 3.0 the positions are b 0, c 1, a 2, so c and a may merge but
  // b and a may not.
  std::ranges::stable_sort(timeline, {}, &std::pair<double, std::string>::first);
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < timeline.size(); ++i) position[timeline[i].second] = i;

  for (const auto& op : ops) {
    const std::string uid = trim(op.uid);
    switch (op.kind) {
      case SegmentRefineOp::Kind::UpdateText:
        if (trim(op.text).empty()) return fail(fmt::format("update_text({}) 正文为空。", uid));
        if (!by_uid.contains(uid)) return fail(fmt::format("update_text 引用了未知 uid：{}", uid));
        break;
      case SegmentRefineOp::Kind::Split: {
        auto found = by_uid.find(uid);
        if (found == by_uid.end()) return fail(fmt::format("split 引用了未知 uid：{}", uid));
        if (trim(op.left_text).empty() || trim(op.right_text).empty())
          return fail(fmt::format("split({}) 两侧正文不能为空。", uid));
        const auto& segment = *found->second;
        // The cut must lie more than 0.02 s inside both ends: a segment from 1.0 to 2.0 takes
        // values between 1.02 and 1.98, and one of 0.03 s cannot be split at all.
        if (!(op.at_sec > segment.start_sec + 0.02 && op.at_sec < segment.end_sec - 0.02))
          return fail(fmt::format("split({}) 的 at_sec={:.3f} 不在有效范围内 ({:.3f},{:.3f})。", uid, op.at_sec,
                                  segment.start_sec, segment.end_sec));
        break;
      }
      case SegmentRefineOp::Kind::Merge: {
        if (op.uids.size() < 2) return fail("merge 至少需要 2 个 uid。");
        std::vector<std::size_t> positions;
        for (const auto& raw : op.uids) {
          const std::string member = trim(raw);
          auto found = position.find(member);
          if (found == position.end()) return fail(fmt::format("merge 引用了未知 uid：{}", member));
          positions.push_back(found->second);
        }
        // Sorting makes the order in which the model listed the uids irrelevant.
        std::ranges::sort(positions);
        // unique returns the leftover tail, which is empty when nothing repeats. This test comes
        // before the neighbour test, which would otherwise report a repeated uid as not adjacent.
        const auto [first_repeat, end] = std::ranges::unique(positions);
        if (first_repeat != end) return fail("merge 含重复 uid。");
        // Positions 1, 2, 3 pass, while 1, 3 fail because another segment lies between them. A
        // pause between neighbours does not matter.
        for (std::size_t i = 1; i < positions.size(); ++i)
          if (positions[i] != positions[i - 1] + 1) return fail("merge 的 uid 必须在输入中时间相邻。");
        break;
      }
    }
  }
  return {};
}

// Uid a from 0 to 1.5 with the text " 你好 " gives "- uid=a [0.000,1.500] 你好". Only the ends of the
// text are trimmed.
std::string format_segment_prompt_line(const RefineSegmentItem& segment) {
  return fmt::format("- uid={} [{:.3f},{:.3f}] {}", trim(segment.uid), segment.start_sec, segment.end_sec,
                     trim(segment.text));
}

// An empty list gives false, so a caller that needs segments has to test for that separately, as
// run_refine_segments does.
bool any_segment_blank(const std::vector<RefineSegmentItem>& segments) {
  return std::ranges::any_of(segments,
                             [](const auto& s) { return trim(s.uid).empty() || trim(s.text).empty(); });
}

}  // namespace kerno::llm::segment_ops
