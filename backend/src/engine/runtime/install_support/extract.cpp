/*
 * Unpacks a zip archive into a folder in one pass that checks and writes entry by entry. For each
 * entry the loop tests the cancel flag and the entry limit, adds the declared size to a running
 * total and turns the stored name into a path under the target, and only then creates folders or
 * writes content. Permission bits come last, once the file is closed. The first failure ends the
 * pass, so a caller must treat the target as incomplete after an error.
 */
#include "engine/runtime/install_support/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "utils/whole_file.hpp"
#include "utils/zip_library.hpp"

namespace kerno::engine::runtime::install_support::extract {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kAllowedModeBits = 0755;
constexpr std::uint32_t kDosDirectory = 0x10;
constexpr std::uint32_t kDosReadOnly = 0x01;

// The zip format's "made by" system for MS-DOS (and FAT file systems).
constexpr std::uint8_t kHostDos = 0;

namespace library = utils::zip::library;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Streams one entry's content into `out`; the zip reader checks the CRC at the end.
std::expected<void, std::string> copy_entry(library::EntryStream& entry, const fs::path& out) {
  // O_TRUNC lets a later entry with the same path replace the earlier content. The 0666, less the
  // umask, is what a file keeps when its entry gives no usable mode.
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("create_file_failed: {}", std::strerror(errno)));
  std::vector<char> buffer(64 * 1024);
  std::expected<void, std::string> result;
  for (;;) {
    auto n = entry.read(buffer);
    if (!n) {
      result = std::unexpected(fmt::format("extract_file_failed: {}", n.error().text));
      break;
    }
    if (*n == 0) break;
    if (auto written = utils::whole_file::write_all(fd, {buffer.data(), *n}); !written) {
      result = std::unexpected(fmt::format("extract_file_failed: {}", written.error()));
      break;
    }
  }
  // A close error counts only if the copy went well, so the first failure is the one reported.
  if (::close(fd) != 0 && result) result = std::unexpected(fmt::format("extract_file_failed: {}", std::strerror(errno)));
  return result;
}

}  // namespace

std::optional<fs::path> enclosed_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::size_t at = 0;
  // A drive prefix ("C:") and a leading root are dropped at depth 0.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    at = 2;
  std::vector<std::string_view> parts;
  // `<=` admits one last round at the end of the name, where the part is empty and gets skipped;
  // "a/" therefore gives just "a".
  while (at <= name.size()) {
    std::size_t end = at;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(at, end - at);
    if (part == "..") {
      // Stepping back is judged at each part, not on the final result: "a/../b" gives "b", while
      // "a/../../b" fails at the second "..".
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  // A name with no real parts, such as "/" or ".", yields an empty path rather than none.
  fs::path out;
  for (auto part : parts) out /= fs::path(std::string(part));
  return out;
}

std::optional<unsigned> extracted_file_mode(std::uint8_t host_system, std::uint32_t external_attributes) {
  if (external_attributes == 0) return std::nullopt;
  // The upper half holds a Unix mode and wins whatever the host system. The mask also drops the
  // file type bits: 0100777 becomes 0755.
  if (const unsigned upper = external_attributes >> 16; upper != 0) return upper & kAllowedModeBits;
  if (host_system != kHostDos) return std::nullopt;
  // A plain DOS file ends as 0664 & 0755 = 0644, a read-only one as 0444, a directory as 0755.
  unsigned mode = (external_attributes & kDosDirectory) ? 0775 : 0664;
  if (external_attributes & kDosReadOnly) mode &= 0555;
  return mode & kAllowedModeBits;
}

std::expected<void, std::string> extract_zip(const fs::path& archive, const fs::path& target,
                                             const std::atomic<bool>* cancel, ExtractLimits limits) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return std::unexpected(fmt::format("create_extract_dir_failed: {}", ec.message()));

  const auto& table = library::table();
  if (!table.api) return std::unexpected(fmt::format("open_zip_failed: {}", table.unavailable_text));
  auto zip = table.api->open(archive);
  if (!zip) return std::unexpected(fmt::format("open_zip_failed: {}", zip.error()));
  const std::int64_t count = (*zip)->entry_count();
  // Must come before the cast to unsigned below, which would turn a negative count into a huge
  // one.
  if (count < 0) return std::unexpected(std::string("open_zip_failed: the archive's entries cannot be counted"));

  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(count); ++i) {
    if (cancel && cancel->load(std::memory_order_acquire)) return std::unexpected(std::string("cancelled"));
    // An archive of exactly max_entries passes, since the loop ends before `i` gets there.
    if (i == limits.max_entries) return std::unexpected(std::string("local_runtime_extract_too_many_entries"));
    auto st = (*zip)->stat(i);
    if (!st) return std::unexpected(fmt::format("read_zip_entry_failed: {}", st.error()));
    // The sum sticks at the maximum instead of wrapping, so huge declared sizes cannot bring the
    // total back under the limit.
    total = st->size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                         : total + st->size;
    if (total > limits.max_total_bytes) return std::unexpected(std::string("local_runtime_extract_size_limit_exceeded"));
    const std::string_view raw_name = st->name;
    auto relative = enclosed_name(raw_name);
    if (!relative) return std::unexpected(std::string("zip_path_traversal"));
    const fs::path out = target / *relative;

    // Tested on the raw name because enclosed_name has already dropped the trailing separator.
    if (!raw_name.empty() && is_separator(raw_name.back())) {
      fs::create_directories(out, ec);
      if (ec) return std::unexpected(fmt::format("create_dir_failed: {}", ec.message()));
      continue;
    }
    // An archive need not list a file's parent folders as entries of their own.
    fs::create_directories(out.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("create_dir_failed: {}", ec.message()));
    auto entry = (*zip)->open_entry(i);
    if (!entry) return std::unexpected(fmt::format("read_zip_entry_failed: {}", entry.error()));
    if (auto copied = copy_entry(**entry, out); !copied) return copied;
    // Set after writing, so a read-only mode such as 0444 cannot block the open in copy_entry.
    if (st->attributes)
      if (auto mode = extracted_file_mode(st->attributes->host_system, st->attributes->external)) ::chmod(out.c_str(), *mode);
  }
  return {};
}

}  // namespace kerno::engine::runtime::install_support::extract
