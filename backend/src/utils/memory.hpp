#pragma once
// Keeps the process's heap small across bursts of work on many threads: few allocator
// arenas, and free memory handed back to the system after large jobs.
#include <cstddef>

namespace kerno::utils::memory {

// Caps the allocator's arenas (once per process); call before the thread pools start.
void bound_allocator_arenas();

// Returns the heap's free pages to the system.
void release_free_memory();

// Threads for a pool: twice the machine's cores, kept within `least` and `most`.
std::size_t pool_threads(std::size_t least, std::size_t most);

}  // namespace utils::memory
