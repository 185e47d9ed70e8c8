#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "db/pool.hpp"

namespace kerno::db::pool {

// Per-connection settings: foreign keys on, write-ahead logging, 5 s busy time-out.
std::expected<void, SqliteError> configure_pooled_connection(Connection& conn);

// Creates or upgrades the database at `db_path` and builds the pool over it.
std::expected<std::shared_ptr<Pool>, std::string> bootstrap_db_at(const std::filesystem::path& db_path,
                                                                  PoolSettings settings = {});

}  // namespace kerno::db::pool
