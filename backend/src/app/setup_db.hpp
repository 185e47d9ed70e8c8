#pragma once
#include <expected>
#include <string>

#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::app {

// Resolves the data root, creates or upgrades the database and builds the pool.
std::expected<DbState, std::string> setup_db(base::AppHandle& app);

}  // namespace kerno::app
