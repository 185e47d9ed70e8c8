/*
 * Hands out pooled connections and reads the wall clock, which can step back when the system time
 * is changed.
 */
#include "project/utils.hpp"

#include <chrono>

namespace kerno::project::utils {

std::expected<db::PooledConnection, std::string> open_db(const DbState& state) { return state.pool->get(); }

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kerno::project::utils
