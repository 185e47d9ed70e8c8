/*
 * Holds a transaction open on a borrowed connection from a successful begin to a successful
 * commit, and otherwise undoes it in the destructor.
 */
#pragma once
// A transaction on one connection that rolls back when left without a commit.
#include <sqlite3.h>

#include <expected>
#include <string_view>

#include "storage/sqlite.hpp"

namespace kerno::storage::transaction {

class Transaction {
 public:
  explicit Transaction(storage::Connection& conn) : conn_(conn) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    // SQLite may already have rolled back by itself after some errors; ROLLBACK would then have
    // nothing to end.
    if (open_ && !sqlite3_get_autocommit(conn_.raw())) (void)conn_.exec("ROLLBACK");
  }

  std::expected<void, storage::SqliteError> begin(std::string_view statement = "BEGIN DEFERRED") {
    auto r = conn_.exec(statement);
    open_ = r.has_value();
    return r;
  }
  std::expected<void, storage::SqliteError> commit() {
    auto r = conn_.exec("COMMIT");
    // A failed COMMIT can leave the transaction open, for example when the database is busy, so
    // the destructor still has to roll back.
    if (r) open_ = false;
    return r;
  }

 private:
  storage::Connection& conn_;
  bool open_ = false;
};

}  // namespace kerno::storage::transaction
