/*
 * Creates projects and adds files to them, from an audio file, a text file or nothing at all. An
 * import is reduced to a Target and a fresh file id, which go to import_audio or import_text; both
 * write their rows through store_new_file in one transaction and then read the project detail
 * back. Audio has its copy on disk before any row exists, so a failure up to that transaction also
 * has to clear files away. The functions that take an AppHandle run their inner counterpart on the
 * blocking pool, and the audio ones then open the asset scope for the stored medium.
 */
#include "library/project_create_cmd.hpp"

#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "audio/container_repair.hpp"
#include "base/blocking_task.hpp"
#include "base/command_error.hpp"
#include "storage/asset_scope.hpp"
#include "storage/file_name_unique.hpp"
#include "storage/import_provenance.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/queries.hpp"
#include "storage/source_text.hpp"
#include "storage/transaction.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::library::project_create_cmd {

namespace fs = std::filesystem;
using storage::import_provenance::ImportProvenance;
using storage::types::ProjectDetail;
using storage::types::SegmentDto;

namespace {

// Starts with a full stop because it is appended straight to a finished error message.
constexpr const char* kPermissionHint =
    "。权限不足（os error 13），请确认源文件可读、项目目录可写；若音频来自外部磁盘/受保护目录，请为应用授予文件访问权限。";

using DbStep = std::expected<void, storage::SqliteError>;

// Drops the integer that a successful execute returns, so that statements can be chained as one
// DbStep. The callers therefore do not learn how many rows a statement touched.
DbStep done(const std::expected<std::int64_t, storage::SqliteError>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// A directory, a missing path and a failed status query all give the same message, because
// is_regular_file returns false for each of them and the error code is not looked at.
std::expected<void, std::string> require_regular_source(const std::string& src_path) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(src_path), ec)) return std::unexpected(fmt::format("源文件不存在: {}", src_path));
  return {};
}

// Ids that name a folder must be canonical and name a stored project.
std::expected<void, std::string> require_existing_project(const DbState& state, const std::string& project_id) {
  // Built up front because a malformed id and an unknown id are answered with the same message.
  // The malformed one is turned away before the database is opened.
  std::string not_found = base::command_error::CommandError::project_not_found_by_id(project_id).message();
  if (!utils::uuid::is_canonical(project_id)) return std::unexpected(not_found);
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto exists = storage::file_name_unique::row_exists(**conn, "SELECT 1 FROM projects WHERE id = ?1", {project_id});
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(not_found);
  return {};
}

DbStep insert_project(storage::Connection& conn, const std::string& id, const std::string& name, std::int64_t now) {
  return done(conn.execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4)",
                           id, name, now, now));
}

DbStep touch_project(storage::Connection& conn, const std::string& id, std::int64_t now) {
  return done(conn.execute("UPDATE projects SET updated_at_ms = ?1 WHERE id = ?2", now, id));
}

// The row of one file, ready to insert. The name must already be unique, since insert_file writes
// it as it is.
struct NewFile {
  std::string id;
  std::string project_id;
  std::string name;
  // Not owned: the callers pass string literals, "text" or "paired".
  const char* file_type;
  // The form returned by persist_audio_storage_path, which can differ from the path used to open
  // the file. Empty for text files.
  std::optional<std::string> audio_path;
  // Empty for a file that was made without a source.
  std::optional<ImportProvenance> provenance;
  std::int64_t now;
};

DbStep insert_file(storage::Connection& conn, const NewFile& f) {
  // A null pointer turns all four import columns into NULL together, so a row has either the whole
  // provenance or none of it.
  const ImportProvenance* p = f.provenance ? &*f.provenance : nullptr;
  return done(conn.execute(
      "INSERT INTO files (id, project_id, name, file_type, audio_path, import_source_path, import_content_sha256, "
      "import_source_size, import_source_modified_ms, created_at_ms, updated_at_ms) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      f.id, f.project_id, f.name, f.file_type, f.audio_path, p ? storage::Value(p->source_path) : storage::Value(nullptr),
      p ? storage::Value(p->content_sha256) : storage::Value(nullptr),
      p ? storage::Value(static_cast<std::int64_t>(p->source_size)) : storage::Value(nullptr),
      p ? storage::Value(p->source_modified_ms) : storage::Value(nullptr), f.now, f.now));
}

