#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include "db/pool.hpp"
#include "db_state.hpp"

namespace kerno::project::utils {

// One pooled connection for one operation; goes back to the pool when dropped.
std::expected<db::PooledConnection, std::string> open_db(const DbState& state);

// The current instant in Unix milliseconds.
std::int64_t now_ms();

}  // namespace kerno::project::utils
