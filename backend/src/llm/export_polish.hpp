#pragma once
// The pure logic of the whole-text export polish, without any I/O: the line format of the
// text that travels (lines joined with U+001E), the plan that cuts a long text into
// batches, one batch's prompt, reading the model's answer into lines and paragraph breaks
// (with fallbacks for answers that are not the requested JSON), aligning an answer to its
// batch, merging batches, and which failures earn a retry. Sending is `export_polish_cmd`.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/json.hpp"

namespace kerno::llm::export_polish {

inline constexpr char kLineSeparator = '\x1e';
inline constexpr std::size_t kSingleBatchMaxLines = 120;
inline constexpr std::size_t kBatchLines = 100;

// The answer object the model is asked for; each key optional.
struct ExportPolishPayload {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> break_after_line;
  std::vector<std::string> paragraphs;
  // A key given twice or a value of the wrong type (null included) refuses the object.
  static std::expected<ExportPolishPayload, std::string> from_json(const Json& j);
};

// One batch's result, or several merged: the lines and the 0-based indexes of the lines
// after which a paragraph ends.
struct ExportPolishParsed {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> breaks;
};

// Split on U+001E when the body holds one, else on LF; pieces trimmed, empty ones dropped.
std::vector<std::string> lines_from_export_polish_body(std::string_view body);
std::size_t count_body_lines(std::string_view body);
std::string join_export_polish_lines(const std::vector<std::string>& lines);

// Up to 120 lines: one batch; more: batches of 100, the last taking the rest.
std::vector<std::string> plan_export_polish_batch_bodies(std::string_view body);

// The first half (rounded down) and the rest; none for fewer than two lines.
std::optional<std::pair<std::string, std::string>> split_export_polish_batch_body(std::string_view batch_body);

// (batch number from 1, batch total)
using BatchPosition = std::pair<std::size_t, std::size_t>;

std::string resolve_export_polish_system_prompt(const std::optional<std::string>& override_text);

std::string build_export_polish_prompt(std::string_view batch_body, std::size_t line_count, std::string_view rule_hints,
                                       std::string_view glossary_hints, std::optional<BatchPosition> position,
                                       const std::optional<std::string>& template_override);

// Nothing for a blank template or one holding all four placeholders.
std::expected<void, std::string> validate_export_polish_instructions_template(std::string_view instructions);

std::expected<ExportPolishParsed, std::string> parse_export_polish_json(std::string_view answer, std::size_t expected);
std::expected<ExportPolishParsed, std::string> finish_export_polish_payload(const ExportPolishPayload& payload,
                                                                            std::size_t expected);
std::expected<std::vector<std::string>, std::string> normalize_lines(std::vector<std::string> lines,
                                                                     std::size_t expected);

// Exactly `line_count` lines; a blank line takes the batch's input line at its position.
void align_punct_lines_to_batch(std::vector<std::string>& lines, std::size_t line_count, std::string_view batch_body);

// Lines in order; breaks shifted by the planned counts, inner batch ends dropped, sorted,
// without repeats.
ExportPolishParsed merge_export_polish_batches(const std::vector<ExportPolishParsed>& batches,
                                               const std::vector<std::size_t>& line_counts);

// Answer-format failures, truncation and empty results; not transport, status or cancel.
bool export_polish_error_is_retriable(std::string_view error);

}  // namespace kerno::llm::export_polish
