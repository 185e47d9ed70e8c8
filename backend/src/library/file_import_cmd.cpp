/*
 * Imports a transcript file into a project. With a chosen file the transcript is attached to it;
 * otherwise its display name is looked up among the project's recordings, where no match creates a
 * text file, one match is attached to, and several are handed back for a choice. Attaching parses
 * first, then keeps the old segments, replaces them and updates the file and project rows in one
 * transaction. The project detail is read after the commit, on a connection of its own.
 */
#include "library/file_import_cmd.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "editing/edit_log_snapshot.hpp"
#include "library/project_create_cmd.hpp"
#include "storage/import_provenance.hpp"
#include "storage/queries.hpp"
#include "storage/source_text.hpp"
#include "storage/transaction.hpp"

namespace kerno::library::file_import_cmd {

namespace fs = std::filesystem;
using storage::types::FileSummary;
using storage::types::SegmentDto;

namespace {

// Drops the number that execute returns, so only an SQLite error counts as a failure; an UPDATE
// that matches no row passes.
std::expected<void, std::string> step_of(const std::expected<std::int64_t, storage::SqliteError>& r) {
  if (!r) return std::unexpected(r.error().message);
  return {};
}

std::expected<std::vector<SegmentDto>, std::string> parse_transcript(const std::string& src_path) {
  std::error_code ec;
  // The error_code form does not throw; a path that cannot be examined is reported as missing,
  // like one that does not exist.
  if (!fs::is_regular_file(src_path, ec)) return std::unexpected(fmt::format("源文件不存在: {}", src_path));
  auto segments = storage::source_text::read_source_segments(src_path);
  if (!segments) return std::unexpected(segments.error());
  // An empty parse is an error, because an attach would otherwise replace the file's segments with
  // nothing.
  if (segments->empty()) return std::unexpected(std::string("字幕文件未解析到任何语段"));
  return std::move(*segments);
}

// Keeps the file's current segments in an edit-log entry with a snapshot.
std::expected<void, std::string> keep_replaced_segments(storage::Connection& conn, const std::string& project_id,
                                                        const std::string& file_id, const std::string& src_path,
                                                        std::int64_t now) {
  // Reads the segments still stored, so this must run before the DELETE in replace_with_transcript
  // and inside the same transaction.
  auto current = storage::queries::file_detail_from_conn(conn, file_id);
  if (!current) return std::unexpected(current.error());
  // With nothing to replace there is nothing to restore, so no log entry is written.
  if (current->segments.empty()) return {};
  Json detail = Json::object();
  detail["op"] = kReplacedByTranscriptKind;
  detail["file_id"] = file_id;
  detail["count"] = current->segments.size();
  detail["at_ms"] = now;
  detail["source_path"] = storage::import_provenance::normalize_import_source_path(src_path);
  detail["summary"] = fmt::format("导入转录稿前的 {} 个语段", current->segments.size());
  // The `replace` handler makes dump substitute invalid UTF-8 instead of throwing, which matters
  // because the path and ids come from outside.
  if (auto r = step_of(conn.execute("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, ?2, ?3, ?4)",
                                    project_id, now, kReplacedByTranscriptKind,
                                    detail.dump(-1, ' ', false, Json::error_handler_t::replace)));
      !r)
    return r;
  // The row id must be taken straight after the edit_log insert and on the same connection;
  // another insert in between would tie the snapshot to the wrong entry.
  return editing::edit_log_snapshot::insert_snapshot(conn, conn.last_insert_rowid(), file_id, current->segments);
}

// The attach transaction's statements after BEGIN.
std::expected<void, std::string> replace_with_transcript(storage::Connection& conn, const std::string& target_file_id,
                                                         const std::string& src_path, const std::string& project_id,
                                                         const std::vector<SegmentDto>& segments, std::int64_t now) {
  auto row = conn.prepare("SELECT project_id, audio_path FROM files WHERE id = ?1");
  if (!row) return std::unexpected(row.error().message);
  // A failed bind, a failed step and an absent row all end in the same "file does not exist"
  // message.
  auto found = row->bind_all(target_file_id) ? row->step() : false;
  if (!found || !*found) return std::unexpected(fmt::format("文件不存在: {}", target_file_id));
  if (row->get_text(0) != project_id) return std::unexpected(fmt::format("文件不属于当前项目: {}", target_file_id));
  std::optional<std::string> audio_path = row->get_optional_text(1);
  // NULL and an empty string both mean that the file has no audio.
  bool has_audio = audio_path && !audio_path->empty();

  // The order is fixed: keep the old segments, delete them, then insert the new ones. Deleting
  // first would leave nothing to keep, and inserting first would have the DELETE remove the new
  // segments too.
  if (auto r = keep_replaced_segments(conn, project_id, target_file_id, src_path, now); !r) return r;
  if (auto r = step_of(conn.execute("DELETE FROM segments WHERE file_id = ?1", target_file_id)); !r) return r;
  if (auto r = storage::queries::insert_segments(conn, target_file_id, segments); !r) return r;
  std::expected<void, std::string> updated;
  // A file with audio becomes "paired" and its import columns stay untouched. A file without audio
  // becomes "text", and its import columns now describe the transcript, its only source.
  if (has_audio) {
    updated = step_of(conn.execute("UPDATE files SET file_type = ?1, updated_at_ms = ?2 WHERE id = ?3", "paired", now,
                                   target_file_id));
  } else {
    auto p = storage::import_provenance::import_provenance_for_src(src_path);
    // This return comes after the segments were replaced; the caller then leaves without
    // committing.
    if (!p) return std::unexpected(p.error());
    updated = step_of(conn.execute(
        "UPDATE files SET file_type = ?1, import_source_path = ?2, import_content_sha256 = ?3, "
        "import_source_size = ?4, import_source_modified_ms = ?5, updated_at_ms = ?6 WHERE id = ?7",
        "text", p->source_path, p->content_sha256, static_cast<std::int64_t>(p->source_size), p->source_modified_ms,
        now, target_file_id));
  }
  if (!updated) return updated;
  return step_of(conn.execute("UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2", now, project_id));
}

std::expected<storage::types::ProjectDetail, std::string> read_project_detail(const DbState& state,
                                                                    const std::string& project_id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return storage::queries::project_detail_inner(**conn, project_id, nullptr);
}

// The import is already committed when the detail is read, so an error from the read does not mean
// that the segments were left unchanged.
std::expected<TranscriptImportOutcome, std::string> attach(const DbState& state, const std::string& project_id,
                                                           const std::string& src_path,
                                                           const std::string& target_file_id) {
  auto summary = import_transcript_to_file_inner(state, target_file_id, src_path, project_id);
  if (!summary) return std::unexpected(summary.error());
  auto detail = read_project_detail(state, project_id);
  if (!detail) return std::unexpected(detail.error());
  return TranscriptAttached{std::move(*detail), summary->id};
}

// Recordings of the project named exactly `stem`, most recently changed first.
std::expected<std::vector<FileSummary>, std::string> recordings_named(const DbState& state,
                                                                     const std::string& project_id,
                                                                     const std::string& stem) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  // The name must match exactly, and text files are left out, so a transcript is never matched by
  // name to a file without a recording type.
  auto stmt = (*conn)->prepare(
      "SELECT id, name, file_type, updated_at_ms FROM files WHERE project_id = ?1 AND file_type IN ('paired', "
      "'audio_only') AND name = ?2 ORDER BY updated_at_ms DESC");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(project_id, stem); !b) return std::unexpected(b.error().message);
  std::vector<FileSummary> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return rows;
    // Only the four selected columns are filled; the other fields of the summary keep their
    // defaults.
    FileSummary s;
    s.id = stmt->get_text(0);
    s.name = stmt->get_text(1);
    s.file_type = stmt->get_text(2);
    s.updated_at_ms = stmt->get_int64(3);
    rows.push_back(std::move(s));
  }
}

}  // namespace

