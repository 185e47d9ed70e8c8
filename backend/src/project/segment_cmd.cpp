/*
 * Saves a file's segment list, restores an earlier list from the edit history, and reads or adds
 * history entries. Both saving and restoring pass through save_segments, which prepares and
 * sanitizes the list, then replaces the rows, touches the timestamps and writes a log entry with a
 * snapshot in one transaction. Correction learning follows the commit, so its failures cannot undo
 * a save. A restore first reads the snapshot and builds its log detail, then saves like any other
 * edit. The app-level commands wrap this work in jobs on the blocking pool.
 */
#include "project/segment_cmd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "dispatch/arg_decode.hpp"
#include "media_base_dir.hpp"
#include "project/correction/correction_learn.hpp"
#include "project/db_transaction.hpp"
#include "project/desktop_log.hpp"
#include "project/edit_log_detail.hpp"
#include "project/edit_log_snapshot.hpp"
#include "project/segment_media_sanitize.hpp"
#include "project/segment_uid.hpp"
#include "project/transcribe_timeout.hpp"
#include "project/utils.hpp"
#include "utils/text.hpp"

namespace kerno::project::segment_cmd {

namespace {

namespace fs = std::filesystem;
using kerno::utils::text::trim;
using utils::first_row;
using types::SegmentDto;

// An absent key and a value of the wrong type give different messages: the first is made here, the
// second comes from the decoder.
std::expected<std::string, std::string> required_string(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  return dispatch::decode_value<std::string>(*it);
}

// A record of two required strings.
template <class T, std::string T::*First, std::string T::*Second>
std::expected<T, std::string> two_strings_from_json(const Json& j, const char* type_name, const char* first_key,
                                                    const char* second_key) {
  if (!j.is_object()) return std::unexpected(dispatch::invalid_type(j, fmt::format("struct {}", type_name)));
  auto first = required_string(j, first_key);
  if (!first) return std::unexpected(first.error());
  auto second = required_string(j, second_key);
  if (!second) return std::unexpected(second.error());
  T out;
  out.*First = std::move(*first);
  out.*Second = std::move(*second);
  return out;
}

std::string db_text(const db::SqliteError& e) { return e.message; }

std::expected<std::string, std::string> project_of_file(db::Connection& conn, const std::string& file_id) {
  auto row = first_row(conn, "SELECT project_id FROM files WHERE id = ?1", file_id);
  if (!row) return std::unexpected(row.error());
  return row->get_text(0);
}

// Two layers: the outer error means the query failed, while an empty optional means the file has
// no audio path stored.
std::expected<std::optional<std::string>, std::string> stored_audio_path(db::Connection& conn,
                                                                         const std::string& file_id) {
  auto row = first_row(conn, "SELECT audio_path FROM files WHERE id = ?1", file_id);
  if (!row) return std::unexpected(row.error());
  return row->get_optional_text(0);
}

// The lowest idx the file's rows hold, 0 when it has none below 0.
std::expected<std::int64_t, std::string> lowest_stored_idx(db::Connection& conn, const std::string& file_id) {
  auto row = first_row(conn, "SELECT MIN(idx) FROM segments WHERE file_id = ?1", file_id);
  if (!row) return std::unexpected(row.error());
  // MIN over no rows is NULL in SQLite, which becomes 0. Stored indexes 0 to 5 also give 0, and a
  // lowest index of -3 gives -3.
  return row->is_null(0) ? 0 : std::min<std::int64_t>(0, row->get_int64(0));
}

// The media duration of the stored audio path, resolved against the media base first.
std::optional<double> probe_media_duration(const fs::path& app_data_root, const std::optional<std::string>& stored) {
  // An absent or unresolvable path only means no known duration; the save goes on without one.
  if (!stored) return std::nullopt;
  auto resolved = media_base_dir::resolve_audio_path(app_data_root, *stored);
  if (!resolved) return std::nullopt;
  return transcribe_timeout::probe_audio_duration_sec(*resolved);
}

// Without trim_overlaps the idx values stay as the caller sent them; with it they are renumbered
// after trimming.
void prepare_list(std::vector<SegmentDto>& segments, const SavePreparation& preparation) {
  if (preparation.text_stage)
    for (auto& s : segments) s.text_stage = *preparation.text_stage;
  if (!preparation.trim_overlaps) return;
  segment_media_sanitize::trim_adjacent_segment_overlaps(segments);
  // Indexes follow list position from 0, so whatever numbers the caller sent are replaced.
  for (std::size_t i = 0; i < segments.size(); ++i) segments[i].idx = static_cast<std::int32_t>(i);
}

// Blank text becomes no value, stored as NULL. Text that is not blank is returned as it came,
// without trimming.
std::optional<std::string> unless_blank(const std::optional<std::string>& s) {
  if (!s || trim(*s).empty()) return std::nullopt;
  return s;
}

// Writes every segment by uid (update, else insert). Stored rows are first parked at
// distinct indexes below every old and new idx, so the new list may reuse any index;
// rows still parked afterwards are the ones the list no longer holds.
std::expected<void, std::string> replace_segment_rows(db::Connection& conn, const std::string& file_id,
                                                      const std::vector<SegmentDto>& segments) {
  auto lowest = lowest_stored_idx(conn, file_id);
  if (!lowest) return std::unexpected(lowest.error());
  // Taking the incoming indexes into account as well keeps the parking area below everything about
  // to be written.
  std::int64_t floor = *lowest;
  for (const auto& s : segments) floor = std::min<std::int64_t>(floor, s.idx);

  // Subtracting the row id gives each row its own index, and positive ids put it under the floor.
  // With a floor of 0, rows with ids 7 and 9 move to -7 and -9, leaving 0 and up free for the new
  // list.
  if (auto r = conn.execute("UPDATE segments SET idx = ?1 - id WHERE file_id = ?2", floor, file_id); !r)
    return std::unexpected(db_text(r.error()));

  // Both statements are prepared once and rebound for each segment. Update takes file_id and uid
  // last, insert takes them first, so a new column must be added to both SQL texts and both bind
  // lists in matching order.
  auto update = conn.prepare(
      "UPDATE segments SET idx = ?1, start_sec = ?2, end_sec = ?3, text = ?4, confidence = ?5, low_confidence = ?6, "
      "detail = ?7, kind = ?8, text_stage = ?9, finalize_via = ?10, annotation = ?11, frozen = ?12 "
      "WHERE file_id = ?13 AND uid = ?14");
  if (!update) return std::unexpected(db_text(update.error()));
  auto insert = conn.prepare(
      "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
      "text_stage, finalize_via, annotation, frozen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14)");
  if (!insert) return std::unexpected(db_text(insert.error()));

  auto run = [](db::Statement& stmt) -> std::expected<void, std::string> {
    auto r = stmt.step();
    // The reset comes before the error check so the statement can be bound again on either
    // outcome; the step's result is already held in r.
    stmt.reset();
    if (!r) return std::unexpected(db_text(r.error()));
    return {};
  };
  for (const auto& s : segments) {
    // A segment without a usable uid gets a new one, which matches no stored row and so leads to
    // the insert.
    std::string uid = segment_uid::segment_uid_or_new(s.uid);
    std::string detail = s.detail.value_or("");
    std::optional<std::string> kind = unless_blank(s.kind);
    // A blank stage falls back to the default, while a missing detail or annotation is stored as
    // an empty string and not as NULL.
    std::string stage = trim(s.text_stage).empty() ? types::default_segment_text_stage() : s.text_stage;
    std::optional<std::string> finalize_via = unless_blank(s.finalize_via);
    std::string annotation = s.annotation ? trim(*s.annotation) : std::string();
    if (auto b = update->bind_all(s.idx, s.start_sec, s.end_sec, s.text, s.confidence, s.low_confidence, detail, kind,
                                  stage, finalize_via, annotation, s.frozen, file_id, uid);
        !b)
      return std::unexpected(db_text(b.error()));
    if (auto r = run(*update); !r) return r;
    // SQLite counts matched rows even when the values did not change, so 0 means this file has no
    // row with that uid. The count belongs to the latest statement and must be read before another
    // write. If two segments share a uid, the second updates the row the first just wrote.
    if (conn.changes() > 0) continue;
    if (auto b = insert->bind_all(file_id, uid, s.idx, s.start_sec, s.end_sec, s.text, s.confidence, s.low_confidence,
                                  detail, kind, stage, finalize_via, annotation, s.frozen);
        !b)
      return std::unexpected(db_text(b.error()));
    if (auto r = run(*insert); !r) return r;
  }

  // Every row written above has an idx at or above the floor, so only parked rows match. In the
  // example with ids 7 and 9, a list that holds only the first row's uid leaves the second at -9,
  // and it is deleted here.
  if (auto r = conn.execute("DELETE FROM segments WHERE file_id = ?1 AND idx < ?2", file_id, floor); !r)
    return std::unexpected(db_text(r.error()));
  return {};
}

// A prepared entry brings its detail ready-made. An ordinary save builds it by comparing the texts
// stored before the save with the new list, together with the explicit pairs.
std::expected<std::string, std::string> edit_log_detail_text(const SegmentSaveEditLog& edit_log,
                                                             const edit_log_detail::StoredTextMap& before,
                                                             const std::string& file_id,
                                                             const std::vector<SegmentDto>& segments,
                                                             std::int64_t at_ms) {
  if (const auto* prepared = std::get_if<PreparedEditLogEntry>(&edit_log)) return prepared->detail;
  const auto& learn = std::get<SaveSegmentsLearnOpts>(edit_log);
  Json detail = edit_log_detail::build_save_segments_edit_detail_from_baseline(before, file_id, segments, at_ms,
                                                                               learn.explicit_pairs);
  return edit_log_detail::to_compact_json(detail);
}

// Must branch on the same alternative as edit_log_detail_text, so that kind and detail describe
// the same action.
std::string edit_log_kind(const SegmentSaveEditLog& edit_log) {
  if (const auto* prepared = std::get_if<PreparedEditLogEntry>(&edit_log)) return prepared->kind;
  return "save_segments";
}

// Steps inside the transaction; any error abandons it.
std::expected<void, std::string> write_save(db::Connection& conn, const std::string& file_id,
                                            const std::vector<SegmentDto>& segments, const SegmentSaveEditLog& edit_log,
                                            const edit_log_detail::StoredTextMap& before, std::int64_t at_ms) {
  // Looked up first because both the project timestamp and the log entry need it, and a failure
  // here ends the save before any row is touched.
  auto project_id = project_of_file(conn, file_id);
  if (!project_id) return std::unexpected(project_id.error());
  if (auto r = replace_segment_rows(conn, file_id, segments); !r) return r;
  if (auto r = conn.execute("UPDATE files SET updated_at_ms = ?1 WHERE id = ?2", at_ms, file_id); !r)
    return std::unexpected(db_text(r.error()));
  if (auto r = conn.execute("UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2", at_ms, *project_id); !r)
    return std::unexpected(db_text(r.error()));
  // The old rows are already overwritten by now, which is why the caller loads the earlier texts
  // beforehand and passes them in.
  auto detail = edit_log_detail_text(edit_log, before, file_id, segments, at_ms);
  if (!detail) return std::unexpected(detail.error());
  if (auto r = conn.execute("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)",
                            *project_id, at_ms, edit_log_kind(edit_log), *detail);
      !r)
    return std::unexpected(db_text(r.error()));
  // last_insert_rowid is the id of the edit_log row just added. Another insert placed between the
  // two would attach the snapshot to the wrong id.
  return edit_log_snapshot::insert_snapshot(conn, conn.last_insert_rowid(), file_id, segments);
}

// Correction learning after the commit; failures only reach the log.
void learn_from_save(const DbState& state, db::Connection& conn, const SaveSegmentsLearnOpts& learn,
                     const edit_log_detail::StoredTextMap& before, const std::vector<SegmentDto>& segments,
                     std::int64_t at_ms) {
  namespace learn_ns = correction::correction_learn;
  // Explicit pairs are recorded even when count_hits is off, and an error here does not stop the
  // inferred learning below.
  if (!learn.explicit_pairs.empty()) {
    if (auto r = learn_ns::upsert_explicit_correction_pairs(conn, learn.explicit_pairs, at_ms); !r)
      utils::append_desktop_log_line(state.app_data_root,
                                     fmt::format("WARN correction_memory_explicit_failed {}", r.error()));
  }
  if (!learn.count_hits) return;
  std::unordered_map<std::string, std::string> baseline;
  // Baseline texts from the caller take precedence, and for a repeated uid the last one wins.
  for (const auto& [uid, text] : learn.learn_baseline_texts) baseline.insert_or_assign(uid, text);
  // The stored texts step in only when the caller gave no baseline at all. One supplied text is
  // enough to turn this off, and segments without a baseline entry are then passed over.
  if (baseline.empty())
    for (const auto& [uid, stored] : before) baseline.emplace(uid, stored.text);
  if (auto r = learn_ns::learn_inferred_pairs_from_segment_save(conn, baseline, segments, at_ms); !r)
    utils::append_desktop_log_line(state.app_data_root,
                                   fmt::format("WARN correction_memory_inferred_failed {}", r.error()));
}

// Runs `fn` on the blocking pool; a task that throws or is dropped becomes the save failure text.
template <class Fn>
std::expected<void, std::string> on_blocking_pool(app::AppHandle& app, Fn fn) {
  try {
    return app.run_blocking(std::move(fn));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("保存语段失败: {}", e.what()));
  }
}

// Carries the restored list and its finished log detail from the reading phase to the save.
struct RestorePlan {
  std::vector<SegmentDto> segments;
  std::string detail;
};

// Everything the restore reads before it saves, on one connection released on return.
std::expected<RestorePlan, std::string> plan_restore(const DbState& state, const std::string& file_id,
                                                     std::int64_t edit_log_id) {
  auto conn = utils::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto file_project = project_of_file(**conn, file_id);
  if (!file_project) return std::unexpected(file_project.error());
  auto row = first_row(**conn, "SELECT project_id FROM edit_log WHERE id = ?1", edit_log_id);
  // A failed lookup and an entry without a project give the same message, that the history record
  // does not exist.
  if (!row || row->is_null(0)) return std::unexpected(std::string("编辑历史记录不存在"));
  // Keeps a history entry of one project from being restored into a file of another.
  if (row->get_text(0) != *file_project) return std::unexpected(std::string("编辑历史与当前文件不属于同一项目"));
  auto segments = edit_log_snapshot::load_snapshot(**conn, edit_log_id, file_id);
  if (!segments) return std::unexpected(segments.error());
  std::int64_t at_ms = utils::now_ms();
  // Built before the save, while the database still holds the rows that the restore will replace.
  auto detail = edit_log_detail::build_restore_from_edit_log_detail(**conn, file_id, edit_log_id, *segments, at_ms);
  if (!detail) return std::unexpected(detail.error());
  auto text = edit_log_detail::to_compact_json(Json(*detail));
  if (!text) return std::unexpected(text.error());
  return RestorePlan{std::move(*segments), std::move(*text)};
}

}  // namespace

