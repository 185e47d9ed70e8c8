/*
 * Saves a file's segment list inside one write transaction, with the reads, log entries and
 * learning around it. Editor saves and restores both end in save_and_read_back, which waits for
 * the file's turn, takes the write lock, receives or builds the whole list, sanitises it, writes
 * it with its log row and snapshot, and commits before learning starts. Row changes are validated
 * before the lock and matched with the stored list under it. A ReadBack carries the sent and
 * stored lists out to the command, which turns them into the answer. Errors travel as text in
 * std::expected.
 */
#include "editing/segment_cmd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "base/desktop_log.hpp"
#include "editing/edit_log_detail.hpp"
#include "editing/edit_log_snapshot.hpp"
#include "editing/file_save_queue.hpp"
#include "editing/segment_media_sanitize.hpp"
#include "editing/segment_row_writer.hpp"
#include "glossary/correction/learn.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/media_duration_cache.hpp"
#include "storage/queries.hpp"
#include "storage/transaction.hpp"
#include "utils/arg_decode.hpp"
#include "utils/memory.hpp"
#include "utils/text.hpp"

namespace kerno::editing::segment_cmd {

namespace {

namespace fs = std::filesystem;
using utils::text::trim;
using storage::queries::first_row;
using storage::types::SegmentDto;

// Saves touching this many segments hand their freed memory back to the system.
constexpr std::size_t kLargeSaveSegments = 1000;

// An absent key is reported by name; a present value of the wrong type gets its error from
// decode_value.
std::expected<std::string, std::string> required_string(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  return utils::arg_decode::decode_value<std::string>(*it);
}

// A record of two required strings.
template <class T, std::string T::*First, std::string T::*Second>
std::expected<T, std::string> two_strings_from_json(const Json& j, const char* type_name, const char* first_key,
                                                    const char* second_key) {
  if (!j.is_object()) return std::unexpected(utils::arg_decode::invalid_type(j, fmt::format("struct {}", type_name)));
  // The fields are read in order and the first failure returns, so a record lacking both names
  // only the first.
  auto first = required_string(j, first_key);
  if (!first) return std::unexpected(first.error());
  auto second = required_string(j, second_key);
  if (!second) return std::unexpected(second.error());
  T out;
  out.*First = std::move(*first);
  out.*Second = std::move(*second);
  return out;
}

std::string db_text(const storage::SqliteError& e) { return e.message; }

// An unknown file has no row, which comes back as an error and not as an empty id, so a caller can
// stop on it.
std::expected<std::string, std::string> project_of_file(storage::Connection& conn, const std::string& file_id) {
  auto row = first_row(conn, "SELECT project_id FROM files WHERE id = ?1", file_id);
  if (!row) return std::unexpected(row.error());
  return row->get_text(0);
}

// Two levels of absence: the outer error means the query failed or the file is unknown, the inner
// nullopt means the file has no audio path.
std::expected<std::optional<std::string>, std::string> stored_audio_path(storage::Connection& conn,
                                                                         const std::string& file_id) {
  auto row = first_row(conn, "SELECT audio_path FROM files WHERE id = ?1", file_id);
  if (!row) return std::unexpected(row.error());
  return row->get_optional_text(0);
}

// The media duration of the stored audio path, resolved against the media base first;
// probed only when the medium changed since its duration was last taken.
std::optional<double> media_duration(storage::Connection& conn, const fs::path& app_data_root, const std::string& file_id,
                                     const std::optional<std::string>& stored) {
  // A missing duration is no error: the sanitiser then returns the list unchanged and the save
  // goes on.
  if (!stored) return std::nullopt;
  auto resolved = storage::media_base::dir::resolve_audio_path(app_data_root, *stored);
  if (!resolved) return std::nullopt;
  return storage::media_duration_cache::medium_duration(conn, file_id, *resolved);
}

// Works on the whole list, so row changes must already be merged into it. With a default
// SavePreparation it does nothing.
void prepare_list(std::vector<SegmentDto>& segments, const SavePreparation& preparation) {
  if (preparation.text_stage)
    for (auto& s : segments) s.text_stage = *preparation.text_stage;
  if (!preparation.trim_overlaps) return;
  segment_media_sanitize::trim_adjacent_segment_overlaps(segments);
  // The trimming sorts by time, so the old idx values may no longer match the positions. A list
  // with idx 0 at 8 s and idx 1 at 2 s is swapped by the sort and numbered 0, 1 again here.
  for (std::size_t i = 0; i < segments.size(); ++i) segments[i].idx = static_cast<std::int32_t>(i);
}

// A prepared entry's detail is used word for word; otherwise the detail is built from the texts
// before the save and the list being written. The variant has two alternatives, so the std::get
// after the first test cannot miss.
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

std::string edit_log_kind(const SegmentSaveEditLog& edit_log) {
  if (const auto* prepared = std::get_if<PreparedEditLogEntry>(&edit_log)) return prepared->kind;
  return "save_segments";
}

// Steps inside the transaction; any error abandons it.
std::expected<void, std::string> write_save(storage::Connection& conn, const std::string& file_id,
                                            const std::vector<SegmentDto>& segments, const SegmentSaveEditLog& edit_log,
                                            const segment_row_writer::StoredSegments& stored, std::int64_t at_ms) {
  // Looked up before the first write, since both the project's time stamp and the log row need it,
  // and an unknown file ends the save here.
  auto project_id = project_of_file(conn, file_id);
  if (!project_id) return std::unexpected(project_id.error());
  if (auto r = segment_row_writer::write_segment_rows(conn, file_id, segments, stored); !r) return r;
  if (auto r = conn.execute("UPDATE files SET updated_at_ms = ?1 WHERE id = ?2", at_ms, file_id); !r)
    return std::unexpected(db_text(r.error()));
  if (auto r = conn.execute("UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2", at_ms, *project_id); !r)
    return std::unexpected(db_text(r.error()));
  // Uses the texts read before write_segment_rows ran; read now, they would already be the new
  // ones and the detail would show no edit.
  auto detail = edit_log_detail_text(edit_log, stored.texts, file_id, segments, at_ms);
  if (!detail) return std::unexpected(detail.error());
  if (auto r = conn.execute("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)",
                            *project_id, at_ms, edit_log_kind(edit_log), *detail);
      !r)
    return std::unexpected(db_text(r.error()));
  // The snapshot is keyed by the log row just inserted. last_insert_rowid gives the connection's
  // latest insert, so no other insert may come between the two statements.
  return edit_log_snapshot::insert_snapshot(conn, conn.last_insert_rowid(), file_id, segments);
}

// Runs one learning step; its error, or an exception it throws, only reaches the log.
template <class Step>
void learning_step(const DbState& state, std::string_view tag, Step step) {
  std::expected<void, std::string> r;
  try {
    // Both ways of failing, a returned error and a thrown exception, end up in r, so one line
    // below logs them and the caller goes on to its next step.
    r = step();
  } catch (const std::exception& e) {
    r = std::unexpected(std::string(e.what()));
  }
  if (!r) base::desktop_log::append_desktop_log_line(state.app_data_root, fmt::format("WARN {} {}", tag, r.error()));
}

// Correction learning after the commit; it never changes the save's result.
void learn_from_save(const DbState& state, storage::Connection& conn, const SaveSegmentsLearnOpts& learn,
                     const edit_log_detail::StoredTextMap& before, const std::vector<SegmentDto>& segments,
                     std::int64_t at_ms) {
  // Explicit pairs are learned even when count_hits is off; that flag guards only the inferred
  // pairs below.
  if (!learn.explicit_pairs.empty())
    learning_step(state, "correction_memory_explicit_failed", [&] {
      return glossary::correction::learn::upsert_explicit_correction_pairs(conn, learn.explicit_pairs, at_ms);
    });
  if (!learn.count_hits) return;
  learning_step(state, "correction_memory_inferred_failed", [&] {
    std::unordered_map<std::string, std::string> baseline;
    // A uid sent twice keeps its last text: (u1, "a") then (u1, "b") leaves "b".
    for (const auto& [uid, text] : learn.learn_baseline_texts) baseline.insert_or_assign(uid, text);
    // The stored texts stand in only when the caller sent no baseline at all. One sent uid is
    // enough to switch this off, and the stored texts are then not mixed in.
    if (baseline.empty())
      for (const auto& [uid, stored] : before) baseline.emplace(uid, stored.text);
    return glossary::correction::learn::learn_inferred_pairs_from_segment_save(conn, baseline, segments, at_ms);
  });
}

// Runs `fn` on the blocking pool; a task that throws or is dropped becomes the save failure text.
template <class Fn>
auto on_blocking_pool(base::AppHandle& app, Fn fn) -> decltype(fn()) {
  try {
    // Errors that fn returns pass through unchanged; only exceptions get the prefix below.
    return app.run_blocking(std::move(fn));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("保存语段失败: {}", e.what()));
  }
}

// Owns its list and detail, so nothing in it depends on the connection that plan_restore closes
// before the save opens its own.
struct RestorePlan {
  std::vector<SegmentDto> segments;
  std::string detail;
};

// Everything the restore reads before it saves, on one connection released on return.
std::expected<RestorePlan, std::string> plan_restore(const DbState& state, const std::string& file_id,
                                                     std::int64_t edit_log_id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto file_project = project_of_file(**conn, file_id);
  if (!file_project) return std::unexpected(file_project.error());
  auto row = first_row(**conn, "SELECT project_id FROM edit_log WHERE id = ?1", edit_log_id);
  // A failed query, a missing row and a row without a project all give the same message.
  if (!row || row->is_null(0)) return std::unexpected(std::string("编辑历史记录不存在"));
  // A log row of another project is refused before its snapshot is loaded.
  if (row->get_text(0) != *file_project) return std::unexpected(std::string("编辑历史与当前文件不属于同一项目"));
  auto segments = edit_log_snapshot::load_snapshot(**conn, edit_log_id, file_id);
  if (!segments) return std::unexpected(segments.error());
  // This time goes into the detail; the save that follows takes its own for the log row.
  std::int64_t at_ms = storage::queries::now_ms();
  auto detail = edit_log_detail::build_restore_from_edit_log_detail(**conn, file_id, edit_log_id, *segments, at_ms);
  if (!detail) return std::unexpected(detail.error());
  auto text = edit_log_detail::to_compact_json(Json(*detail));
  if (!text) return std::unexpected(text.error());
  return RestorePlan{std::move(*segments), std::move(*text)};
}

// The whole list of a save that sent only its changed records: the stored list with the records
// at their places; none when the stored list is no longer the changes' base.
std::expected<std::optional<std::vector<SegmentDto>>, std::string> apply_row_changes(storage::Connection& conn,
                                                                                   const std::string& file_id,
                                                                                   const SegmentRowChanges& changes,
                                                                                   std::vector<SegmentDto> records) {
  // Must run inside the caller's write transaction, so that no other writer can change the list
  // between this check and the save. It uses the same reader as the read-back from which the
  // revision was made, so an untouched list digests alike.
  auto current = storage::queries::file_detail_from_conn(conn, file_id);
  if (!current) return std::unexpected(current.error());
  std::vector<SegmentDto> list = std::move(current->segments);
  // The cheap size test comes first and spares the digest when the counts differ. It also makes
  // the indexing below valid: the rows were checked against row_count, which now equals the list's
  // size.
  if (list.size() != changes.row_count || save_answer::list_revision(list) != changes.base_revision)
    return std::nullopt;
  // Record k goes to place rows[k]: with rows {4, 1}, the first record replaces element 4 and the
  // second element 1. Places not named keep their stored segment.
  for (std::size_t k = 0; k < records.size(); ++k) list[changes.rows[k]] = std::move(records[k]);
  return list;
}

// What a save reads back, for its answer.
struct ReadBack {
  // The whole list the save was given, before its preparation.
  std::vector<SegmentDto> sent;
  // The file's list as "load_file" reads it, taken under the save's own write lock after its writes.
  std::vector<SegmentDto> stored;
  // The row changes' base was not the stored list: nothing was saved.
  bool stale_base = false;
};

// The save itself. With `changes`, `segments` holds only the changed records, and the whole list
// is made from the stored one under the save's write lock.
std::expected<SaveReport, std::string> save_and_read_back(const DbState& state, const std::string& file_id,
                                                          std::vector<SegmentDto> segments,
                                                          const SegmentSaveEditLog& edit_log,
                                                          const SavePreparation& preparation,
                                                          const SegmentRowChanges* changes, ReadBack* read_back) {
  // Declared first and so destroyed last, after the transaction and the connection, on every
  // return path.
  auto turn = file_save_queue::wait_for_turn(file_id);
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto audio_path = stored_audio_path(**conn, file_id);
  if (!audio_path) return std::unexpected(audio_path.error());
  // Resolved before the transaction begins, because it may have to probe the medium and other
  // writers would wait on the lock meanwhile.
  std::optional<double> duration = media_duration(**conn, state.app_data_root, file_id, *audio_path);

  // One time serves the file, the project, the log row and the learning, so they all agree.
  std::int64_t at_ms = storage::queries::now_ms();
  // IMMEDIATE takes the write lock now, so a concurrent writer makes it wait on the busy time-out.
  storage::transaction::Transaction tx(**conn);
  if (auto r = tx.begin("BEGIN IMMEDIATE"); !r) return std::unexpected(db_text(r.error()));
  // segments changes meaning here: it comes in as the changed records and leaves this block as the
  // whole list, which is what the steps below expect.
  if (changes) {
    auto whole = apply_row_changes(**conn, file_id, *changes, std::move(segments));
    if (!whole) return std::unexpected(whole.error());
    if (!*whole) {
      // A stale base is not an error. Nothing has been written yet, and the empty report alone
      // looks like a save without removals, so the flag is what tells the caller.
      if (read_back) read_back->stale_base = true;
      return SaveReport{};
    }
    segments = std::move(**whole);
  }
  // Copied before the preparation and the sanitising, so that whatever those steps alter shows up
  // as changed rows in the answer.
  if (read_back) read_back->sent = segments;

  prepare_list(segments, preparation);
  // Comes after the preparation, so the media limits apply to the trimmed times. The list may come
  // back shorter, and from here on only sanitized.segments is valid, as segments has been moved
  // from.
  auto sanitized = segment_media_sanitize::sanitize_segments_for_media(std::move(segments), duration, true);
  if (sanitized.removed > 0)
    base::desktop_log::append_desktop_log_line(
        state.app_data_root,
        fmt::format("INFO save_segments filtered dominant spans removed={} file_id={}", sanitized.removed, file_id));

  // Read under the write lock, so the detail describes exactly what this save replaces.
  auto stored = segment_row_writer::read_stored_segments(**conn, file_id);
  if (!stored) return std::unexpected(stored.error());
  // On an error the function returns without a commit, so the rows, time stamps and log entry are
  // abandoned together.
  if (auto r = write_save(**conn, file_id, sanitized.segments, edit_log, *stored, at_ms); !r)
    return std::unexpected(r.error());
  if (read_back) {
    // The connection sees its own uncommitted writes, while the write lock keeps other writers
    // out. Read after the commit, the list could already hold someone else's save. A failure here
    // still abandons the save.
    auto after = storage::queries::file_detail_from_conn(**conn, file_id);
    if (!after) return std::unexpected(after.error());
    read_back->stored = std::move(after->segments);
  }
  if (auto r = tx.commit(); !r) return std::unexpected(db_text(r.error()));
  // Only the texts are needed from here on, so the old rows are let go before the learning begins.
  stored->rows.clear();

  // Runs after the commit, so a failure in learning cannot undo the save. A PreparedEditLogEntry
  // skips it, so a restore teaches nothing.
  if (const auto* learn = std::get_if<SaveSegmentsLearnOpts>(&edit_log))
    learn_from_save(state, **conn, *learn, stored->texts, sanitized.segments, at_ms);
  // Old and new segments count together: 600 written over 400 stored texts reach the limit of
  // 1000, though neither does alone.
  if (sanitized.segments.size() + stored->texts.size() >= kLargeSaveSegments) utils::memory::release_free_memory();
  return SaveReport{sanitized.removed};
}

}  // namespace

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

