/*
 * Describes what a save or a restore changed, as a detail record that becomes JSON. Both builders
 * compare the new segment list with texts keyed by uid, shorten the differences to snippets and
 * derive a summary from them. A save is handed its baseline, while a restore reads the current
 * rows itself, so both need the texts from before the new list is written.
 */
#include "editing/edit_log_detail.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "utils/text.hpp"

namespace kerno::editing::edit_log_detail {

namespace {

using utils::text::trim;
using storage::types::SegmentDto;

// An empty list leaves its key out altogether, so readers must accept a missing key as "none".
template <class Row>
void put_rows_if_any(Json& j, const char* key, const std::vector<Row>& rows) {
  if (!rows.empty()) j[key] = rows;
}

// Best effort: a failed query, a missing row, NULL, malformed JSON or a blank summary all give
// none, so an unreadable old row cannot stop a restore.
std::optional<std::string> source_summary_of(storage::Connection& conn, std::int64_t edit_log_id) {
  auto stmt = conn.prepare("SELECT detail FROM edit_log WHERE id = ?1");
  if (!stmt || !stmt->bind_all(edit_log_id)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row || stmt->is_null(0)) return std::nullopt;
  // With exceptions turned off, bad text yields a discarded value, which the is_object test then
  // rejects.
  Json detail = Json::parse(stmt->get_text(0), nullptr, false);
  if (!detail.is_object()) return std::nullopt;
  auto it = detail.find("summary");
  if (it == detail.end() || !it->is_string()) return std::nullopt;
  std::string summary = trim(it->get<std::string>());
  if (summary.empty()) return std::nullopt;
  return summary;
}

}  // namespace

void to_json(Json& j, const TextChangeRow& v) {
  j = Json::object();
  j["segment_idx"] = v.segment_idx;
  j["uid"] = v.uid;
  j["before"] = v.before;
  j["after"] = v.after;
}

void to_json(Json& j, const CorrectionPairRow& v) {
  j = Json::object();
  j["before"] = v.before;
  j["after"] = v.after;
}

void to_json(Json& j, const SaveSegmentsEditDetail& v) {
  j = Json::object();
  j["op"] = v.op;
  j["file_id"] = v.file_id;
  j["count"] = v.count;
  j["at_ms"] = v.at_ms;
  put_rows_if_any(j, "text_changes", v.text_changes);
  put_rows_if_any(j, "correction_pairs", v.correction_pairs);
  if (v.summary) j["summary"] = *v.summary;
}

void to_json(Json& j, const RestoreFromEditLogDetail& v) {
  j = Json::object();
  j["op"] = v.op;
  j["file_id"] = v.file_id;
  j["source_edit_log_id"] = v.source_edit_log_id;
  j["count"] = v.count;
  j["at_ms"] = v.at_ms;
  if (v.source_summary) j["source_summary"] = *v.source_summary;
  put_rows_if_any(j, "text_changes", v.text_changes);
  j["summary"] = v.summary;
}

std::expected<std::string, std::string> to_compact_json(const Json& value) {
  try {
    // dump throws on invalid UTF-8, and the catch turns that into an ordinary error result.
    return value.dump();
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<StoredTextMap, std::string> load_segment_text_by_uid(storage::Connection& conn, const std::string& file_id) {
  auto stmt = conn.prepare("SELECT uid, idx, text FROM segments WHERE file_id = ?1");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(file_id); !b) return std::unexpected(b.error().message);
  StoredTextMap out;
  for (;;) {
    auto row = stmt->step();
    // An empty result is a read error, while a false value inside it means the rows have run out.
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    out.insert_or_assign(stmt->get_text(0),
                         StoredSegmentText{static_cast<std::int32_t>(stmt->get_int64(1)), stmt->get_text(2)});
  }
  return out;
}

std::string preview_snippet(std::string_view text) {
  // The bytes are made valid UTF-8 first, so counting and cutting work on whole characters. A text
  // of 72 characters stays whole, and one of 73 becomes 72 plus the ellipsis.
  std::string flat = utils::text::flatten_line_breaks(utils::text::to_valid_utf8(text));
  if (utils::text::char_count(flat) <= kSnippetMaxChars) return flat;
  return utils::text::first_chars(flat, kSnippetMaxChars) + "…";
}

std::vector<TextChangeRow> collect_text_changes(const StoredTextMap& stored, const std::vector<SegmentDto>& segments) {
  std::vector<TextChangeRow> rows;
  for (const auto& s : segments) {
    // The limit applies before the sort, so with 30 changes the first 24 in list order are kept,
    // even if a later one has a lower idx.
    if (rows.size() >= kMaxTextChanges) break;
    if (!s.uid || trim(*s.uid).empty()) continue;
    auto it = stored.find(*s.uid);
    // A uid that is not stored counts as having had empty text, so a new segment is reported only
    // if it has text. Stored segments absent from the list are not reported.
    std::string_view old_text = it != stored.end() ? std::string_view(it->second.text) : std::string_view();
    std::int32_t idx = it != stored.end() ? it->second.idx : s.idx;
    // Full texts are compared, so a change after character 72 still gives a row, although both
    // snippets then look alike.
    if (s.text == old_text) continue;
    rows.push_back({idx, *s.uid, preview_snippet(old_text), preview_snippet(s.text)});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TextChangeRow& a, const TextChangeRow& b) { return a.segment_idx < b.segment_idx; });
  return rows;
}

// Correction pairs take precedence over text changes, and only the first entry is quoted. The
// number added for several entries is the total, including the quoted one.
std::optional<std::string> build_summary(const std::vector<TextChangeRow>& text_changes,
                                         const std::vector<CorrectionPairRow>& correction_pairs) {
  if (!correction_pairs.empty()) {
    const auto& first = correction_pairs.front();
    std::string s = fmt::format("纠错记忆：「{}」→「{}」", first.before, first.after);
    if (correction_pairs.size() > 1) s += fmt::format(" 等 {} 条", correction_pairs.size());
    return s;
  }
  if (!text_changes.empty()) {
    const auto& first = text_changes.front();
    // Indexes are shown from one, so idx 4 reads as 语段 5; widening first keeps the addition from
    // overflowing at the largest 32-bit value.
    std::string s =
        fmt::format("语段 {}：「{}」→「{}」", std::int64_t(first.segment_idx) + 1, first.before, first.after);
    if (text_changes.size() > 1) s += fmt::format(" 等 {} 处正文", text_changes.size());
    return s;
  }
  return std::nullopt;
}

SaveSegmentsEditDetail build_save_segments_edit_detail_from_baseline(const StoredTextMap& baseline,
                                                                     const std::string& file_id,
                                                                     const std::vector<SegmentDto>& segments,
                                                                     std::int64_t at_ms,
                                                                     const std::vector<TextPair>& explicit_pairs) {
  SaveSegmentsEditDetail d;
  d.file_id = file_id;
  // Counts the whole saved list, not just the changed segments.
  d.count = static_cast<std::int64_t>(segments.size());
  d.at_ms = at_ms;
  d.text_changes = collect_text_changes(baseline, segments);
  d.correction_pairs.reserve(explicit_pairs.size());
  for (const auto& [before, after] : explicit_pairs)
    d.correction_pairs.push_back({preview_snippet(before), preview_snippet(after)});
  // Must follow both lists, since the summary is made from their shortened snippets.
  d.summary = build_summary(d.text_changes, d.correction_pairs);
  return d;
}

std::expected<RestoreFromEditLogDetail, std::string> build_restore_from_edit_log_detail(
    storage::Connection& conn, const std::string& file_id, std::int64_t source_edit_log_id,
    const std::vector<SegmentDto>& segments, std::int64_t at_ms) {
  auto current = load_segment_text_by_uid(conn, file_id);
  if (!current) return std::unexpected(current.error());
  RestoreFromEditLogDetail d;
  d.file_id = file_id;
  d.source_edit_log_id = source_edit_log_id;
  d.count = static_cast<std::int64_t>(segments.size());
  d.at_ms = at_ms;
  d.text_changes = collect_text_changes(*current, segments);
  d.source_summary = source_summary_of(conn, source_edit_log_id);
  // The summary falls back in steps: the first text change, then the source row's own summary,
  // then its number, so it is never empty.
  if (auto s = build_summary(d.text_changes, {}))
    d.summary = "恢复：" + *s;
  else if (d.source_summary)
    d.summary = "恢复到：" + *d.source_summary;
  else
    d.summary = fmt::format("恢复到历史记录 #{}", source_edit_log_id);
  return d;
}

}  // namespace kerno::editing::edit_log_detail