// The wire names are camelCase, beforeText and afterText, and both are required; the first missing
// or mistyped one decides the error.
std::expected<CorrectionExplicitPairDto, std::string> CorrectionExplicitPairDto::from_json(const Json& j) {
  return two_strings_from_json<CorrectionExplicitPairDto, &CorrectionExplicitPairDto::before_text,
                               &CorrectionExplicitPairDto::after_text>(j, "CorrectionExplicitPairDto", "beforeText",
                                                                       "afterText");
}

std::expected<CorrectionLearnBaselineTextDto, std::string> CorrectionLearnBaselineTextDto::from_json(const Json& j) {
  return two_strings_from_json<CorrectionLearnBaselineTextDto, &CorrectionLearnBaselineTextDto::uid,
                               &CorrectionLearnBaselineTextDto::text>(j, "CorrectionLearnBaselineTextDto", "uid",
                                                                      "text");
}

// Takes the list by value because preparation and sanitizing change it. What gets stored,
// snapshotted and learned from is the sanitized list, which can be shorter than the input; the
// report tells how many segments were removed.
std::expected<SaveReport, std::string> save_segments(const DbState& state, const std::string& file_id,
                                                     std::vector<SegmentDto> segments,
                                                     const SegmentSaveEditLog& edit_log,
                                                     const SavePreparation& preparation) {
  auto conn = utils::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto audio_path = stored_audio_path(**conn, file_id);
  if (!audio_path) return std::unexpected(audio_path.error());
  // Probing the media happens before the transaction begins, so a slow file does not hold the
  // write lock.
  std::optional<double> duration = probe_media_duration(state.app_data_root, *audio_path);

  // Stage and overlap changes come first, so sanitizing sees the list in its prepared form.
  prepare_list(segments, preparation);
  auto sanitized = segment_media_sanitize::sanitize_segments_for_media(std::move(segments), duration, true);
  if (sanitized.removed > 0)
    utils::append_desktop_log_line(
        state.app_data_root,
        fmt::format("INFO save_segments filtered dominant spans removed={} file_id={}", sanitized.removed, file_id));

  // One timestamp serves the file, the project, the log entry and the learned pairs, so they can
  // be matched to the same save.
  std::int64_t at_ms = utils::now_ms();
  // IMMEDIATE takes the write lock now, so a concurrent writer makes it wait on the busy time-out.
  db_transaction::Transaction tx(**conn);
  if (auto r = tx.begin("BEGIN IMMEDIATE"); !r) return std::unexpected(db_text(r.error()));
  // Read under the write lock, so the detail describes exactly what this save replaces.
  auto before = edit_log_detail::load_segment_text_by_uid(**conn, file_id);
  if (!before) return std::unexpected(before.error());
  // Returning without the commit drops the row changes, the timestamps and the log entry together.
  if (auto r = write_save(**conn, file_id, sanitized.segments, edit_log, *before, at_ms); !r)
    return std::unexpected(r.error());
  if (auto r = tx.commit(); !r) return std::unexpected(db_text(r.error()));

  // Only saves that carry learning options teach the correction memory. A restore holds a prepared
  // entry instead, so putting old text back adds no hits.
  if (const auto* learn = std::get_if<SaveSegmentsLearnOpts>(&edit_log))
    learn_from_save(state, **conn, *learn, *before, sanitized.segments, at_ms);
  return SaveReport{sanitized.removed};
}