std::expected<SaveReport, std::string> save_segments(const DbState& state, const std::string& file_id,
                                                     std::vector<SegmentDto> segments,
                                                     const SegmentSaveEditLog& edit_log,
                                                     const SavePreparation& preparation) {
  // Without changes the list is taken as whole, and without a ReadBack the stored list is not read
  // again after the writes.
  return save_and_read_back(state, file_id, std::move(segments), edit_log, preparation, nullptr, nullptr);
}

std::expected<void, std::string> file_save_segments_inner(const DbState& state, const std::string& file_id,
                                                          std::vector<SegmentDto> segments,
                                                          const SegmentSaveEditLog& edit_log) {
  auto saved = save_segments(state, file_id, std::move(segments), edit_log);
  if (!saved) return std::unexpected(saved.error());
  return {};
}

std::expected<std::optional<SegmentRowChanges>, std::string> row_changes_from_args(
    std::optional<std::string> base_revision, std::optional<std::int64_t> row_count,
    const std::optional<std::vector<std::int64_t>>& sent_rows, std::size_t sent) {
  if (!base_revision && !row_count && !sent_rows) return std::nullopt;
  // The three arguments go together: a base without places, or places without a base, cannot be
  // applied.
  if (!base_revision || !row_count || !sent_rows) return std::unexpected(std::string("增量保存语段的参数不完整"));
  // Each record needs exactly one place, since records and rows are later paired by index.
  if (sent_rows->size() != sent) return std::unexpected(std::string("增量保存语段的位置与语段数不符"));
  // Tested before the cast to size_t, which would turn -1 into a huge count.
  if (*row_count < 0) return std::unexpected(std::string("增量保存语段的位置无效"));
  SegmentRowChanges out{std::move(*base_revision), static_cast<std::size_t>(*row_count), {}};
  for (std::int64_t row : *sent_rows) {
    // With a row_count of 3 the valid places are 0 to 2. A row_count of 0 allows no place, so only
    // an empty change passes.
    if (row < 0 || row >= *row_count) return std::unexpected(std::string("增量保存语段的位置无效"));
    out.rows.push_back(static_cast<std::size_t>(row));
  }
  // Sorted aside, so that a repeated place is found without a table as long as the list.
  std::vector<std::size_t> sorted = out.rows;
  // Sorting puts equal places side by side: {4, 1, 4} becomes {1, 4, 4} and is refused. out.rows
  // keeps the order sent, which ties each place to its record.
  std::ranges::sort(sorted);
  if (std::ranges::adjacent_find(sorted) != sorted.end()) return std::unexpected(std::string("增量保存语段的位置无效"));
  return out;
}

