#include "maintenance/diagnostics/db_sanitize.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "storage/text_index.hpp"
#include "utils/log_redact.hpp"
#include "utils/uuid.hpp"

namespace kerno::maintenance::diagnostics::db_sanitize {

namespace fs = std::filesystem;

namespace {

constexpr auto kBusyWait = std::chrono::seconds(5);

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A column whose values are replaced when the table has it: by "{prefix}" and the first eight
// characters of the row id when `id_prefix` is set, else by the marker, always or only where
// the value is not blank.
struct ColumnRedaction {
  const char* table;
  const char* column;
  const char* id_prefix = nullptr;
  bool blank_too = false;
};

// Texts, names, metadata and paths the user wrote or chose; counts, ids, times and states stay.
constexpr std::array kColumnRedactions = {
    ColumnRedaction{"segments", "text", nullptr, true},
    ColumnRedaction{"segments", "detail"},
    ColumnRedaction{"segments", "annotation"},
    ColumnRedaction{"projects", "name", "project-"},
    ColumnRedaction{"projects", "narrator"},
    ColumnRedaction{"projects", "recorded_at"},
    ColumnRedaction{"projects", "location"},
    ColumnRedaction{"projects", "subject"},
    ColumnRedaction{"projects", "transcriber"},
    ColumnRedaction{"files", "name", "file-"},
    ColumnRedaction{"files", "audio_path"},
    ColumnRedaction{"files", "import_source_path"},
    ColumnRedaction{"media_durations", "medium_path"},
    ColumnRedaction{"edit_log", "detail"},
};

// The JSON keys of a snapshot's segments that carry the user's words.
constexpr std::array<std::string_view, 3> kSnapshotTextKeys = {"detail", "text", "annotation"};

std::string error_text(const storage::SqliteError& e) { return e.message; }

std::expected<bool, std::string> has_column(storage::Connection& conn, const char* table, const char* column) {
  auto stmt = conn.prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  if (!stmt) return std::unexpected(error_text(stmt.error()));
  if (auto b = stmt->bind_all(table, column); !b) return std::unexpected(error_text(b.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(error_text(row.error()));
  return *row;
}

// A failed question counts as "absent", so a damaged schema table never stops the copy.
bool table_exists(storage::Connection& conn, std::string_view table) {
  auto stmt = conn.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
  if (!stmt || !stmt->bind_all(table)) return false;
  auto row = stmt->step();
  return row && *row;
}

std::expected<void, std::string> run(storage::Connection& conn, std::string_view sql) {
  if (auto r = conn.exec(sql); !r) return std::unexpected(error_text(r.error()));
  return {};
}

std::expected<void, std::string> redact_columns(storage::Connection& conn) {
  for (const auto& c : kColumnRedactions) {
    auto present = has_column(conn, c.table, c.column);
    if (!present) return std::unexpected(present.error());
    if (!*present) continue;
    // Table, column and prefix come from the fixed list above.
    std::expected<std::int64_t, storage::SqliteError> changed;
    if (c.id_prefix)
      changed = conn.execute(fmt::format("UPDATE {} SET {} = '{}' || substr(id, 1, 8)", c.table, c.column, c.id_prefix));
    else if (c.blank_too)
      changed = conn.execute(fmt::format("UPDATE {} SET {} = ?1", c.table, c.column), kRedacted);
    else
      changed = conn.execute(
          fmt::format("UPDATE {0} SET {1} = ?1 WHERE {1} IS NOT NULL AND trim({1}) != ''", c.table, c.column), kRedacted);
    if (!changed) return std::unexpected(error_text(changed.error()));
  }
  return {};
}

// Rewrites `column` of every row to `prefix` and the row id. A first pass through a random
// prefix keeps the unique rules of the table whatever the stored texts are.
std::expected<void, std::string> replace_by_row_id(storage::Connection& conn, std::string_view table,
                                                   std::initializer_list<std::pair<const char*, const char*>> columns) {
  const std::string scratch = utils::uuid::new_v4() + "-";
  for (const std::string_view pass_prefix : {std::string_view(scratch), std::string_view()}) {
    std::string sets;
    for (const auto& [column, prefix] : columns) {
      if (!sets.empty()) sets += ", ";
      sets += fmt::format("{} = ?1 || '{}' || id", column, prefix);
    }
    auto changed = conn.execute(fmt::format("UPDATE {} SET {}", table, sets), pass_prefix);
    if (!changed) return std::unexpected(error_text(changed.error()));
  }
  return {};
}

// Drops the segment text index before the texts change (its segments would keep trigrams of
// the old texts) and builds it again from the redacted texts afterwards.
struct TextIndex {
  bool present = false;
};

std::expected<TextIndex, std::string> drop_text_index(storage::Connection& conn) {
  TextIndex index{table_exists(conn, storage::text_index::kTable)};
  if (auto r = run(conn, storage::text_index::kDropSql); !r) return std::unexpected(r.error());
  return index;
}

std::expected<void, std::string> rebuild_text_index(storage::Connection& conn, const TextIndex& index) {
  if (!index.present) return {};
  if (auto r = run(conn, storage::text_index::kCreateSql); !r) return r;
  return run(conn, storage::text_index::kFillSql);
}

std::expected<void, std::string> redact_all(storage::Connection& conn) {
  auto index = drop_text_index(conn);
  if (!index) return std::unexpected(index.error());
  if (auto r = redact_columns(conn); !r) return r;
  if (auto r = redact_edit_log_snapshots(conn); !r) return r;
  if (auto r = redact_correction_memory(conn); !r) return r;
  if (auto r = redact_glossary_terms(conn); !r) return r;
  return rebuild_text_index(conn, *index);
}

void remove_copy(const fs::path& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(path.string() + suffix), ec);
}

// The whole live database, its write-ahead log included, into the empty database `dest`.
std::expected<void, std::string> backup_into(const fs::path& db_path, storage::Connection& dest) {
  auto source = storage::Connection::open_read_only(db_path);
  if (!source) return std::unexpected(error_text(source.error()));
  sqlite3_busy_timeout(source->raw(), static_cast<int>(std::chrono::milliseconds(kBusyWait).count()));
  sqlite3_backup* backup = sqlite3_backup_init(dest.raw(), "main", source->raw(), "main");
  if (!backup) return std::unexpected(error_text(storage::last_error(dest.raw(), sqlite3_errcode(dest.raw()))));
  const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(backup, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A failed step leaves its code and message on the destination connection.
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE)
    return std::unexpected(std::string(finished != SQLITE_OK ? sqlite3_errmsg(dest.raw()) : sqlite3_errstr(rc)));
  return {};
}

std::expected<void, std::string> sanitize_copy(const fs::path& db_path, const fs::path& copy) {
  // Created owner-only before SQLite opens it, so the copy is never readable by others.
  int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(fmt::format("copy db for sanitize: {}", std::strerror(errno)));
  ::close(fd);
  auto conn = storage::Connection::open(copy);
  if (!conn) return std::unexpected(error_text(conn.error()));
  if (auto r = backup_into(db_path, *conn); !r) return std::unexpected(fmt::format("copy db for sanitize: {}", r.error()));
  // No journal or temporary file on disk may hold the old texts; wiped pages stay wiped.
  for (const char* pragma : {"PRAGMA journal_mode = MEMORY", "PRAGMA temp_store = MEMORY",
                             "PRAGMA secure_delete = ON", "PRAGMA foreign_keys = ON"}) {
    if (auto r = run(*conn, pragma); !r) return r;
  }
  sqlite3_busy_timeout(conn->raw(), static_cast<int>(std::chrono::milliseconds(kBusyWait).count()));
  if (auto r = run(*conn, "BEGIN IMMEDIATE"); !r) return r;
  if (auto r = redact_all(*conn); !r) {
    (void)conn->exec("ROLLBACK");
    return r;
  }
  if (auto r = run(*conn, "COMMIT"); !r) return r;
  return run(*conn, "VACUUM");
}

}  // namespace

std::expected<fs::path, std::string> copy_sanitized_diagnostic_db(const fs::path& db_path) {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) return std::unexpected(fmt::format("copy db for sanitize: {}", ec.message()));
  const fs::path copy = temp / fmt::format("kerno-diagnostic-sanitized-{}.sqlite3", utils::uuid::new_v4());
  auto done = sanitize_copy(db_path, copy);
  if (!done) {
    remove_copy(copy);
    return std::unexpected(done.error());
  }
  return copy;
}

std::expected<void, std::string> redact_edit_log_snapshots(storage::Connection& conn) {
  if (!table_exists(conn, "edit_log_snapshots")) return {};
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto stmt = conn.prepare("SELECT edit_log_id, segments_json FROM edit_log_snapshots");
    if (!stmt) return std::unexpected(error_text(stmt.error()));
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(error_text(row.error()));
      if (!*row) break;
      rows.emplace_back(stmt->get_int64(0), stmt->get_text(1));
    }
  }
  auto update = conn.prepare("UPDATE edit_log_snapshots SET segments_json = ?1 WHERE edit_log_id = ?2");
  if (!update) return std::unexpected(error_text(update.error()));
  for (auto& [id, json] : rows) {
    for (auto key : kSnapshotTextKeys) json = redact_json_string_field(json, key);
    update->reset();
    if (auto b = update->bind_all(json, id); !b) return std::unexpected(error_text(b.error()));
    if (auto r = update->step(); !r) return std::unexpected(error_text(r.error()));
  }
  return {};
}