std::expected<void, std::string> file_save_segments_inner(const DbState& state, const std::string& file_id,
                                                          std::vector<SegmentDto> segments,
                                                          const SegmentSaveEditLog& edit_log) {
  auto saved = save_segments(state, file_id, std::move(segments), edit_log);
  if (!saved) return std::unexpected(saved.error());
  return {};
}

std::expected<void, std::string> file_save_segments(
    app::AppHandle& app, const DbState& state, const std::string& file_id, std::vector<SegmentDto> segments,
    std::optional<bool> count_hits, std::optional<std::vector<CorrectionExplicitPairDto>> explicit_pairs,
    std::optional<std::vector<CorrectionLearnBaselineTextDto>> learn_baseline_texts) {
  SaveSegmentsLearnOpts learn;
  // Leaving count_hits out turns inferred learning on.
  learn.count_hits = count_hits.value_or(true);
  for (auto& p : explicit_pairs.value_or(std::vector<CorrectionExplicitPairDto>{}))
    learn.explicit_pairs.emplace_back(std::move(p.before_text), std::move(p.after_text));
  for (auto& b : learn_baseline_texts.value_or(std::vector<CorrectionLearnBaselineTextDto>{})) {
    // Trimmed here because the learning step looks segments up by trimmed uid; entries with a
    // blank uid could never match and are dropped.
    std::string uid = trim(b.uid);
    if (!uid.empty()) learn.learn_baseline_texts.emplace_back(std::move(uid), std::move(b.text));
  }
  // The job uses this function's locals by reference and moves the segments out, so the list must
  // not be used after this call.
  return on_blocking_pool(app, [&state, &file_id, &segments, &learn] {
    return file_save_segments_inner(state, file_id, std::move(segments), learn);
  });
}

