#pragma once
// What one import may bring into a file, whatever its source: a transcript or text file, a
// project bundle.
#include <cstddef>

namespace kerno::storage::import_limits {

inline constexpr std::size_t kMaxImportedSegments = 100000;
// The text of one imported segment, in bytes.
inline constexpr std::size_t kMaxSegmentTextBytes = 1u << 20;

}  // namespace kerno::storage::import_limits