// Where an import goes: a new project (its name set) or an existing one.
struct Target {
  // Also names the project's media folder in import_audio.
  std::string project_id;
  // Its presence decides three things: whether the project row is inserted, whether the change
  // time of an existing project is updated, and how much import_audio deletes after a failure.
  std::optional<std::string> new_project_name;
  std::string file_name;  // before it is made unique
};

// In one transaction: the project when it is new, the file with its segments, and the
// existing project's change time.
std::expected<void, std::string> store_new_file(storage::Connection& conn, const Target& target, const NewFile& file,
                                                const std::vector<SegmentDto>& segments) {
  storage::transaction::Transaction tx(conn);
  DbStep r = tx.begin();
  // The project row comes before the file row that refers to it. A failed step stays in r, which
  // skips the later steps until the check below reports it.
  if (r && target.new_project_name) r = insert_project(conn, target.project_id, *target.new_project_name, file.now);
  if (r) r = insert_file(conn, file);
  if (!r) return std::unexpected(r.error().message);
  // Stands outside the chain because its error is already a string, not a SqliteError. The list
  // may be empty, as it is for audio and for empty text files.
  if (auto inserted = storage::queries::insert_segments(conn, file.id, segments); !inserted) return inserted;
  // A new project needs no update, since insert_project has just written the same time. r is known
  // to hold success here, so overwriting it loses no error.
  if (!target.new_project_name) r = touch_project(conn, target.project_id, file.now);
  if (r) r = tx.commit();
  if (!r) return std::unexpected(r.error().message);
  return {};
}

// Only the segments and the provenance of the source are stored, and no copy is made. That is why
// each failure can return directly, with no files to clear away. The source is read in full before
// the database is opened.
std::expected<TextImport, std::string> import_text(const DbState& state, const Target& target,
                                                   const std::string& file_id, const std::string& src_path) {
  if (auto r = require_regular_source(src_path); !r) return std::unexpected(r.error());
  auto segments = storage::source_text::read_source_segments(src_path);
  if (!segments) return std::unexpected(segments.error());
  auto provenance = storage::import_provenance::import_provenance_for_src(src_path);
  if (!provenance) return std::unexpected(provenance.error());
  std::int64_t now = storage::queries::now_ms();
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto name = storage::file_name_unique::unique_file_name(**conn, target.file_name, std::nullopt);
  if (!name) return std::unexpected(name.error());
  NewFile file{file_id, target.project_id, *name, "text", std::nullopt, std::move(*provenance), now};
  if (auto stored = store_new_file(**conn, target, file, *segments); !stored)
    return std::unexpected(stored.error());
  // Read after the commit on the same connection, so the detail contains the new file.
  auto detail = storage::queries::project_detail_inner(**conn, target.project_id, nullptr);
  if (!detail) return std::unexpected(detail.error());
  return TextImport{std::move(*detail), file_id};
}

