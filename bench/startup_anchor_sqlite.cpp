// Anchor of `kerno --invoke app_version`: a plain C++ program that links only SQLite (and the
// C++ runtime). It opens the database file it is given read-write as the program does (busy
// wait, write-ahead log, foreign keys), reads the schema version and the table count, closes
// it and prints the program's version as JSON.
#include <sqlite3.h>

#include <iostream>
#include <string>

namespace {

int read_int(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int value = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    value = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: startup_anchor_sqlite DATABASE\n";
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::cerr << sqlite3_errmsg(db) << "\n";
    return 1;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);
  const int version = read_int(db, "PRAGMA user_version");
  const int tables = read_int(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
  sqlite3_close(db);
  if (version < 0 || tables <= 0) return 1;
  std::cout << "\"" << KERNO_VERSION << "\"" << std::endl;
  return 0;
}
