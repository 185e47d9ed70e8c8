#pragma once
// The managed database state: the application data root, the database file and the
// shared connection pool. Immutable once built; copies share the pool.
#include <filesystem>
#include <memory>

#include "storage/pool.hpp"

namespace kerno {

struct DbState {
  std::filesystem::path app_data_root;
  std::filesystem::path db_path;
  std::shared_ptr<storage::Pool> pool;
};

}  // namespace kerno
