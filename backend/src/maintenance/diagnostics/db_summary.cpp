#include "maintenance/diagnostics/db_summary.hpp"

#include <sqlite3.h>

#include <vector>

#include <fmt/format.h>

#include "maintenance/diagnostics/db_sanitize.hpp"

namespace kerno::maintenance::diagnostics::db_summary {

namespace fs = std::filesystem;

namespace {

// Tabs and line breaks would split the TSV row.
std::string one_tsv_value(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace

std::expected<storage::Connection, storage::SqliteError> open_for_reading(const fs::path& db_path) {
  auto conn = storage::Connection::open_read_only(db_path);
  if (conn) sqlite3_busy_timeout(conn->raw(), kBusyTimeoutMs);
  return conn;
}

std::string scalar_count(storage::Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return "error:" + stmt.error().message;
  auto row = stmt->step();
  if (!row) return "error:" + row.error().message;
  if (!*row) return "error:query returned no rows";
  return std::to_string(stmt->get_int64(0));
}

std::string count_peak_dat_files(const fs::path& app_data_root) {
  const fs::path root = app_data_root / "projects";
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return "0";
  std::vector<fs::path> folders{root};
  std::uint64_t count = 0;
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto status = it->symlink_status(ec);
      if (ec) continue;
      if (fs::is_directory(status)) {
        folders.push_back(it->path());
      } else if (!fs::is_symlink(status) && it->path().extension() == ".dat") {
        if (++count >= kPeakFileLimit) return fmt::format(">={}", kPeakFileLimit);
      }
    }
  }
  return std::to_string(count);
}

std::string format_project_summary(const fs::path& db_path, const fs::path& app_data_root) {
  auto conn = open_for_reading(db_path);
  if (!conn)
    return fmt::format("db_open: error:{}\npeak_dat_files: {}\n", conn.error().message,
                       count_peak_dat_files(app_data_root));
  std::string out = "db_open: ok\n";
  out += fmt::format("schema_user_version: {}\n", scalar_count(*conn, "PRAGMA user_version"));
  out += fmt::format("projects: {}\n", scalar_count(*conn, "SELECT COUNT(*) FROM projects"));
  out += fmt::format("files: {}\n", scalar_count(*conn, "SELECT COUNT(*) FROM files"));
  out += fmt::format("segments: {}\n", scalar_count(*conn, "SELECT COUNT(*) FROM segments"));
  out += fmt::format("edit_log_rows: {}\n", scalar_count(*conn, "SELECT COUNT(*) FROM edit_log"));
  out += fmt::format("peak_dat_files: {}\n", count_peak_dat_files(app_data_root));
  return out;
}

std::expected<std::string, std::string> recent_edit_log_tsv(storage::Connection& conn) {
  auto stmt = conn.prepare("SELECT id, project_id, at_ms, kind, detail FROM edit_log ORDER BY id DESC LIMIT ?1");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(kEditLogRows); !b) return std::unexpected(b.error().message);
  std::string out = "id\tproject_id\tat_ms\tkind\tdetail\n";
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    const std::string detail = db_sanitize::redact_edit_log_detail_cell(stmt->get_text(4));
    out += fmt::format("{}\t{}\t{}\t{}\t{}\n", stmt->get_int64(0), stmt->get_text(1), stmt->get_int64(2),
                       stmt->get_text(3), one_tsv_value(detail));
  }
  return out;
}

}  // namespace kerno::maintenance::diagnostics::db_summary