std::expected<save_answer::SaveAnswer, std::string> file_save_segments(
    base::AppHandle& app, const DbState& state, const std::string& file_id, std::vector<SegmentDto> segments,
    std::optional<bool> count_hits, std::optional<std::vector<CorrectionExplicitPairDto>> explicit_pairs,
    std::optional<std::vector<CorrectionLearnBaselineTextDto>> learn_baseline_texts,
    std::optional<std::string> base_revision, std::optional<std::int64_t> row_count,
    std::optional<std::vector<std::int64_t>> sent_rows) {
  // Bad arguments are refused here, before any work reaches the pool or the database.
  auto changes = row_changes_from_args(std::move(base_revision), row_count, sent_rows, segments.size());
  if (!changes) return std::unexpected(changes.error());
  SaveSegmentsLearnOpts learn;
  learn.count_hits = count_hits.value_or(true);
  for (auto& p : explicit_pairs.value_or(std::vector<CorrectionExplicitPairDto>{}))
    learn.explicit_pairs.emplace_back(std::move(p.before_text), std::move(p.after_text));
  for (auto& b : learn_baseline_texts.value_or(std::vector<CorrectionLearnBaselineTextDto>{})) {
    std::string uid = trim(b.uid);
    // A uid that is blank after trimming is dropped. If that empties the list, learn_from_save
    // falls back to the stored texts.
    if (!uid.empty()) learn.learn_baseline_texts.emplace_back(std::move(uid), std::move(b.text));
  }
  // The lambda refers to this function's locals and parameters, so they have to outlive the task;
  // the call must stay one that waits for the result.
  return on_blocking_pool(
      app, [&state, &file_id, &segments, &learn, &changes]() -> std::expected<save_answer::SaveAnswer, std::string> {
        ReadBack read_back;
        // Null stands for a whole list; a pointer to an empty change set still has its base
        // checked.
        const SegmentRowChanges* row_changes = *changes ? &**changes : nullptr;
        auto saved = save_and_read_back(state, file_id, std::move(segments), learn, {}, row_changes, &read_back);
        if (!saved) return std::unexpected(saved.error());
        // Tested before the comparison, because both lists in read_back are empty then and would
        // compare as equal. The answer keeps a count of 0 and an empty revision.
        if (read_back.stale_base) {
          save_answer::SaveAnswer stale;
          stale.stale_base = true;
          return stale;
        }
        auto answer = save_answer::compare_stored_with_sent(read_back.sent, read_back.stored);
        // Taken from the list read under the lock, not from the one sent, so the next save can
        // name it as its base even when sanitising changed some rows.
        answer.revision = save_answer::list_revision(read_back.stored);
        return answer;
      });
}