void to_json(Json& j, const TranscriptImportOutcome& v) {
  j = Json::object();
  if (const auto* a = std::get_if<TranscriptAttached>(&v)) {
    j["outcome"] = "attached";
    j["project"] = a->project;
    j["file_id"] = a->file_id;
  } else if (const auto* c = std::get_if<TranscriptCreatedText>(&v)) {
    j["outcome"] = "created_text";
    j["project"] = c->project;
    j["file_id"] = c->file_id;
  } else {
    // The two other alternatives are ruled out above, so this get finds the one that is left.
    const auto& n = std::get<TranscriptNeedTarget>(v);
    j["outcome"] = "need_target";
    j["candidates"] = n.candidates;
    j["transcript_stem"] = n.transcript_stem;
  }
}

std::expected<FileSummary, std::string> import_transcript_to_file_inner(const DbState& state,
                                                                        const std::string& target_file_id,
                                                                        const std::string& src_path,
                                                                        const std::string& project_id) {
  // Parsing comes before the database is opened, so an unreadable transcript changes nothing and
  // no transaction is held open while the file is read.
  auto segments = parse_transcript(src_path);
  if (!segments) return std::unexpected(segments.error());
  std::int64_t now = storage::queries::now_ms();
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  {
    storage::transaction::Transaction tx(**conn);
    // A deferred transaction takes no lock at BEGIN; SQLite takes the read lock at the first
    // SELECT and the write lock at the first change.
    if (auto r = tx.begin("BEGIN DEFERRED"); !r) return std::unexpected(r.error().message);
    if (auto r = replace_with_transcript(**conn, target_file_id, src_path, project_id, *segments, now); !r)
      return std::unexpected(r.error());
    if (auto r = tx.commit(); !r) return std::unexpected(r.error().message);
  }
  // The summary is read back after the commit, so it carries the new file type and time. The whole
  // project is listed and searched for the one file.
  auto files = storage::queries::list_file_summaries(**conn, project_id, &state);
  if (!files) return std::unexpected(files.error());
  for (auto& f : *files)
    if (f.id == target_file_id) return std::move(f);
  // Reached when the file is no longer in the project's list, for instance if it was deleted right
  // after the commit.
  return std::unexpected(fmt::format("文件不存在: {}", target_file_id));
}

