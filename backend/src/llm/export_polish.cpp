/*
 * Cuts a text into batches of lines, builds the prompt for each, and reads the model's answer back
 * into lines and paragraph breaks that match the input by position. The path is plan, prompt,
 * parse, align, merge: parsing settles on one reading of the answer, normalize_lines brings it to
 * the expected count, aligning puts input text where a line came back blank, and merging moves
 * breaks to whole-text positions. No mutable state is shared. Error texts carry control: the retry
 * decision searches them for fixed phrases, so rewording a message can change whether it is
 * retried.
 */
#include "llm/export_polish.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "llm/lexicon_ops/ground.hpp"
#include "llm/prompt_defaults_cmd.hpp"
#include "llm/segment_ops.hpp"
#include "utils/arg_decode.hpp"
#include "utils/json_input.hpp"
#include "utils/json_wire_parse.hpp"
#include "utils/text.hpp"

namespace kerno::llm::export_polish {

namespace {

namespace defaults = llm::prompt_defaults_cmd;
namespace segment_ops = llm::segment_ops;
using utils::text::trim;

constexpr const char* kPlaceholders[] = {"{line_count}", "{batch_note}", "{rule_hints}", "{body}"};
constexpr const char* kLinesEmpty = "润色 lines 为空，请重试。";
// Matched against an error after ASCII lowering, so Latin letters here must be lower case: "未找到
// json" is what finds "未找到 JSON 对象".
constexpr const char* kRetriableMarks[] = {"finish_reason=length", "输出被截断",     "未返回可解析",
                                          "未找到 json",          "模型未返回 lines", "润色结果为空",
                                          "润色 lines 为空",      "返回格式无法解析", "无法解析的 json"};

// n separators give n + 1 pieces, empty ones included, and an empty text gives one empty piece;
// callers drop the blanks.
std::vector<std::string> split_on(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (;;) {
    const auto next = text.find(separator, at);
    pieces.emplace_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return pieces;
    at = next + 1;
  }
}

// Lines from position `keep` (0-based) on become one line at that position.
void fold_tail_into(std::vector<std::string>& lines, std::size_t keep) {
  // The fold starts at index keep - 1, so keep = 2 turns a, b, c, d into a, bcd with nothing put
  // between the parts. A keep of 0 must leave first, since keep - 1 would wrap around.
  if (keep == 0 || lines.size() <= keep) return;
  std::string tail;
  for (std::size_t i = keep - 1; i < lines.size(); ++i) tail += lines[i];
  lines.resize(keep);
  lines.back() = std::move(tail);
}

// A non-empty JSON array of strings.
std::optional<std::vector<std::string>> string_array(std::string_view text) {
  auto parsed = utils::json_input::parse(text);
  // An empty array counts as no answer, so the caller moves on to its next reading.
  if (!parsed || !parsed->is_array() || parsed->empty()) return std::nullopt;
  auto strings = utils::arg_decode::decode_value<std::vector<std::string>>(*parsed);
  if (!strings) return std::nullopt;
  return std::move(*strings);
}

// Repeated keys are noted during the parse so that from_json can find and refuse them.
std::expected<ExportPolishPayload, std::string> read_payload(std::string_view text) {
  auto parsed = utils::json_input::parse(text, utils::json_input::Repeats::Note);
  if (!parsed) return std::unexpected(parsed.error().message);
  return ExportPolishPayload::from_json(*parsed);
}

// One break after the line where each paragraph but the last ends, found by the count of
// letters and digits the paragraphs and lines have used up.
std::vector<std::uint64_t> breaks_from_paragraphs(const std::vector<std::string>& paragraphs,
                                                  const std::vector<std::string>& lines) {
  // Running totals: lines of 5, 5 and 5 counted characters give 5, 10, 15. Both sides are counted
  // after normalize_text_core.
  std::vector<std::size_t> line_ends;
  std::size_t total = 0;
  for (const auto& line : lines) line_ends.push_back(total += utils::text::char_count(lexicon_ops::ground::normalize_text_core(line)));
  std::vector<std::uint64_t> breaks;
  std::size_t used = 0;
  for (std::size_t p = 0; p + 1 < paragraphs.size(); ++p) {
    used += utils::text::char_count(lexicon_ops::ground::normalize_text_core(paragraphs[p]));
    // The first line whose total reaches the paragraph's end takes the break. With totals 5, 10,
    // 15 and a first paragraph of 10 characters, that is index 1.
    auto end = std::ranges::lower_bound(line_ends, used);
    // The cap keeps a break off the last line even when the paragraphs hold more text than the
    // lines. It needs at least two lines, or the subtraction wraps; finish_export_polish_payload
    // checks this before calling.
    auto index = static_cast<std::uint64_t>(std::min<std::size_t>(end - line_ends.begin(), lines.size() - 2));
    // The used count never falls, so indexes come in ascending order and comparing with the last
    // one is enough to avoid repeats.
    if (breaks.empty() || breaks.back() != index) breaks.push_back(index);
  }
  return breaks;
}

}  // namespace

std::expected<ExportPolishPayload, std::string> ExportPolishPayload::from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected(utils::arg_decode::invalid_type(j, "struct ExportPolishPayload"));
  if (auto key = utils::json_wire_parse::repeated_key(j)) return std::unexpected(fmt::format("duplicate field `{}`", *key));
  ExportPolishPayload payload;
  // A missing key leaves its vector empty, which finish_export_polish_payload reads as "not
  // given". Other keys in the object are ignored.
  const auto read = [&]<class T>(const char* key, std::vector<T>& into) -> std::expected<void, std::string> {
    auto found = j.find(key);
    if (found == j.end()) return {};
    auto decoded = utils::arg_decode::decode_value<std::vector<T>>(*found);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    into = std::move(*decoded);
    return {};
  };
  if (auto r = read("lines", payload.lines); !r) return std::unexpected(r.error());
  if (auto r = read("break_after_line", payload.break_after_line); !r) return std::unexpected(r.error());
  if (auto r = read("paragraphs", payload.paragraphs); !r) return std::unexpected(r.error());
  return payload;
}