// A restore is itself a new save: it adds a log entry and snapshot of its own and leaves the older
// history in place, so it can be reverted in the same way.
std::expected<void, std::string> restore_segments_from_edit_log(const DbState& state, const std::string& file_id,
                                                                std::int64_t edit_log_id) {
  auto plan = plan_restore(state, file_id, edit_log_id);
  if (!plan) return std::unexpected(plan.error());
  return file_save_segments_inner(state, file_id, std::move(plan->segments),
                                  PreparedEditLogEntry{"restore_from_edit_log", std::move(plan->detail)});
}

std::expected<void, std::string> file_restore_segments_from_edit_log(app::AppHandle& app, const DbState& state,
                                                                     const std::string& file_id,
                                                                     std::int64_t edit_log_id) {
  return on_blocking_pool(
      app, [&state, &file_id, edit_log_id] { return restore_segments_from_edit_log(state, file_id, edit_log_id); });
}

std::expected<std::vector<types::EditLogEntryDto>, std::string> project_list_edit_log(
    const DbState& state, const std::string& project_id, std::optional<std::int64_t> limit) {
  // A limit of 0 or below becomes 1, one above kEditLogMaxLimit is cut to it, and no limit means
  // the default.
  std::int64_t rows = limit ? std::clamp<std::int64_t>(*limit, 1, kEditLogMaxLimit) : kEditLogDefaultLimit;
  auto conn = utils::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  // The LEFT JOIN keeps entries that have no snapshot and marks them 0. It yields one result per
  // entry as long as an entry has at most one snapshot row. Ordering by id puts the newest first.
  auto stmt = (*conn)->prepare(
      "SELECT e.id, e.project_id, e.at_ms, e.kind, e.detail, CASE WHEN s.edit_log_id IS NOT NULL THEN 1 ELSE 0 END "
      "AS has_snapshot FROM edit_log e LEFT JOIN edit_log_snapshots s ON s.edit_log_id = e.id WHERE e.project_id = ?1 "
      "ORDER BY e.id DESC LIMIT ?2");
  if (!stmt) return std::unexpected(db_text(stmt.error()));
  if (auto b = stmt->bind_all(project_id, rows); !b) return std::unexpected(db_text(b.error()));
  std::vector<types::EditLogEntryDto> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(db_text(row.error()));
    if (!*row) break;
    out.push_back({stmt->get_int64(0), stmt->get_text(1), stmt->get_int64(2), stmt->get_text(3), stmt->get_text(4),
                   stmt->get_int64(5) != 0});
  }
  return out;
}

// Adds an entry with the caller's kind and detail as given. It writes no snapshot, so
// project_list_edit_log reports has_snapshot as false for it, and the project's updated_at_ms
// stays as it was.
std::expected<void, std::string> project_record_edit_log(const DbState& state, const std::string& project_id,
                                                         const std::string& kind, const std::string& detail) {
  auto conn = utils::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = (*conn)->execute("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)",
                                project_id, utils::now_ms(), kind, detail);
      !r)
    return std::unexpected(db_text(r.error()));
  return {};
}

}  // namespace kerno::project::segment_cmd
