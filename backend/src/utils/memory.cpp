#include "utils/memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace kerno::utils::memory {

namespace {
// Enough for the few threads that allocate at once; glibc's default is eight per core.
constexpr int kArenas = 4;
}  // namespace

void bound_allocator_arenas() {
  static std::once_flag once;
  std::call_once(once, [] { mallopt(M_ARENA_MAX, kArenas); });
}

void release_free_memory() { malloc_trim(0); }

std::size_t pool_threads(std::size_t least, std::size_t most) {
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(2 * cores, least, most);
}

}  // namespace utils::memory
