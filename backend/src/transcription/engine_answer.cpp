/*
 * Turns a parsed engine answer into what a run keeps. answer_fields picks out engine name,
 * warnings and segmentation mode, the segment parser builds records, merge_transcribe_warnings
 * joins the engine's warnings with further ones, and apply_windowed_warning reads a window count
 * back out of such a list. No state is held between calls. Missing or mistyped optional fields
 * fall back to defaults, while one segment without numeric times fails the whole parse.
 */
#include "transcription/engine_answer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "transcription/timeline.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription::engine_answer {

// The comparison is strict: 1800 s gives no notice, 1800.5 s does. An unknown, NaN or infinite
// duration gives none.
std::optional<std::string> long_audio_notice(std::optional<double> duration_sec) {
  if (duration_sec && std::isfinite(*duration_sec) && *duration_sec > kLongAudioSec) return kLongAudioNotice;
  return std::nullopt;
}

std::expected<std::vector<storage::types::SegmentDto>, std::string> parse_transcribe_segments_from_json(
    const Json& segments) {
  std::vector<storage::types::SegmentDto> out;
  // Anything but an array counts as zero segments, not as a failure.
  if (!segments.is_array()) return out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Json& item = segments[i];
    // Integers pass too, read as double. A segment that is not an object yields no number, so it
    // fails at start_sec and the reads further down see only objects.
    auto number = [&](const char* key) -> std::optional<double> {
      if (!item.is_object()) return std::nullopt;
      auto it = item.find(key);
      if (it == item.end() || !it->is_number()) return std::nullopt;
      return it->get<double>();
    };
    auto start = number("start_sec");
    if (!start) return std::unexpected(fmt::format("segment {} start_sec", i));
    auto end = number("end_sec");
    if (!end) return std::unexpected(fmt::format("segment {} end_sec", i));
    storage::types::SegmentDto s;
    s.uid = utils::uuid::new_v4();
    s.idx = static_cast<std::int32_t>(i);
    s.start_sec = *start;
    s.end_sec = *end;
    s.text = string_field(item, "text").value_or("");
    s.confidence = number("confidence");
    auto low = item.find("low_confidence");
    s.low_confidence = low != item.end() && low->is_boolean() && low->get<bool>();
    if (auto d = string_field(item, "detail"); d && !d->empty()) s.detail = d;
    // The engine's own kind wins. Without one, detail decides and so must be set before this
    // point.
    if (auto k = string_field(item, "kind"); k && !k->empty()) s.kind = k;
    else s.kind = s.detail == "funasr_whole_track_fallback" ? "placeholder" : "speech";
    s.text_stage = "auto_transcribe";
    out.push_back(std::move(s));
  }
  return out;
}

// Engine warnings ["a"], mode "vad", extra ["a", "b", "b"], truncation and note "N" give ["N",
// "hotwords_truncated_12k", "a", "segmentation_mode:vad", "b"]. A segmentation tag already sent by
// the engine is kept and no second one is added.
std::vector<std::string> merge_transcribe_warnings(std::vector<std::string> engine_warnings,
                                                   const std::vector<std::string>& extra, bool hotwords_truncated,
                                                   const std::optional<std::string>& leading_note,
                                                   const std::optional<std::string>& segmentation_mode) {
  auto& out = engine_warnings;
  auto present = [&](const std::string& w) { return std::ranges::find(out, w) != out.end(); };
  if (segmentation_mode && !segmentation_mode->empty() &&
      std::ranges::none_of(out, [](const std::string& w) { return w.starts_with("segmentation_mode:"); }))
    out.push_back("segmentation_mode:" + *segmentation_mode);
  for (const auto& w : extra)
    if (!present(w)) out.push_back(w);
  const std::string truncated_code = "hotwords_truncated_12k";
  if (hotwords_truncated && !present(truncated_code)) out.insert(out.begin(), truncated_code);
  // Inserted after the truncation code so that it lands in front of it; this item is not checked
  // for duplicates.
  if (leading_note && !leading_note->empty()) out.insert(out.begin(), *leading_note);
  return out;
}

std::optional<std::uint32_t> windowed_count(const std::string& warning) {
  if (!warning.starts_with(kWindowedPrefix)) return std::nullopt;
  std::string_view digits = std::string_view(warning).substr(std::string_view(kWindowedPrefix).size());
  // from_chars accepts no leading '+', so one is removed here; a second one fails the digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Only digits get this far, so what fails here is overflow: 4294967295 is returned, 4294967296
  // gives none.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

void apply_windowed_warning(TranscribeTimelineRecorder& record, const std::vector<std::string>& warnings) {
  for (const auto& w : warnings)
    if (auto n = windowed_count(w)) record.set_window_count(*n);
}

AnswerFields answer_fields(const Json& answer) {
  AnswerFields f;
  if (!answer.is_object()) return f;
  f.engine = string_field(answer, "engine").value_or("");
  if (auto it = answer.find("warnings"); it != answer.end() && it->is_array())
    for (const Json& w : *it)
      if (w.is_string()) f.warnings.push_back(w.get<std::string>());
  f.segmentation_mode = string_field(answer, "segmentation_mode");
  return f;
}

}  // namespace kerno::transcription::engine_answer
