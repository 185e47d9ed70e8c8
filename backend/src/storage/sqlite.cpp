/*
 * Carries the wrapper's calls to the SQLite C API and turns failing result codes into SqliteError
 * values. A Connection opens the handle and prepares statements on it; a Statement is then bound,
 * stepped until no row is left, and read column by column between steps. Each object owns at most
 * one raw handle, which a move hands over and the destructor releases.
 */
#include "storage/sqlite.hpp"

namespace kerno::storage {

// The message belongs to the handle's latest call, so this must run right after the failure.
// Without a handle only the code can be translated.
SqliteError last_error(sqlite3* db, int code) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return SqliteError{code, msg ? msg : sqlite3_errstr(code)};
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

SqliteError Statement::error() const { return last_error(db_, sqlite3_errcode(db_)); }

// SQLite copies the text (SQLITE_TRANSIENT), so the value may be a temporary, as it is in
// bind_all.
std::expected<void, SqliteError> Statement::bind(int index, const Value& value) {
  int rc = std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(stmt_, index);
        else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(stmt_, index, v);
        else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(stmt_, index, v);
        else return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      },
      value);
  if (rc != SQLITE_OK) return std::unexpected(error());
  return {};
}

std::expected<bool, SqliteError> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(last_error(db_, rc));
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // Resetting alone keeps the old bindings; clearing them makes a parameter that is not bound
  // again read as NULL.
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t Statement::get_int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Statement::get_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::get_text(int col) const {
  // The text must be fetched before its byte count, because the fetch may convert the column and
  // change its length.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Statement::get_optional_text(int col) const {
  // NULL has to be caught first, since get_text would turn it into an empty string and the numeric
  // getters into 0.
  if (is_null(col)) return std::nullopt;
  return get_text(col);
}

std::optional<std::int64_t> Statement::get_optional_int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_int64(col);
}

std::optional<double> Statement::get_optional_double(int col) const {
  if (is_null(col)) return std::nullopt;
  return get_double(col);
}

std::expected<Connection, SqliteError> Connection::open_with(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle to close, and its message has to be copied before
    // that.
    SqliteError err = last_error(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(err);
  }
  // Keeps codes to the primary ones, so a unique violation arrives as 19 (SQLITE_CONSTRAINT), not
  // 2067.
  sqlite3_extended_result_codes(db, 0);
  return Connection(db);
}

std::expected<Connection, SqliteError> Connection::open(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

std::expected<Connection, SqliteError> Connection::open_read_only(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  // close_v2 postpones the real close while statements on this handle are alive, so those may be
  // finalized later.
  if (db_) sqlite3_close_v2(db_);
}

std::expected<void, SqliteError> Connection::exec(std::string_view sql) {
  // sqlite3_exec wants a NUL-terminated string, which a view does not promise. It runs several
  // statements in turn and stops at the first failure.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    SqliteError err{rc, msg ? msg : sqlite3_errstr(rc)};
    sqlite3_free(msg);
    return std::unexpected(err);
  }
  return {};
}

std::expected<Statement, SqliteError> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in the text is compiled; use exec for a script.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(db_, rc));
  return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

}  // namespace kerno::storage
