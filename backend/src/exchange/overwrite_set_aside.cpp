/*
 * Takes library files' names out of the way of an overwrite import and later decides the fate of
 * each old file. Hiding reads the current names, writes them to a locked JSON record and then
 * renames the rows, all inside one database transaction. Settling walks the same id and name
 * pairs, from memory after a normal import or from the records left on disk, and hands each pair
 * to one shared routine. The record has to exist before the renames commit and has to go after the
 * rows are settled. Its lock, held through an open descriptor, tells a running import from one
 * that ended.
 */
#include "exchange/overwrite_set_aside.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "storage/file_cmd.hpp"
#include "storage/file_name_unique.hpp"
#include "storage/queries.hpp"
#include "storage/transaction.hpp"
#include "utils/json_input.hpp"
#include "utils/limited_read.hpp"
#include "utils/test_hold.hpp"
#include "utils/uuid.hpp"
#include "utils/whole_file.hpp"

namespace kerno::exchange::overwrite_set_aside {

namespace fs = std::filesystem;
using base::command_error::CommandError;

namespace {

using Hidden = std::vector<std::pair<std::string, std::string>>;

fs::path records_dir(const DbState& state) { return state.app_data_root / "pending-overwrites"; }

void log_failure(const DbState& state, const std::string& what, const std::string& id) {
  base::desktop_log::append_desktop_log_line(state.app_data_root,
                                            fmt::format("WARN bundle_overwrite_settle file_id={} error={}", id, what));
}

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

// Creates the record, locked, and writes the files into it; the open, locked descriptor.
std::expected<int, std::string> write_record(const fs::path& path, const Hidden& hidden) {
  // The record is an array such as [{"id":"7","name":"a.pdf"}]; read_record looks for these same
  // two keys.
  Json entries = Json::array();
  for (const auto& [id, name] : hidden) entries.push_back(Json{{"id", id}, {"name", name}});
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  // Never written through a folder that is a link.
  int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return std::unexpected(errno_text());
  // O_EXCL makes an existing file of that name an error instead of reusing it, and opening
  // relative to `folder` keeps to the directory just checked.
  int fd = ::openat(folder, path.filename().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Saved at once, because the close below may overwrite errno.
  const int open_errno = errno;
  ::close(folder);
  if (fd < 0) return std::unexpected(std::error_code(open_errno, std::generic_category()).message());
  // Each step below runs only while the earlier ones succeeded, so the first error is the one
  // reported.
  std::expected<void, std::string> written;
  // The lock belongs to this open descriptor and lasts until it is closed, which is why the
  // descriptor is returned instead of closed here.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) written = std::unexpected(errno_text());
  if (written) written = utils::whole_file::write_all(fd, entries.dump());
  // The contents are flushed before the caller renames any row.
  if (written && ::fsync(fd) != 0) written = std::unexpected(errno_text());
  if (!written) {
    ::close(fd);
    fs::remove(path, ec);
    return std::unexpected(written.error());
  }
  return fd;
}

// Records hold a few names each; a larger one is not the program's.
constexpr std::uint64_t kRecordLimit = 1 << 20;

void log_records(const DbState& state, const std::string& what) {
  base::desktop_log::append_desktop_log_line(state.app_data_root, fmt::format("WARN bundle_overwrite_records {}", what));
}

// The names of the records in the open folder `folder`.
std::vector<std::string> record_names(int folder) {
  std::vector<std::string> names;
  // closedir also closes the descriptor given to fdopendir, so a duplicate is used and the caller
  // can go on opening and unlinking through `folder`.
  int listing = ::dup(folder);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return names;
  }
  // Names are collected first, so the caller deletes records after the listing has ended.
  while (const dirent* entry = ::readdir(dir))
    if (fs::path(entry->d_name).extension() == ".json") names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

Hidden read_record(utils::limited_read::PickedFile& record) {
  // Unreadable text or JSON that is not an array gives an empty list; a malformed entry is skipped
  // without losing the others.
  Hidden hidden;
  auto text = record.read_within(kRecordLimit);
  if (!text) return hidden;
  auto entries = utils::json_input::parse(*text);
  if (!entries || !entries->is_array()) return hidden;
  for (const auto& entry : *entries) {
    if (!entry.is_object() || !entry.contains("id") || !entry.contains("name") || !entry["id"].is_string() ||
        !entry["name"].is_string())
      continue;
    hidden.emplace_back(entry["id"].get<std::string>(), entry["name"].get<std::string>());
  }
  return hidden;
}

// One set-aside file: deleted when the import took its name over, named back otherwise.
// `only_stand_in` leaves alone a file that no longer carries its stand-in name; false then.
bool settle_one(const DbState& state, const std::string& id, const std::string& name, bool imported,
                bool only_stand_in) {
  bool replaced = false;
  {
    // The connection lives in this block and is released before delete_file_inner, which works
    // from the state.
    auto conn = storage::queries::open_db(state);
    if (!conn) {
      log_failure(state, conn.error(), id);
      return false;
    }
    if (only_stand_in) {
      // A record can exist although its renames were not committed. Then id 7 still reads "a.pdf"
      // instead of "a.pdf ~7", and the row is left as it is.
      auto current = storage::queries::first_row(**conn, "SELECT name FROM files WHERE id = ?1", id);
      if (!current || current->get_text(0) != stand_in_name(name, id)) return false;
    }
    if (imported) {
      auto taken = storage::file_name_unique::row_exists(**conn, "SELECT 1 FROM files WHERE name = ?1", {name});
      replaced = taken && *taken;
    }
    if (!replaced && !(*conn)->execute("UPDATE files SET name = ?1 WHERE id = ?2", name, id))
      log_failure(state, "restoring the name failed", id);
  }
  if (replaced) {
    if (auto r = storage::file_cmd::delete_file_inner(state, id); !r) log_failure(state, r.error(), id);
  }
  // True means the file's case was handled, even if the rename or deletion failed and was logged.
  return true;
}

}  // namespace

// "a.pdf" with id "7" becomes "a.pdf ~7". Records from an earlier run are matched against this
// format, so changing it makes their files look already settled.
std::string stand_in_name(const std::string& name, const std::string& id) { return fmt::format("{} ~{}", name, id); }

std::expected<void, CommandError> SetAside::hide(const std::vector<std::string>& file_ids) {
  if (file_ids.empty()) return {};
  auto conn = storage::queries::open_db(state_);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  storage::transaction::Transaction tx(**conn);
  // SQLite takes the write lock at once here, so no other connection can change the names between
  // reading and renaming them.
  if (auto r = tx.begin("BEGIN IMMEDIATE"); !r) return std::unexpected(CommandError::db(r.error().message));
  Hidden hidden;
  for (const auto& id : file_ids) {
    auto row = storage::queries::first_row(**conn, "SELECT name FROM files WHERE id = ?1", id);
    if (!row) return std::unexpected(CommandError::import_project_bundle(row.error()));
    hidden.emplace_back(id, row->get_text(0));
  }
  const fs::path record = records_dir(state_) / (utils::uuid::new_v4() + ".json");
  auto fd = write_record(record, hidden);
  if (!fd) return std::unexpected(CommandError::import_project_bundle(fd.error()));
  // Stored before the updates: if one of them or the commit fails, hidden_ stays empty but settle
  // still removes the record and closes the descriptor.
  record_ = record;
  record_fd_ = *fd;
  for (const auto& [id, name] : hidden) {
    auto r = (*conn)->execute("UPDATE files SET name = ?1 WHERE id = ?2", stand_in_name(name, id), id);
    if (!r) return std::unexpected(CommandError::import_project_bundle(r.error().message));
  }
  if (auto r = tx.commit(); !r) return std::unexpected(CommandError::db(r.error().message));
  // Filled after the commit, so settle touches rows only when their renames took effect.
  hidden_ = std::move(hidden);
  return {};
}

// A second call finds no entries and no descriptor, so the destructor's settle(false) changes
// nothing after an earlier settle(true).
void SetAside::settle(bool imported) {
  // Tests hold an import between its end and its settling.
  if (!hidden_.empty()) utils::test_hold::hold_while_marked("KERNO_TEST_HOLD_OVERWRITE_SETTLE");
  for (const auto& [id, name] : hidden_) settle_one(state_, id, name, imported, false);
  hidden_.clear();
  if (record_fd_ >= 0) {
    std::error_code ec;
    // Removed while the lock is still held, so another process cannot lock this record by its path
    // in between.
    fs::remove(record_, ec);
    ::close(record_fd_);
    record_fd_ = -1;
  }
}

RecordedSetAsides settle_recorded_set_asides(const DbState& state) {
  RecordedSetAsides result;
  // A folder put there as a link is not the program's: nothing is read or deleted through it.
  int folder = ::open(records_dir(state).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    // A missing folder just means that nothing was recorded, so it is not logged.
    if (errno != ENOENT) log_records(state, fmt::format("folder refused: {}", errno_text()));
    return result;
  }
  for (const std::string& name : record_names(folder)) {
    auto record = utils::limited_read::PickedFile::open(name, kRecordLimit, folder);
    if (!record) {
      log_records(state, fmt::format("record skipped: {}",
                                     record.error().too_large ? "too large" : "not a regular file or unreadable"));
      continue;
    }
    // A locked record belongs to an import that still runs in another process.
    const bool ours = ::flock(record->descriptor(), LOCK_EX | LOCK_NB) == 0;
    // Read even when the lock was refused, since the ids in a running import's record are reported
    // to the caller.
    const Hidden hidden = read_record(*record);
    if (!ours) {
      for (const auto& entry : hidden) result.held_ids.push_back(entry.first);
      continue;
    }
    // A name the import took means its file arrived; the others get their names back.
    for (const auto& [id, file_name] : hidden)
      if (settle_one(state, id, file_name, true, true)) ++result.settled;
    ::unlinkat(folder, name.c_str(), 0);
  }
  ::close(folder);
  return result;
}

}  // namespace kerno::exchange::overwrite_set_aside
