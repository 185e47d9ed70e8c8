/*
 * Carries out the file commands: listing, loading, renaming, deleting, copying, moving and showing
 * files in the file manager. The database and the disk share no transaction, so order matters: a
 * copy or move changes the disk first and undoes that when the rows cannot be written, while a
 * delete removes the row first and the stored data after it. Row changes run in in_transaction
 * together with the time stamps of the projects concerned. Several rows may refer to one medium,
 * so delete and move ask medium_shared before they remove or carry it.
 */
#include "storage/file_cmd.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/opener.hpp"
#include "platform/reveal.hpp"
#include "storage/file_name_unique.hpp"
#include "storage/file_storage_transfer.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/media_duration_cache.hpp"
#include "storage/queries.hpp"
#include "storage/removal.hpp"
#include "storage/transaction.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage::file_cmd {

namespace fs = std::filesystem;
using queries::first_row;

namespace {

// Shared by the id checks and the row lookups, so a malformed id and an unknown one give the same
// message.
constexpr const char* kFileNotFound = "文件不存在。";
constexpr const char* kDestProjectNotFound = "目标项目不存在。";

using DbStep = std::expected<void, std::string>;

// Drops the count of changed rows: a statement that matches no row is still a success.
DbStep step_of(const std::expected<std::int64_t, storage::SqliteError>& r) {
  if (!r) return std::unexpected(r.error().message);
  return {};
}

// Belongs inside the caller's transaction, so that the stamp and the change it reports are stored
// together or not at all.
DbStep touch_project(storage::Connection& conn, const std::string& project_id, std::int64_t now) {
  return step_of(conn.execute("UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2", now, project_id));
}

// Runs `steps` inside one deferred transaction; the first failure rolls it back.
template <class Fn>
DbStep in_transaction(storage::Connection& conn, Fn steps) {
  // The steps must use this same connection. A failed commit is returned like a failed step, so a
  // caller that has already changed the disk can undo its work on one error path.
  transaction::Transaction tx(conn);
  if (auto r = tx.begin(); !r) return std::unexpected(r.error().message);
  if (DbStep r = steps(); !r) return r;
  if (auto r = tx.commit(); !r) return std::unexpected(r.error().message);
  return {};
}

// True when another row's stored path leads to the same medium. A failed lookup counts
// as shared, so the medium is kept.
bool medium_shared(storage::Connection& conn, const DbState& state, const std::string& file_id,
                   const std::optional<std::string>& audio_path) {
  // With no path, or one that leads to no medium, there is nothing to share.
  if (!audio_path) return false;
  auto medium = media_base::dir::resolve_audio_path(state.app_data_root, *audio_path);
  if (!medium) return false;
  // The query only narrows the rows: it takes those with the same trimmed path or with the
  // medium's file name anywhere in theirs. For a medium named "1.wav" it also returns a row with
  // "11.wav"; the comparison of resolved paths below decides.
  auto stmt = conn.prepare(
      "SELECT audio_path FROM files WHERE id != ?1 AND audio_path IS NOT NULL "
      "AND (TRIM(audio_path) = ?2 OR instr(audio_path, ?3) > 0)");
  if (!stmt || !stmt->bind_all(file_id, utils::text::trim(*audio_path), medium->filename().native()))
    return true;
  for (;;) {
    auto row = stmt->step();
    if (!row) return true;
    if (!*row) return false;
    // Rows are compared by where they lead, not by their text, so two spellings of one location
    // count as shared. A row that leads nowhere is passed over.
    auto other = media_base::dir::resolve_audio_path(state.app_data_root, stmt->get_text(0));
    if (other && *other == *medium) return true;
  }
}

// Front-end ids that name folders must be canonical UUIDs; anything else names no row.
std::expected<void, std::string> check_placement_ids(const std::string& file_id, const std::string& dest_project_id) {
  // The project is checked first, so when both ids are malformed the caller hears about the
  // project.
  if (!utils::uuid::is_canonical(dest_project_id)) return std::unexpected(std::string(kDestProjectNotFound));
  if (!utils::uuid::is_canonical(file_id)) return std::unexpected(std::string(kFileNotFound));
  return {};
}

// Keeps a failed lookup apart from a missing project: the first passes on the database's message,
// the second gives the fixed one.
std::expected<void, std::string> require_dest_project(storage::Connection& conn, const std::string& dest_project_id) {
  auto exists = project_exists(conn, dest_project_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(std::string(kDestProjectNotFound));
  return {};
}

// One segment row without its file id and uid, which the copy gets anew. The fields are filled by
// position, so their order must follow the column list in read_segments_for_copy; optional fields
// keep NULL apart from an empty or zero value.
struct SegmentCopy {
  std::int64_t idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string text;
  std::optional<double> confidence;
  std::int64_t low_confidence = 0;
  std::optional<std::string> detail;
  std::optional<std::string> kind;
  std::optional<std::string> text_stage;
  std::optional<std::string> finalize_via;
  std::optional<std::string> annotation;
  std::int64_t frozen = 0;
};

// Reads all segments into memory, so the copy can insert them later without an open read on the
// same table. A file without segments gives an empty list, not an error.
std::expected<std::vector<SegmentCopy>, std::string> read_segments_for_copy(storage::Connection& conn,
                                                                            const std::string& file_id) {
  auto stmt = conn.prepare(
      "SELECT idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, text_stage, finalize_via, "
      "annotation, frozen FROM segments WHERE file_id = ?1 ORDER BY idx ASC");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(file_id); !b) return std::unexpected(b.error().message);
  std::vector<SegmentCopy> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return out;
    // Column numbers start at 0 and follow the SELECT: a column added in the middle shifts all the
    // later ones.
    out.push_back({stmt->get_int64(0), stmt->get_double(1), stmt->get_double(2), stmt->get_text(3),
                   stmt->get_optional_double(4), stmt->get_int64(5), stmt->get_optional_text(6),
                   stmt->get_optional_text(7), stmt->get_optional_text(8), stmt->get_optional_text(9),
                   stmt->get_optional_text(10), stmt->get_int64(11)});
  }
}

