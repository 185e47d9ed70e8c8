#pragma once
#include <expected>
#include <string>

#include "app/app_handle.hpp"
#include "db_state.hpp"

namespace kerno::project {

// Resolves the data root, creates or upgrades the database and builds the pool.
std::expected<DbState, std::string> setup_db(app::AppHandle& app);

}  // namespace kerno::project
