#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "storage/pool.hpp"

namespace kerno::storage::bootstrap {

// How long a statement waits for another writer before it fails with "database is locked".
// Saves of one file queue before they take a connection, so they never wait on each other here.
inline constexpr std::chrono::milliseconds kWriterBusyWait{5'000};

// Per-connection settings: foreign keys on, write-ahead logging, the writer busy wait.
std::expected<void, SqliteError> configure_pooled_connection(Connection& conn);

// Creates or upgrades the database at `db_path` and builds the pool over it.
std::expected<std::shared_ptr<Pool>, std::string> bootstrap_db_at(const std::filesystem::path& db_path,
                                                                  PoolSettings settings = {});

}  // namespace kerno::storage::bootstrap