// The order matters: copy, normalise, insert the rows, then probe the duration. Failures between
// the copy and the insert go through discard; once the rows are committed, the files must stay.
std::expected<AudioImport, std::string> import_audio(const DbState& state, const Target& target,
                                                     const std::string& file_id, const std::string& src_path) {
  std::string ext = storage::import_provenance::import_file_extension(src_path).value_or("dat");
  auto base = storage::media_base::dir::resolve_media_base(state.app_data_root);
  if (!base) return std::unexpected(base.error());
  fs::path dir = storage::media_base::dir::audio_project_dir(*base, target.project_id);
  std::error_code ec;
  // An existing folder is not an error, so the same call serves new and existing projects.
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());

  // Named after the file id, not the source, so importing the same source twice gives two separate
  // copies.
  fs::path copy = dir / fmt::format("{}.{}", file_id, ext);
  // Stays empty until normalisation succeeds. discard captures it by reference and so sees the
  // value it has at the time of the failure.
  std::optional<fs::path> recorded;
  // A new project's folder goes as a whole; in an existing one only this medium's files.
  auto discard = [&](std::string message) {
    // The id of a new project was generated for this import, so its folder holds nothing else. In
    // an existing project, remove_all would take the media of the other files too. An error from
    // remove_all is ignored so that the caller gets the original message.
    if (target.new_project_name) fs::remove_all(dir, ec);
    else audio::container_repair::cleanup_normalize_artifacts(copy, recorded);
    return std::unexpected(std::move(message));
  };

  if (auto r = copy_audio_with_context(src_path, copy); !r) return discard(r.error());
  auto normalized = audio::container_repair::normalize_project_audio_in_place(copy, &state);
  if (!normalized) return discard(normalized.error());
  // The result carries its own path, and from here on that path is used in place of copy.
  recorded = normalized->path;
  auto stored_path = storage::media_base::dir::persist_audio_storage_path(*base, *recorded);
  if (!stored_path) return discard(stored_path.error());
  // Taken from the source, not from the copy, which normalisation may have changed. The stored
  // hash and size thus describe the file that was imported.
  auto provenance = storage::import_provenance::import_provenance_for_src(src_path);
  if (!provenance) return discard(provenance.error());
  std::int64_t now = storage::queries::now_ms();
  {
    // The enclosing block ends this connection's lifetime before the duration step, which works
    // from the state and not from a connection.
    auto conn = storage::queries::open_db(state);
    if (!conn) return discard(conn.error());
    auto name = storage::file_name_unique::unique_file_name(**conn, target.file_name, std::nullopt);
    if (!name) return discard(name.error());
    NewFile file{file_id, target.project_id, *name, "paired", *stored_path, std::move(*provenance), now};
    // The last failure that may discard the files. After it, a committed row refers to the medium.
    if (auto stored = store_new_file(**conn, target, file, {}); !stored) return discard(stored.error());
  }
  // Runs before the detail is read, so the detail reflects what this step has stored. Its outcome
  // does not decide whether the import succeeds.
  storage::queries::persist_probed_file_duration(state, file_id, *recorded);
  auto conn = storage::queries::open_db(state);
  // Returns without discard, because deleting the medium now would leave the stored row pointing
  // at nothing.
  if (!conn) return std::unexpected(conn.error());
  auto detail = storage::queries::project_detail_inner(**conn, target.project_id, nullptr);
  if (!detail) return std::unexpected(detail.error());
  return AudioImport{std::move(*detail), *recorded};
}

// Two results are nested here: the outer one tells whether the task ran, the inner one is fn's
// own. Only an outer failure gets the prefix, as in "导入音频失败: <error>"; an error from fn passes
// through unchanged. The callers' lambdas capture their parameters by reference, so this relies on
// the task having ended when run_blocking_task returns.
template <class Result, class Fn>
std::expected<Result, std::string> on_blocking_pool(base::AppHandle& app, std::string_view failure_prefix, Fn fn) {
  auto ran = base::blocking_task::run_blocking_task(app, std::move(fn));
  if (!ran) return std::unexpected(fmt::format("{}: {}", failure_prefix, ran.error()));
  return std::move(*ran);
}

std::expected<ProjectDetail, std::string> finish_audio_import(base::AppHandle& app,
                                                              std::expected<AudioImport, std::string> imported) {
  if (!imported) return std::unexpected(imported.error());
  // Reached only after a successful import, and given the path of the stored medium, not that of
  // the source.
  storage::asset_scope::allow_project_media_file(app, imported->recorded_path);
  return std::move(imported->detail);
}

constexpr const char* kAudioTaskFailed = "导入音频失败";
constexpr const char* kTextTaskFailed = "导入文本失败";

}  // namespace

// The project name is stored as given, without the unique_file_name step that file names go
// through. A single insert needs no explicit transaction.
std::expected<ProjectDetail, std::string> create_empty_project(const DbState& state, const std::string& name) {
  std::string id = utils::uuid::new_v4();
  std::int64_t now = storage::queries::now_ms();
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  if (auto r = insert_project(**conn, id, name, now); !r) return std::unexpected(r.error().message);
  return storage::queries::project_detail_inner(**conn, id, nullptr);
}

std::expected<void, std::string> copy_audio_with_context(const fs::path& src, const fs::path& dest) {
  std::error_code ec;
  // Without copy options, copy_file fails when the destination exists, so a medium already stored
  // is never overwritten.
  fs::copy_file(src, dest, ec);
  if (!ec) return {};
  std::string message = fmt::format("导入音频失败: {} (source: {}, dest: {})", ec.message(), src.string(), dest.string());
  // Comparing with the portable errc value matches the platform's own permission error without
  // testing its number.
  if (ec == std::errc::permission_denied) message += kPermissionHint;
  return std::unexpected(std::move(message));
}

std::expected<AudioImport, std::string> project_create_from_audio_inner(const DbState& state, const std::string& name,
                                                                        const std::string& src_path) {
  // Checked before import_audio creates the project folder, so a missing source leaves no empty
  // folder behind.
  if (auto r = require_regular_source(src_path); !r) return std::unexpected(r.error());
  // The given name becomes the project's name, while the file's name is derived from the source
  // path.
  Target target{utils::uuid::new_v4(), name, storage::import_provenance::import_file_display_name(src_path, false)};
  return import_audio(state, target, utils::uuid::new_v4(), src_path);
}