// What a copy takes over from the source row. The id and the time stamps are left out because the
// new row has its own; the project id is kept to stamp the source project.
struct CopySource {
  std::string project_id;
  std::string name;
  std::string file_type;
  std::optional<std::string> audio_path;
  std::optional<std::string> import_source_path;
  std::optional<std::string> import_content_sha256;
  std::optional<std::int64_t> import_source_size;
  std::optional<std::int64_t> import_source_modified_ms;
};

std::expected<CopySource, std::string> read_copy_source(storage::Connection& conn, const std::string& file_id) {
  // A failed query is reported as a missing file too.
  auto row = first_row(conn,
                       "SELECT project_id, name, file_type, audio_path, import_source_path, import_content_sha256, "
                       "import_source_size, import_source_modified_ms FROM files WHERE id = ?1",
                       file_id);
  if (!row) return std::unexpected(std::string(kFileNotFound));
  return CopySource{row->get_text(0),          row->get_text(1),          row->get_text(2),
                    row->get_optional_text(3), row->get_optional_text(4), row->get_optional_text(5),
                    row->get_optional_int64(6), row->get_optional_int64(7)};
}

// Writes the rows of a copy and must run inside a transaction, since a failure halfway leaves the
// rows already inserted to the rollback. The file row goes in before the segments that carry its
// id. The import fields are taken over unchanged, while created and updated both get the time of
// the copy.
DbStep insert_copy(storage::Connection& conn, const CopySource& src, const std::string& new_id,
                   const std::string& dest_project_id, const std::string& name,
                   const std::optional<std::string>& audio_path, const std::vector<SegmentCopy>& segments,
                   std::int64_t now) {
  DbStep r = step_of(conn.execute(
      "INSERT INTO files (id, project_id, name, file_type, audio_path, import_source_path, import_content_sha256, "
      "import_source_size, import_source_modified_ms, created_at_ms, updated_at_ms) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      new_id, dest_project_id, name, src.file_type, audio_path, src.import_source_path, src.import_content_sha256,
      src.import_source_size, src.import_source_modified_ms, now, now));
  if (!r) return r;
  // Prepared once and run again for each segment.
  auto insert = conn.prepare(
      "INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text, confidence, low_confidence, detail, kind, "
      "text_stage, finalize_via, annotation, frozen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
      "?14)");
  if (!insert) return std::unexpected(insert.error().message);
  for (const auto& s : segments) {
    // Each segment gets a fresh uid but keeps its idx, so the copy has the same order as the
    // source.
    auto b = insert->bind_all(new_id, utils::uuid::new_v4(), s.idx, s.start_sec, s.end_sec, s.text,
                              s.confidence, s.low_confidence, s.detail, s.kind, s.text_stage, s.finalize_via,
                              s.annotation, s.frozen);
    if (!b) return std::unexpected(b.error().message);
    auto stepped = insert->step();
    // The reset comes before the check, so the statement is not left in the middle of a run on the
    // error path either.
    insert->reset();
    if (!stepped) return std::unexpected(stepped.error().message);
  }
  // A copy within one project stamps it once; a copy across projects stamps both.
  if (r = touch_project(conn, dest_project_id, now); !r) return r;
  if (src.project_id != dest_project_id) return touch_project(conn, src.project_id, now);
  return {};
}

}  // namespace

