#pragma once
// A transaction on one connection that rolls back when left without a commit.
#include <sqlite3.h>

#include <expected>
#include <string_view>

#include "db/sqlite.hpp"

namespace kerno::project::db_transaction {

class Transaction {
 public:
  explicit Transaction(db::Connection& conn) : conn_(conn) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_ && !sqlite3_get_autocommit(conn_.raw())) (void)conn_.exec("ROLLBACK");
  }

  std::expected<void, db::SqliteError> begin(std::string_view statement = "BEGIN DEFERRED") {
    auto r = conn_.exec(statement);
    open_ = r.has_value();
    return r;
  }
  std::expected<void, db::SqliteError> commit() {
    auto r = conn_.exec("COMMIT");
    if (r) open_ = false;
    return r;
  }

 private:
  db::Connection& conn_;
  bool open_ = false;
};

}  // namespace kerno::project::db_transaction
