#include "exchange/overwrite_set_aside.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "storage/file_cmd.hpp"
#include "storage/file_name_unique.hpp"
#include "storage/queries.hpp"
#include "storage/transaction.hpp"
#include "utils/json_input.hpp"
#include "utils/test_seams.hpp"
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
  Json entries = Json::array();
  for (const auto& [id, name] : hidden) entries.push_back(Json{{"id", id}, {"name", name}});
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text());
  std::expected<void, std::string> written;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) written = std::unexpected(errno_text());
  if (written) written = utils::whole_file::write_all(fd, entries.dump());
  if (written && ::fsync(fd) != 0) written = std::unexpected(errno_text());
  if (!written) {
    ::close(fd);
    fs::remove(path, ec);
    return std::unexpected(written.error());
  }
  return fd;
}

Hidden read_record(const fs::path& path) {
  Hidden hidden;
  auto text = utils::whole_file::read_utf8_file(path);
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

// Tests hold an import between its end and its settling (test seam): the program creates the
// file this names and waits while it is there.
void hold_for_tests() {
  const char* marker = utils::test_seams::env("KERNO_TEST_HOLD_OVERWRITE_SETTLE");
  if (!marker || !*marker) return;
  (void)utils::whole_file::replace_file(marker, "held");
  std::error_code ec;
  while (fs::exists(marker, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// One set-aside file: deleted when the import took its name over, named back otherwise.
// `only_stand_in` leaves alone a file that no longer carries its stand-in name; false then.
bool settle_one(const DbState& state, const std::string& id, const std::string& name, bool imported,
                bool only_stand_in) {
  bool replaced = false;
  {
    auto conn = storage::queries::open_db(state);
    if (!conn) {
      log_failure(state, conn.error(), id);
      return false;
    }
    if (only_stand_in) {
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
  return true;
}

}  // namespace

std::string stand_in_name(const std::string& name, const std::string& id) { return fmt::format("{} ~{}", name, id); }

std::expected<void, CommandError> SetAside::hide(const std::vector<std::string>& file_ids) {
  if (file_ids.empty()) return {};
  auto conn = storage::queries::open_db(state_);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  storage::transaction::Transaction tx(**conn);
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
  record_ = record;
  record_fd_ = *fd;
  for (const auto& [id, name] : hidden) {
    auto r = (*conn)->execute("UPDATE files SET name = ?1 WHERE id = ?2", stand_in_name(name, id), id);
    if (!r) return std::unexpected(CommandError::import_project_bundle(r.error().message));
  }
  if (auto r = tx.commit(); !r) return std::unexpected(CommandError::db(r.error().message));
  hidden_ = std::move(hidden);
  return {};
}

void SetAside::settle(bool imported) {
  if (!hidden_.empty()) hold_for_tests();
  for (const auto& [id, name] : hidden_) settle_one(state_, id, name, imported, false);
  hidden_.clear();
  if (record_fd_ >= 0) {
    std::error_code ec;
    fs::remove(record_, ec);
    ::close(record_fd_);
    record_fd_ = -1;
  }
}

std::size_t settle_recorded_set_asides(const DbState& state) {
  std::vector<fs::path> records;
  std::error_code ec;
  for (fs::directory_iterator it(records_dir(state), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".json") records.push_back(it->path());
  std::size_t settled = 0;
  for (const fs::path& record : records) {
    int fd = ::open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A locked record belongs to an import that still runs in another process.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // A name the import took means its file arrived; the others get their names back.
      for (const auto& [id, name] : read_record(record))
        if (settle_one(state, id, name, true, true)) ++settled;
      fs::remove(record, ec);
    }
    ::close(fd);
  }
  return settled;
}

}  // namespace kerno::exchange::overwrite_set_aside