std::expected<void, std::string> redact_correction_memory(storage::Connection& conn) {
  if (!table_exists(conn, "correction_memory")) return {};
  return replace_by_row_id(conn, "correction_memory", {{"before_text", "before-"}, {"after_text", "after-"}});
}

std::expected<void, std::string> redact_glossary_terms(storage::Connection& conn) {
  if (!table_exists(conn, "glossary_terms")) return {};
  if (auto r = replace_by_row_id(conn, "glossary_terms", {{"term", "term-"}}); !r) return r;
  for (const char* column : {"note", "aliases", "domain"}) {
    auto present = has_column(conn, "glossary_terms", column);
    if (!present) return std::unexpected(present.error());
    if (!*present) continue;
    auto changed = conn.execute(fmt::format("UPDATE glossary_terms SET {} = ''", column));
    if (!changed) return std::unexpected(error_text(changed.error()));
  }
  return {};
}

std::string redact_json_string_field(std::string_view text, std::string_view key) {
  std::string out(text);
  const std::string needle = fmt::format("\"{}\"", key);
  const std::string replacement = fmt::format(" \"{}\"", kRedacted);
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = out.find(needle, from);
    if (at == std::string::npos) break;
    from = at + needle.size();
    const std::size_t colon = out.find(':', from);
    if (colon == std::string::npos) break;
    std::size_t i = colon + 1;
    while (i < out.size() && is_json_space(out[i])) ++i;
    if (i >= out.size() || out[i] != '"') continue;
    std::optional<std::size_t> closing;
    for (std::size_t j = i + 1; j < out.size(); ++j) {
      if (out[j] == '\\') {
        ++j;
      } else if (out[j] == '"') {
        closing = j;
        break;
      }
    }
    if (!closing) continue;
    out.replace(colon + 1, *closing - colon, replacement);
  }
  return out;
}

std::string redact_diagnostic_log_tail(std::string_view text) {
  std::string out = utils::log_redact::redact_secrets_for_log(text);
  out = redact_json_string_field(out, "detail");
  return redact_json_string_field(out, "text");
}

std::string redact_edit_log_detail_cell(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return std::string(text);
  if (text[first] == '{' || text[first] == '[') return redact_diagnostic_log_tail(text);
  return utils::log_redact::redact_secrets_for_log(text);
}

}  // namespace kerno::maintenance::diagnostics::db_sanitize
