/*
 * Flattens the service's nested recognition lattice into timed segments and one running text. Each
 * sentence contributes the text of its first-ranked words and its times, converted from
 * milliseconds to seconds. Sentences without text are skipped, and an answer that leaves no
 * segment is an error rather than an empty transcript.
 */
#include "transcription/providers/xunfei_speed_asr/parse.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "transcription/providers/native.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::parse {

namespace {

// A number as it is, a string as a decimal number; none for anything else.
std::optional<double> number_or_numeric_string(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  // from_chars does not accept a leading plus, so one is removed. The second test keeps "+-5" from
  // being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  double parsed = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole string must be consumed: "1200" gives 1200, while "12ms" stops early and is refused.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

// The first of `key` and `alt_key` that is present (only that one is read), else the
// fallback pointer inside the sentence; milliseconds.
std::optional<double> sentence_time_ms(const Json& sentence, const char* key, const char* alt_key,
                                       const char* fallback) {
  // With an unreadable "begin" and a "bg" of 500, the 500 is not used; the lookup goes straight on
  // to the fallback pointer.
  const char* present = sentence.contains(key) ? key : (sentence.contains(alt_key) ? alt_key : nullptr);
  if (present)
    if (auto ms = number_or_numeric_string(sentence[present])) return ms;
  return number_or_numeric_string(json_at(sentence, fallback));
}

// The value at `pointer`, present even when null; none when a step is missing or of
// another type.
const Json* found(const Json& doc, const char* pointer) {
  // The pointer returned refers into the document, which must outlive it. It lets callers tell a
  // null value from a missing one, and the catch turns an unusable path into a plain miss.
  try {
    const Json::json_pointer ptr(pointer);
    return doc.contains(ptr) ? &doc.at(ptr) : nullptr;
  } catch (const Json::exception&) {
    return nullptr;
  }
}

std::string sentence_text(const Json& sentence) {
  std::string text;
  // Walks rt, then ws, then cw, and takes only the first cw entry as the best candidate. Pieces
  // are joined with nothing between them and only the ends are trimmed, so "good" and " day" give
  // "good day". Malformed levels are skipped without losing the rest.
  const Json rt = json_at(sentence, "/json_1best/st/rt");
  if (!rt.is_array()) return text;
  for (const auto& r : rt) {
    if (!r.is_object() || !r.contains("ws") || !r["ws"].is_array()) continue;
    for (const auto& w : r["ws"]) {
      if (!w.is_object() || !w.contains("cw") || !w["cw"].is_array() || w["cw"].empty()) continue;
      const Json& best = w["cw"][0];
      if (best.is_object())
        if (auto piece = string_field(best, "w")) text += *piece;
    }
  }
  return utils::text::trim(text);
}

}  // namespace

std::expected<LatticeParse, std::string> parse_lattice_result(const Json& answer) {
  const Json* lattice_ptr = found(answer, "/data/result/lattice");
  // The second place is tried only when the first is absent. A null in the first counts as found
  // and ends as "no segments", not as a missing lattice.
  if (!lattice_ptr) lattice_ptr = found(answer, "/data/lattice");
  if (!lattice_ptr) return std::unexpected(std::string(kMissingLattice));
  const Json& lattice = *lattice_ptr;
  if (!lattice.is_array()) return std::unexpected(std::string(kNoSegments));

  LatticeParse out;
  for (const auto& sentence : lattice) {
    if (!sentence.is_object()) continue;
    std::string text = sentence_text(sentence);
    if (text.empty()) continue;
    const double start_ms = sentence_time_ms(sentence, "begin", "bg", "/json_1best/st/bg").value_or(0.0);
    const double start = start_ms / 1000.0;
    const auto end_ms = sentence_time_ms(sentence, "end", "ed", "/json_1best/st/ed");
    // The end never precedes the start: 1500 and 1200 ms give 1.5 for both, and a missing end
    // gives a segment of zero length.
    const double end = end_ms ? std::max(*end_ms / 1000.0, start) : start;
    // Appended before the segment is built, because the text is moved into it.
    out.full_text += text;
    out.segments.push_back(Json{{"confidence", nullptr},
                                {"end_sec", end},
                                {"kind", "speech"},
                                {"low_confidence", false},
                                {"start_sec", start},
                                {"text", std::move(text)}});
    // Overwritten for each kept sentence, so the duration is the end of the last one in lattice
    // order, not the largest end.
    out.duration_sec = end;
  }
  if (out.segments.empty()) return std::unexpected(std::string(kNoSegments));
  return out;
}

}  // namespace kerno::transcription::providers::xunfei_speed_asr::parse
