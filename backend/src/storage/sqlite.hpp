/*
 * Gives access to SQLite through two move-only owners that report failures as std::expected
 * values. Arguments pass through to_value into one Value variant, bind_all numbers them, and step
 * drives the statement. Use execute for a parameterised statement whose rows do not matter,
 * prepare for reading rows, and exec for plain SQL text. Column indexes start at 0, unlike
 * parameter indexes.
 */
#pragma once
// Thin RAII wrapper over SQLite: connections, prepared statements with positional
// parameters, and errors carrying SQLite's own message text.
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kerno::storage {

struct SqliteError {
  int code = SQLITE_ERROR;
  std::string message;
};

// NULL, INTEGER, REAL or TEXT.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// Owns a prepared statement but only borrows the connection handle, which it needs for error
// messages. The cycle is bind, step, read columns, then reset before binding again.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds positional parameter `index` (1-based).
  std::expected<void, SqliteError> bind(int index, const Value& value);
  // Arguments fill parameters 1, 2, 3 in the order given. The first failure is kept and later
  // arguments are skipped, so when the second fails the third is never bound.
  template <class... A>
  std::expected<void, SqliteError> bind_all(const A&... args) {
    int i = 0;
    std::expected<void, SqliteError> r;
    ((r = r ? bind(++i, to_value(args)) : r), ...);
    return r;
  }

  // True while a row is available.
  std::expected<bool, SqliteError> step();
  void reset();

  bool is_null(int col) const;
  std::int64_t get_int64(int col) const;
  double get_double(int col) const;
  std::string get_text(int col) const;
  std::optional<std::string> get_optional_text(int col) const;
  std::optional<std::int64_t> get_optional_int64(int col) const;
  std::optional<double> get_optional_double(int col) const;

  static Value to_value(std::nullptr_t) { return nullptr; }
  static Value to_value(bool b) { return std::int64_t(b ? 1 : 0); }
  template <class I>
    requires std::is_integral_v<I>
  static Value to_value(I i) { return static_cast<std::int64_t>(i); }
  static Value to_value(double d) { return d; }
  static Value to_value(std::string_view s) { return std::string(s); }
  static Value to_value(const std::string& s) { return s; }
  // Without this overload a string literal would convert to bool ahead of the string types and be
  // bound as 1.
  static Value to_value(const char* s) { return std::string(s); }
  static Value to_value(const Value& v) { return v; }
  // An empty optional becomes SQL NULL; a filled one goes through the overload for its own type.
  template <class T>
  static Value to_value(const std::optional<T>& o) {
    return o ? to_value(*o) : Value(nullptr);
  }

 private:
  SqliteError error() const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Owns the database handle. Statements hold the same raw pointer, so moving the Connection leaves
// them working.
class Connection {
 public:
  // Read-write, create if missing, URI names allowed, no per-connection mutex.
  static std::expected<Connection, SqliteError> open(const std::filesystem::path& path);
  // Read-only; a missing file is an error, never created.
  static std::expected<Connection, SqliteError> open_read_only(const std::filesystem::path& path);

  Connection() = default;
  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  std::expected<void, SqliteError> exec(std::string_view sql);
  std::expected<Statement, SqliteError> prepare(std::string_view sql);

  // Runs a statement with parameters to completion; returns the number of changed rows.
  template <class... A>
  std::expected<std::int64_t, SqliteError> execute(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error());
    // Rows are discarded, but stepping must go on to the end, because a statement that returns
    // rows is not complete until step gives false.
    for (;;) {
      auto r = stmt->step();
      if (!r) return std::unexpected(r.error());
      if (!*r) break;
    }
    return changes();
  }

  std::int64_t last_insert_rowid() const;
  // Counts the rows of the latest finished INSERT, UPDATE or DELETE; other statements leave the
  // number as it was.
  std::int64_t changes() const;
  sqlite3* raw() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  static std::expected<Connection, SqliteError> open_with(const std::filesystem::path& path, int flags);
  sqlite3* db_ = nullptr;
};

SqliteError last_error(sqlite3* db, int code);

}  // namespace kerno::storage