std::expected<TranscriptImportOutcome, std::string> import_transcript_to_project_inner(
    const DbState& state, const std::string& project_id, const std::string& src_path,
    const std::optional<std::string>& target_file_id) {
  // An explicit target skips the lookup by name, so the transcript may be called anything.
  if (target_file_id) return attach(state, project_id, src_path, *target_file_id);
  std::string stem = storage::import_provenance::import_file_display_name(src_path, true);
  auto recordings = recordings_named(state, project_id, stem);
  if (!recordings) return std::unexpected(recordings.error());
  if (recordings->empty()) {
    auto created = project_create_cmd::import_text_to_project_inner(state, project_id, stem, src_path);
    if (!created) return std::unexpected(created.error());
    return TranscriptCreatedText{std::move(created->detail), std::move(created->file_id)};
  }
  if (recordings->size() == 1) return attach(state, project_id, src_path, recordings->front().id);
  // Two or more matches: the candidates go back in the order of the query, and the caller can call
  // again with one of their ids as the target.
  return TranscriptNeedTarget{std::move(*recordings), std::move(stem)};
}

std::expected<TranscriptImportOutcome, std::string> import_transcript_to_project(
    base::AppHandle& app, const DbState& state, const std::string& project_id, const std::string& src_path,
    const std::optional<std::string>& target_file_id) {
  // The lambda borrows the arguments by reference, which holds because the outcome is taken here
  // before the function returns.
  auto outcome = base::blocking_task::run_blocking_task(app, [&] {
    return import_transcript_to_project_inner(state, project_id, src_path, target_file_id);
  });
  if (!outcome) return std::unexpected(fmt::format("导入转录稿失败: {}", outcome.error()));
  return std::move(*outcome);
}

}  // namespace kerno::library::file_import_cmd
