/*
 * Measures free space on a volume and estimates what an install needs, with arithmetic that cannot
 * wrap around.
 */
#include "engine/runtime/install_support/disk_space.hpp"

#include <sys/statvfs.h>

#include <limits>

namespace kerno::engine::runtime::install_support::disk_space {

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t kInstallHeadroom = 512ull * 1024 * 1024;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
}  // namespace

// Steps up one level only: if the parent is missing too, statvfs fails and the result is none.
std::optional<std::uint64_t> disk_free_bytes(const fs::path& path) {
  fs::path probe = path;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (!path.has_parent_path() || path.parent_path() == path) return std::nullopt;
    probe = path.parent_path();
  }
  struct statvfs st {};
  if (::statvfs(probe.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

// A 100 MiB archive needs 300 + 512 = 812 MiB; both steps test against kMax before computing.
std::uint64_t required_disk_bytes(std::uint64_t archive_size) {
  const std::uint64_t tripled = archive_size > kMax / 3 ? kMax : archive_size * 3;
  return tripled > kMax - kInstallHeadroom ? kMax : tripled + kInstallHeadroom;
}

}  // namespace kerno::engine::runtime::install_support::disk_space
