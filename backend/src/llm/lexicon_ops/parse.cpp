/*
 * Turns a model's answer into trimmed proofreading operations plus a count of unreadable ones. The
 * lenient entry point takes a JSON object out of the text and reads its "ops" array. If no object
 * comes out, or it does not parse, the salvage path tries the array alone and then scans object by
 * object. Both routes judge an operation with parse_lexicon_op_from_value, so the acceptance rules
 * are the same. An object that parses but has no "ops" array is a success with no operations, not
 * an error.
 */
#include "llm/lexicon_ops/parse.hpp"

#include "llm/segment_ops.hpp"
#include "utils/json_input.hpp"
#include "utils/text.hpp"

namespace kerno::llm::lexicon_ops::parse {

namespace {

namespace segment_ops = llm::segment_ops;
using utils::text::trim;
using Collected = std::pair<std::vector<LexiconProofreadOp>, std::uint64_t>;

// The value of the first of `keys` present: its string, or "" when it is not one.
std::optional<std::string> first_present(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    // Presence decides, not type: {"type": 5, "evidence_type": "x"} gives "", and the later
    // spelling is not consulted.
    auto found = object.find(key);
    if (found == object.end()) continue;
    return found->is_string() ? found->get<std::string>() : std::string();
  }
  return std::nullopt;
}

std::optional<Json> parse_json(std::string_view text) {
  auto parsed = utils::json_input::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Each balanced object after `from`, one after another; bad JSON is skipped uncounted.
Collected scan_objects(std::string_view text, std::size_t from) {
  Collected out;
  for (std::size_t at = text.find('{', from); at != std::string_view::npos; at = text.find('{', at)) {
    auto object = segment_ops::extract_balanced_json_object(text.substr(at));
    // No balanced object starts at this brace, so the scan ends and keeps what it has.
    if (!object) break;
    if (auto value = parse_json(*object)) {
      if (auto op = parse_lexicon_op_from_value(*value)) out.first.push_back(std::move(*op));
      else ++out.second;
    }
    // Steps over the whole object, so a nested "evidence" object is not taken for an operation. A
    // 40-byte object at 10 moves the search to 50.
    at += object->size();
  }
  return out;
}

// A malformed count alone is enough, so an answer holding only unreadable operations still reports
// how many there were.
bool found_any(const Collected& c) { return !c.first.empty() || c.second > 0; }

}  // namespace

std::optional<LexiconProofreadOp> parse_lexicon_op_from_value(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto uid = string_field(value, "uid");
  if (!uid || trim(*uid).empty()) return std::nullopt;
  auto text = string_field(value, "text");
  if (!text || trim(*text).empty()) return std::nullopt;
  // The default is used only when string_field gives nothing. The operation name is not checked
  // against a list here.
  LexiconProofreadOp op{.op = trim(string_field(value, "op").value_or("update_text")),
                        .uid = trim(*uid),
                        .text = trim(*text),
                        .evidence_type = "punctuation",
                        .evidence_ref = "补标点"};
  auto evidence = value.find("evidence");
  if (evidence == value.end()) return op;
  // Evidence that is present but not an object, such as null, leaves the type empty and so rejects
  // the operation, while a missing key keeps the punctuation default.
  std::string type, ref;
  if (evidence->is_object()) {
    type = first_present(*evidence, {"type", "evidence_type", "evidenceType"}).value_or("");
    ref = first_present(*evidence, {"ref", "reference"}).value_or("");
  }
  op.evidence_type = trim(type);
  if (op.evidence_type.empty()) return std::nullopt;
  op.evidence_ref = trim(ref);
  return op;
}

Collected collect_lexicon_ops_from_array(const Json& values) {
  Collected out;
  if (!values.is_array()) return out;
  for (const auto& value : values) {
    if (auto op = parse_lexicon_op_from_value(value)) out.first.push_back(std::move(*op));
    else ++out.second;
  }
  return out;
}

std::optional<Collected> salvage_lexicon_ops_from_broken_json(std::string_view text) {
  const auto key = text.find("\"ops\"");
  if (key == std::string_view::npos) return std::nullopt;
  // This is a plain text search for the next bracket, since the text around it may not be valid
  // JSON.
  const auto bracket = text.find('[', key);
  if (bracket == std::string_view::npos) return std::nullopt;
  if (auto array = segment_ops::extract_balanced_json_array(text.substr(bracket))) {
    if (auto value = parse_json(*array); value && value->is_array()) {
      auto collected = collect_lexicon_ops_from_array(*value);
      if (found_any(collected)) return collected;
    }
  }
  // Reached when the array is cut off, does not parse or gave nothing. With
  // [{"uid":"a","text":"b"},{"uid":"c","te the first object is kept and the scan stops at the
  // second, which is not counted.
  auto scanned = scan_objects(text, bracket);
  if (found_any(scanned)) return scanned;
  return std::nullopt;
}

std::expected<LexiconProofreadParse, std::string> parse_lexicon_proofread_json_lenient(std::string_view content) {
  const auto from_salvage = [](std::string_view text) -> std::expected<LexiconProofreadParse, std::string> {
    auto salvaged = salvage_lexicon_ops_from_broken_json(text);
    if (!salvaged) return std::unexpected(std::string(kUnparseableAnswer));
    return LexiconProofreadParse{.ops = std::move(salvaged->first), .rationale = std::nullopt,
                                 .malformed = salvaged->second};
  };
  auto object_text = segment_ops::extract_json_object_from_llm_content(content);
  if (!object_text) return from_salvage(content);
  auto value = parse_json(*object_text);
  // Salvage here sees only the extracted object text, while the case above passes the entire
  // answer.
  if (!value) return from_salvage(*object_text);
  LexiconProofreadParse result;
  result.rationale = string_field(*value, "rationale");
  if (auto ops = value->find("ops"); ops != value->end() && ops->is_array()) {
    auto [parsed, malformed] = collect_lexicon_ops_from_array(*ops);
    result.ops = std::move(parsed);
    result.malformed = malformed;
  }
  return result;
}

}  // namespace kerno::llm::lexicon_ops::parse