std::vector<std::string> lines_from_export_polish_body(std::string_view body) {
  std::vector<std::string> lines;
  if (body.empty()) return lines;
  // When U+001E is present, an LF is ordinary text inside a line and does not split it.
  const char separator = body.find(kLineSeparator) != std::string_view::npos ? kLineSeparator : '\n';
  for (const auto& piece : split_on(body, separator))
    if (std::string line = trim(piece); !line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::size_t count_body_lines(std::string_view body) { return lines_from_export_polish_body(body).size(); }

std::string join_export_polish_lines(const std::vector<std::string>& lines) {
  // The separator is a single char without a terminating zero, so its view is given the length 1.
  return fmt::format("{}", fmt::join(lines, std::string_view(&kLineSeparator, 1)));
}

std::vector<std::string> plan_export_polish_batch_bodies(std::string_view body) {
  const auto lines = lines_from_export_polish_body(body);
  std::vector<std::string> batches;
  if (lines.empty()) return batches;
  // 120 lines stay whole, while 121 become 100 and 21. The size cannot be 0 because the empty case
  // has returned, and the loop below depends on that to advance.
  const std::size_t size = lines.size() <= kSingleBatchMaxLines ? lines.size() : kBatchLines;
  for (std::size_t at = 0; at < lines.size(); at += size) {
    const auto end = std::min(lines.size(), at + size);
    batches.push_back(join_export_polish_lines({lines.begin() + static_cast<std::ptrdiff_t>(at),
                                                lines.begin() + static_cast<std::ptrdiff_t>(end)}));
  }
  return batches;
}

std::optional<std::pair<std::string, std::string>> split_export_polish_batch_body(std::string_view batch_body) {
  const auto lines = lines_from_export_polish_body(batch_body);
  if (lines.size() < 2) return std::nullopt;
  const auto middle = lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2);
  return std::pair{join_export_polish_lines({lines.begin(), middle}), join_export_polish_lines({middle, lines.end()})};
}

std::string resolve_export_polish_system_prompt(const std::optional<std::string>& override_text) {
  return defaults::resolve_prompt(override_text, defaults::kExportPolishSystem);
}

std::string build_export_polish_prompt(std::string_view batch_body, std::size_t line_count, std::string_view rule_hints,
                                       std::string_view glossary_hints, std::optional<BatchPosition> position,
                                       const std::optional<std::string>& template_override) {
  // Stays empty without a position, so the placeholder simply disappears. With one, it tells the
  // model to count lines from 0 within this batch, which is what the merge assumes when it adds
  // offsets.
  std::string batch_note;
  if (position)
    batch_note = fmt::format(
        "\n\n【分批 {}/{}】下列为全稿按顺序切分的连续片段；break_after_line **仅相对本段** 0 起行下标。"
        "若非语义自然段结尾，**不要**在本段最后一行后分段。",
        position->first, position->second);
  // Glossary and rules share the one {rule_hints} slot, glossary first; a blank part adds no
  // heading.
  std::string hints;
  if (std::string glossary = trim(glossary_hints); !glossary.empty())
    hints += "\n\n项目专名/术语词表（如遇疑似同音、形近误写且与下列词条相符，请改为词条写法）：\n" + glossary;
  if (std::string rules = trim(rule_hints); !rules.empty())
    hints += "\n\n项目稳定纠错规则（须在对应行落实，优先级高于你的推断）：\n" + rules;
  std::string text = defaults::resolve_prompt(template_override, defaults::kExportPolishInstructions);
  text = utils::text::replace_all(text, "{line_count}", std::to_string(line_count));
  text = utils::text::replace_all(text, "{batch_note}", batch_note);
  text = utils::text::replace_all(text, "{rule_hints}", hints);
  // The body goes in last, so text in it that looks like one of the other placeholders stays as
  // written.
  return utils::text::replace_all(text, "{body}", batch_body);
}

std::expected<void, std::string> validate_export_polish_instructions_template(std::string_view instructions) {
  const std::string trimmed = trim(instructions);
  if (trimmed.empty()) return {};
  std::vector<std::string_view> missing;
  // Gathers every missing placeholder, so that one message names them all.
  for (const char* placeholder : kPlaceholders)
    if (trimmed.find(placeholder) == std::string::npos) missing.emplace_back(placeholder);
  if (missing.empty()) return {};
  return std::unexpected(fmt::format("导出润色 User 指令缺少占位符：{}。", fmt::join(missing, "、")));
}

// Tries readings from strictest to loosest: the whole text as the object, an object found inside
// it, a string array, an array found inside it, then plain lines. Only the object forms can carry
// breaks.
std::expected<ExportPolishParsed, std::string> parse_export_polish_json(std::string_view answer, std::size_t expected) {
  const std::string stripped = segment_ops::strip_llm_reasoning_wrappers(answer);
  const std::string trimmed = trim(stripped);
  const auto plain_lines = [&](std::vector<std::string> lines) -> std::expected<ExportPolishParsed, std::string> {
    auto normalized = normalize_lines(std::move(lines), expected);
    if (!normalized) return std::unexpected(normalized.error());
    return ExportPolishParsed{.lines = std::move(*normalized), .breaks = {}};
  };
  if (auto payload = read_payload(trimmed)) return finish_export_polish_payload(*payload, expected);
  if (auto object = segment_ops::extract_json_object_from_llm_content(answer)) {
    auto payload = read_payload(*object);
    // Once an object has been found, a failure to decode it is final; its text is not tried as an
    // array or as plain lines.
    if (!payload)
      return std::unexpected(fmt::format("模型未返回可解析的 JSON（需 lines + break_after_line）：{}", payload.error()));
    return finish_export_polish_payload(*payload, expected);
  }
  if (auto strings = string_array(trimmed)) return plain_lines(std::move(*strings));
  if (auto array = segment_ops::extract_balanced_json_array(trimmed))
    if (auto strings = string_array(*array)) return plain_lines(std::move(*strings));

  std::vector<std::string> lines;
  for (const auto& piece : split_on(stripped, '\n'))
    if (std::string line = trim(piece); !line.empty()) lines.push_back(std::move(line));
  const std::size_t tolerance = std::max<std::size_t>(5, expected / 20);
  const std::size_t fewest = expected > tolerance ? expected - tolerance : 0;
  const bool usable = !lines.empty() && (expected == 0 || (lines.size() >= fewest && lines.size() <= expected));
  if (!usable)
    return std::unexpected(fmt::format("LLM 返回中未找到 JSON 对象。预期约 {} 行。预览：{}", expected,
                                       utils::text::first_chars(stripped, 120)));
  return plain_lines(std::move(lines));
}

std::expected<ExportPolishParsed, std::string> finish_export_polish_payload(const ExportPolishPayload& payload,
                                                                            std::size_t expected) {
  ExportPolishParsed parsed;
  if (!payload.lines.empty()) {
    auto lines = normalize_lines(payload.lines, expected);
    if (!lines) return std::unexpected(lines.error());
    parsed.lines = std::move(*lines);
  }
  // Explicit indexes win over paragraphs. Paragraphs are used only with two or more expected
  // lines, and normalize_lines has then made the line count equal to that number.
  if (!payload.break_after_line.empty()) parsed.breaks = payload.break_after_line;
  else if (!payload.paragraphs.empty() && expected >= 2 && !parsed.lines.empty())
    parsed.breaks = breaks_from_paragraphs(payload.paragraphs, parsed.lines);
  if (expected > 0 && parsed.lines.empty()) return std::unexpected(std::string("模型未返回 lines（标点行）。请重试。"));
  return parsed;
}

std::expected<std::vector<std::string>, std::string> normalize_lines(std::vector<std::string> lines,
                                                                     std::size_t expected) {
  for (auto& line : lines) line = utils::text::replace_all(trim(line), "\r\n", "\n");
  // Without an expected count there are no positions to keep, so blank lines can go.
  if (expected == 0) {
    std::erase_if(lines, [](const std::string& line) { return line.empty(); });
    if (lines.empty()) return std::unexpected(std::string(kLinesEmpty));
    return lines;
  }
  if (lines.empty()) return std::unexpected(std::string(kLinesEmpty));
  // Blank lines stay here because position links a line to its input. With 3 expected, five lines
  // a to e become a, b, cde, and two lines a, b gain an empty third.
  fold_tail_into(lines, expected);
  lines.resize(expected);
  return lines;
}

void align_punct_lines_to_batch(std::vector<std::string>& lines, std::size_t line_count, std::string_view batch_body) {
  if (line_count == 0) {
    std::erase_if(lines, [](const std::string& line) { return trim(line).empty(); });
    return;
  }
  // Lines from parse_export_polish_json already have this count, so for them only the
  // blank-filling loop below has an effect.
  const auto input = lines_from_export_polish_body(batch_body);
  while (lines.size() < line_count) lines.push_back(lines.size() < input.size() ? input[lines.size()] : std::string());
  fold_tail_into(lines, line_count);
  for (std::size_t i = 0; i < line_count && i < input.size(); ++i)
    if (trim(lines[i]).empty() && !trim(input[i]).empty()) lines[i] = input[i];
}

ExportPolishParsed merge_export_polish_batches(const std::vector<ExportPolishParsed>& batches,
                                               const std::vector<std::size_t>& line_counts) {
  ExportPolishParsed merged;
  std::uint64_t offset = 0;
  for (std::size_t j = 0; j < batches.size(); ++j) {
    const auto& batch = batches[j];
    // Offsets use the planned count, not the number of lines that came back; a batch without a
    // planned count adds nothing.
    const std::size_t count = j < line_counts.size() ? line_counts[j] : 0;
    const bool last = j + 1 == batches.size();
    merged.lines.insert(merged.lines.end(), batch.lines.begin(), batch.lines.end());
    // An inner batch's end is only a cut, so a break there is dropped. With counts 100 and 21,
    // breaks {40, 99} and {5, 20} merge to 40, 105, 120.
    for (auto b : batch.breaks)
      if (last || count == 0 || b != count - 1) merged.breaks.push_back(b + offset);
    offset += count;
  }
  // Sorting has to come first because unique removes only neighbouring repeats.
  std::ranges::sort(merged.breaks);
  const auto [first, end] = std::ranges::unique(merged.breaks);
  merged.breaks.erase(first, end);
  return merged;
}

bool export_polish_error_is_retriable(std::string_view error) {
  const std::string lowered = utils::text::ascii_lower(error);
  return std::ranges::any_of(kRetriableMarks, [&](const char* mark) { return lowered.find(mark) != std::string::npos; });
}

}  // namespace kerno::llm::export_polish