std::expected<void, std::string> restore_segments_from_edit_log(const DbState& state, const std::string& file_id,
                                                                std::int64_t edit_log_id) {
  // The plan's connection is released before the save opens another and waits for its turn. The
  // snapshot then passes through the same media sanitising as an editor save, so the stored list
  // can differ from it.
  auto plan = plan_restore(state, file_id, edit_log_id);
  if (!plan) return std::unexpected(plan.error());
  return file_save_segments_inner(state, file_id, std::move(plan->segments),
                                  PreparedEditLogEntry{"restore_from_edit_log", std::move(plan->detail)});
}

std::expected<void, std::string> file_restore_segments_from_edit_log(base::AppHandle& app, const DbState& state,
                                                                     const std::string& file_id,
                                                                     std::int64_t edit_log_id) {
  return on_blocking_pool(
      app, [&state, &file_id, edit_log_id] { return restore_segments_from_edit_log(state, file_id, edit_log_id); });
}

std::expected<std::vector<storage::types::EditLogEntryDto>, std::string> project_list_edit_log(
    const DbState& state, const std::string& project_id, std::optional<std::int64_t> limit) {
  // A limit of 0 becomes 1 and 500 becomes 200; only an absent limit gives the default 40.
  std::int64_t rows = limit ? std::clamp<std::int64_t>(*limit, 1, kEditLogMaxLimit) : kEditLogDefaultLimit;
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  // The left join keeps entries without a snapshot and marks them 0. Ordering by id puts the
  // latest inserted first, even where times are equal.
  auto stmt = (*conn)->prepare(
      "SELECT e.id, e.project_id, e.at_ms, e.kind, e.detail, CASE WHEN s.edit_log_id IS NOT NULL THEN 1 ELSE 0 END "
      "AS has_snapshot FROM edit_log e LEFT JOIN edit_log_snapshots s ON s.edit_log_id = e.id WHERE e.project_id = ?1 "
      "ORDER BY e.id DESC LIMIT ?2");
  if (!stmt) return std::unexpected(db_text(stmt.error()));
  if (auto b = stmt->bind_all(project_id, rows); !b) return std::unexpected(db_text(b.error()));
  std::vector<storage::types::EditLogEntryDto> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(db_text(row.error()));
    // A step without a row ends the list; an error during a step discards the rows gathered so
    // far.
    if (!*row) break;
    // The column numbers follow the SELECT above, so a change in its order has to be made here
    // too.
    out.push_back({stmt->get_int64(0), stmt->get_text(1), stmt->get_int64(2), stmt->get_text(3), stmt->get_text(4),
                   stmt->get_int64(5) != 0});
  }
  return out;
}

std::expected<void, std::string> project_record_edit_log(const DbState& state, const std::string& project_id,
                                                         const std::string& kind, const std::string& detail) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  // A single statement, so it needs no transaction of its own. The project's updated_at_ms stays
  // as it was, and the listing shows the entry as having no snapshot.
  if (auto r = (*conn)->execute("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)",
                                project_id, storage::queries::now_ms(), kind, detail);
      !r)
    return std::unexpected(db_text(r.error()));
  return {};
}

}  // namespace kerno::editing::segment_cmd