void to_json(Json& j, const FilePlacementResult& v) {
  j = Json::object();
  j["fileId"] = v.file_id;
  j["finalName"] = v.final_name;
  j["renamed"] = v.renamed;
}

// False means the query ran and found no row; a failed query is an error instead.
std::expected<bool, std::string> project_exists(storage::Connection& conn, const std::string& project_id) {
  return file_name_unique::row_exists(conn, "SELECT 1 FROM projects WHERE id = ?1", {project_id});
}

std::expected<std::vector<types::FileSummary>, std::string> list_files(const DbState& state,
                                                                       const std::string& project_id) {
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return queries::list_file_summaries(**conn, project_id, &state);
}

// Loads the details and brings the stored duration into line with the medium. Without a path, a
// medium or a measured duration, the details are returned as they were read.
std::expected<types::FileDetail, std::string> load_file(const DbState& state, const std::string& file_id) {
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto detail = queries::file_detail_from_conn(**conn, file_id);
  if (!detail || !detail->audio_path) return detail;
  auto medium = media_base::dir::resolve_audio_path(state.app_data_root, *detail->audio_path);
  if (!medium) return detail;
  auto duration = media_duration_cache::medium_duration(**conn, file_id, *medium);
  // A row with no stored duration differs from a measured one, so it is filled in here. The
  // details are then read again, so they show what the row holds; a failed update does not fail
  // the load.
  if (!duration || detail->duration_sec == duration) return detail;
  (void)queries::update_file_duration_sec(**conn, file_id, *duration);
  return queries::file_detail_from_conn(**conn, file_id);
}

std::expected<void, std::string> rename_file(const DbState& state, const std::string& file_id,
                                             const std::string& name) {
  std::string trimmed = utils::text::trim(name);
  // Checked after trimming, so a name of nothing but spaces is refused as well.
  if (trimmed.empty()) return std::unexpected(std::string(file_name_unique::kEmptyName));
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto row = first_row(**conn, "SELECT project_id FROM files WHERE id = ?1", file_id);
  if (!row) return std::unexpected(std::string(kFileNotFound));
  std::string project_id = row->get_text(0);
  // The query names no project, so a name is taken if a file in any project has it. The file's own
  // row is left out, which lets it be saved again under its present name.
  auto taken =
      file_name_unique::row_exists(**conn, "SELECT 1 FROM files WHERE name = ?1 AND id != ?2", {trimmed, file_id});
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return std::unexpected(std::string("该名称已存在。"));
  // Read once, so the file and its project carry the same time.
  std::int64_t now = queries::now_ms();
  return in_transaction(**conn, [&]() -> DbStep {
    DbStep r = step_of(
        (*conn)->execute("UPDATE files SET name = ?1, updated_at_ms = ?2 WHERE id = ?3", trimmed, now, file_id));
    return r ? touch_project(**conn, project_id, now) : r;
  });
}