std::expected<AudioImport, std::string> import_audio_to_project_inner(const DbState& state,
                                                                      const std::string& project_id,
                                                                      const std::string& name,
                                                                      const std::string& src_path) {
  if (auto r = require_regular_source(src_path); !r) return std::unexpected(r.error());
  // import_audio uses the id as a folder name without checking it again, so this has to come
  // first.
  if (auto r = require_existing_project(state, project_id); !r) return std::unexpected(r.error());
  // Here the given name is the file's name, because the project already has one.
  return import_audio(state, Target{project_id, std::nullopt, name}, utils::uuid::new_v4(), src_path);
}

std::expected<ProjectDetail, std::string> create_project_from_text_inner(const DbState& state, const std::string& name,
                                                                         const std::string& src_path) {
  std::string project_id = utils::uuid::new_v4();
  // No source check is needed at this point, since import_text begins with one.
  Target target{project_id, name, storage::import_provenance::import_file_display_name(src_path, true)};
  auto imported = import_text(state, target, utils::uuid::new_v4(), src_path);
  if (!imported) return std::unexpected(imported.error());
  return std::move(imported->detail);
}

std::expected<TextImport, std::string> import_text_to_project_inner(const DbState& state,
                                                                    const std::string& project_id,
                                                                    const std::string& name,
                                                                    const std::string& src_path) {
  return import_text(state, Target{project_id, std::nullopt, name}, utils::uuid::new_v4(), src_path);
}

std::expected<ProjectDetail, std::string> create_empty_text_file(const DbState& state, const std::string& project_id,
                                                                 const std::string& name) {
  std::string file_id = utils::uuid::new_v4();
  std::int64_t now = storage::queries::now_ms();
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto unique = storage::file_name_unique::unique_file_name(**conn, name, std::nullopt);
  if (!unique) return std::unexpected(unique.error());
  // With no source there is neither an audio path nor a provenance. The file starts without
  // segments, and store_new_file still updates the project's change time.
  NewFile file{file_id, project_id, *unique, "text", std::nullopt, std::nullopt, now};
  if (auto stored = store_new_file(**conn, Target{project_id, std::nullopt, name}, file, {}); !stored)
    return std::unexpected(stored.error());
  return storage::queries::project_detail_inner(**conn, project_id, nullptr);
}

std::expected<ProjectDetail, std::string> project_create_from_audio(base::AppHandle& app, const DbState& state,
                                                                    const std::string& name,
                                                                    const std::string& src_path) {
  auto imported = on_blocking_pool<AudioImport>(
      app, kAudioTaskFailed, [&] { return project_create_from_audio_inner(state, name, src_path); });
  return finish_audio_import(app, std::move(imported));
}

std::expected<ProjectDetail, std::string> import_audio_to_project(base::AppHandle& app, const DbState& state,
                                                                  const std::string& project_id,
                                                                  const std::string& name,
                                                                  const std::string& src_path) {
  auto imported = on_blocking_pool<AudioImport>(
      app, kAudioTaskFailed, [&] { return import_audio_to_project_inner(state, project_id, name, src_path); });
  return finish_audio_import(app, std::move(imported));
}

std::expected<ProjectDetail, std::string> create_project_from_text(base::AppHandle& app, const DbState& state,
                                                                   const std::string& name,
                                                                   const std::string& src_path) {
  // No asset scope step follows, because a text import puts no media file on disk.
  return on_blocking_pool<ProjectDetail>(app, kTextTaskFailed,
                                         [&] { return create_project_from_text_inner(state, name, src_path); });
}

std::expected<ProjectDetail, std::string> import_text_to_project(base::AppHandle& app, const DbState& state,
                                                                 const std::string& project_id,
                                                                 const std::string& name,
                                                                 const std::string& src_path) {
  auto imported = on_blocking_pool<TextImport>(
      app, kTextTaskFailed, [&] { return import_text_to_project_inner(state, project_id, name, src_path); });
  if (!imported) return std::unexpected(imported.error());
  // The file id that comes with the import is dropped, as this command answers with the detail
  // alone.
  return std::move(imported->detail);
}

}  // namespace kerno::library::project_create_cmd
