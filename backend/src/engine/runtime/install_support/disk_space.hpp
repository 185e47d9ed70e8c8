#pragma once
// Free space for the runtime installer: what the volume holding a path offers this user,
// and how much an install of a given archive size needs.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kerno::engine::runtime::install_support::disk_space {

// Bytes available to this user on the volume holding `path` (its parent folder when the
// path does not exist yet); none when that cannot be told.
std::optional<std::uint64_t> disk_free_bytes(const std::filesystem::path& path);

// Three times the archive size plus 512 MiB, saturating at the largest 64-bit value.
std::uint64_t required_disk_bytes(std::uint64_t archive_size);

}  // namespace kerno::engine::runtime::install_support::disk_space