// The row goes first: if the transaction fails, the function returns before anything on disk is
// touched, and the file stays whole.
std::expected<void, std::string> delete_file_inner(const DbState& state, const std::string& file_id) {
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto row = first_row(**conn, "SELECT project_id, audio_path FROM files WHERE id = ?1", file_id);
  if (!row) return std::unexpected(row.error());
  // Taken before the delete, because the cleanup needs both values once the row is gone.
  std::string project_id = row->get_text(0);
  std::optional<std::string> audio_path = row->get_optional_text(1);
  std::int64_t now = queries::now_ms();
  if (auto r = in_transaction(**conn,
                              [&]() -> DbStep {
                                DbStep d = step_of((*conn)->execute("DELETE FROM files WHERE id = ?1", file_id));
                                return d ? touch_project(**conn, project_id, now) : d;
                              });
      !r)
    return r;
  // A medium another row still refers to (a copy sharing it) stays; the peaks go.
  if (medium_shared(**conn, state, file_id, audio_path)) audio_path.reset();
  removal::cleanup_deleted_file_storage(state, project_id, file_id, audio_path);
  return {};
}

// Everything that can be refused or read comes before the disk copy, so those failures leave
// nothing to clean up. Then the storage is copied, and the rows are written last, pointing at data
// that already exists.
std::expected<FilePlacementResult, std::string> copy_file_to_project(const DbState& state, const std::string& file_id,
                                                                     const std::string& dest_project_id) {
  if (auto r = check_placement_ids(file_id, dest_project_id); !r) return std::unexpected(r.error());
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = require_dest_project(**conn, dest_project_id); !r) return std::unexpected(r.error());
  auto src = read_copy_source(**conn, file_id);
  if (!src) return std::unexpected(src.error());
  // No id is passed, unlike in a move: the source row stays and keeps its name.
  auto final_name = file_name_unique::unique_file_name(**conn, src->name, std::nullopt);
  if (!final_name) return std::unexpected(final_name.error());
  // Made before the disk copy, which stores its data under this id.
  std::string new_id = utils::uuid::new_v4();
  auto segments = read_segments_for_copy(**conn, file_id);
  if (!segments) return std::unexpected(segments.error());

  auto copied = file_storage_transfer::copy_file_storage_between_projects(state, file_id, new_id, src->project_id,
                                                                          dest_project_id, src->audio_path);
  if (!copied) {
    // Clears what a broken copy may have left under the new id. No medium path is known at this
    // point, so none is passed.
    removal::cleanup_deleted_file_storage(state, dest_project_id, new_id, std::nullopt);
    return std::unexpected(copied.error());
  }
  // The inner optional holds a path only when the medium itself was copied. If it is empty and the
  // source has "a.wav", both rows store "a.wav", the case medium_shared looks for before a delete.
  std::optional<std::string> audio_path = *copied ? *copied : src->audio_path;
  std::int64_t now = queries::now_ms();
  if (auto r = in_transaction(**conn, [&] {
        return insert_copy(**conn, *src, new_id, dest_project_id, *final_name, audio_path, *segments, now);
      });
      !r) {
    // Only a medium this copy made is removed; a path shared with the source never is.
    removal::cleanup_deleted_file_storage(state, dest_project_id, new_id, *copied);
    return std::unexpected(r.error());
  }
  return FilePlacementResult{new_id, *final_name, *final_name != src->name};
}

// Moves the storage first and updates the row after it. The file keeps its id, so its segments
// need no change; only the project, the name and perhaps the path differ.
std::expected<FilePlacementResult, std::string> move_file_to_project(const DbState& state, const std::string& file_id,
                                                                     const std::string& dest_project_id) {
  if (auto r = check_placement_ids(file_id, dest_project_id); !r) return std::unexpected(r.error());
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = require_dest_project(**conn, dest_project_id); !r) return std::unexpected(r.error());
  auto row = first_row(**conn, "SELECT project_id, name, audio_path FROM files WHERE id = ?1", file_id);
  if (!row) return std::unexpected(std::string(kFileNotFound));
  std::string src_project_id = row->get_text(0);
  std::string name = row->get_text(1);
  std::optional<std::string> audio_path = row->get_optional_text(2);
  // Nothing to move: no name is changed and no time stamp is set.
  if (src_project_id == dest_project_id) return FilePlacementResult{file_id, name, false};
  // Passes the file's own id, since its row already holds the name.
  auto final_name = file_name_unique::unique_file_name(**conn, name, file_id);
  if (!final_name) return std::unexpected(final_name.error());

  // A medium another row also uses stays where it is.
  std::optional<std::string> carried = medium_shared(**conn, state, file_id, audio_path) ? std::nullopt : audio_path;
  // An empty carried path leaves the medium out of the move.
  auto moved = file_storage_transfer::relocate_file_storage_between_projects(state, file_id, src_project_id,
                                                                             dest_project_id, carried);
  if (!moved) return std::unexpected(moved.error());
  // When the move gives no new path, the row keeps the old one, so a shared medium stays reachable
  // from the new project.
  std::optional<std::string> stored = *moved ? *moved : audio_path;
  std::int64_t now = queries::now_ms();
  auto r = in_transaction(**conn, [&]() -> DbStep {
    DbStep u = step_of((*conn)->execute(
        "UPDATE files SET project_id = ?1, name = ?2, audio_path = ?3, updated_at_ms = ?4 WHERE id = ?5",
        dest_project_id, *final_name, stored, now, file_id));
    // Each step runs only if the one before it succeeded, and the last result decides between
    // commit and rollback.
    if (u) u = touch_project(**conn, src_project_id, now);
    return u ? touch_project(**conn, dest_project_id, now) : u;
  });
  if (!r) {
    // The same move with the projects swapped. It is given the path the first move returned, not
    // the old one, because that is where the medium now lies; with no such path there is no medium
    // to bring back. If this fails as well, the message joins both errors.
    auto back = file_storage_transfer::relocate_file_storage_between_projects(state, file_id, dest_project_id,
                                                                              src_project_id, *moved);
    if (!back) return std::unexpected(fmt::format("{}（且存储回滚失败: {}）", r.error(), back.error()));
    return std::unexpected(r.error());
  }
  return FilePlacementResult{file_id, *final_name, *final_name != name};
}

// Shows the medium itself when the row's path leads to one, else the project's audio folder. A
// path that leads to a place without a regular file is an error, not a reason to fall back to the
// folder.
std::expected<void, std::string> reveal_file_in_file_manager(const DbState& state, const std::string& file_id) {
  // Declared outside the block so that they outlive the connection, which is given back before the
  // file manager is called.
  std::string project_id;
  std::optional<std::string> audio_path;
  {
    auto conn = queries::open_db(state);
    if (!conn) return std::unexpected(conn.error());
    auto row = first_row(**conn, "SELECT project_id, audio_path FROM files WHERE id = ?1", file_id);
    if (!row) return std::unexpected(std::string(kFileNotFound));
    project_id = row->get_text(0);
    audio_path = row->get_optional_text(1);
  }
  if (audio_path && !audio_path->empty()) {
    if (auto medium = media_base::dir::resolve_audio_path(state.app_data_root, *audio_path)) {
      // A failed check counts as a missing file and does not throw.
      std::error_code ec;
      if (!fs::is_regular_file(*medium, ec))
        return std::unexpected(fmt::format("文件不存在: {}", media_base::dir::path_to_user_string(*medium)));
      return platform::reveal::reveal_in_file_manager(*medium);
    }
  }
  return platform::opener::reveal_path_in_file_manager(media_base::dir::audio_project_dir(state.app_data_root, project_id));
}

std::expected<void, std::string> reveal_project_in_file_manager(const DbState& state, const std::string& project_id) {
  constexpr const char* kProjectNotFound = "项目不存在。";
  // The id becomes part of a folder path below, so its form is checked before the database is
  // opened.
  if (!utils::uuid::is_canonical(project_id)) return std::unexpected(std::string(kProjectNotFound));
  {
    auto conn = queries::open_db(state);
    if (!conn) return std::unexpected(conn.error());
    // Without this, a well-formed id of no project would still be turned into a folder path and
    // handed to the file manager.
    auto exists = project_exists(**conn, project_id);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return std::unexpected(std::string(kProjectNotFound));
  }
  return platform::opener::reveal_path_in_file_manager(media_base::dir::audio_project_dir(state.app_data_root, project_id));
}

}  // namespace kerno::storage::file_cmd
