/*
 * Wraps reading and writing of complete files so that failures come back as error texts or as no
 * value. read_utf8_file builds on read_file, and replace_file on write_all; in replace_file the
 * first failure is kept while closing and clean-up still run.
 */
#include "utils/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "utils/limited_read.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::utils::whole_file {

namespace {

// Reads errno, so it must run before another call can change it.
std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

std::expected<void, std::string> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  auto content = utils::limited_read::read_file_within(path, std::numeric_limits<std::uint64_t>::max());
  if (!content) return std::unexpected(content.error().text);
  return std::move(*content);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  // Valid text comes through the conversion unchanged, so a difference means the bytes were not
  // UTF-8.
  if (!text || utils::text::to_valid_utf8(*text) != *text) return std::nullopt;
  return std::move(*text);
}

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view content,
                                              mode_t mode) {
  std::filesystem::path tmp = target;
  tmp += fmt::format(".{}.tmp", utils::uuid::new_v4());
  // O_EXCL makes the open fail if the name is already taken, so no other file is written into.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(errno_text());
  auto written = write_all(fd, content);
  // The data is flushed before the rename, or a crash could leave the target's name on incomplete
  // content.
  if (written && ::fsync(fd) != 0) written = std::unexpected(errno_text());
  if (::close(fd) != 0 && written) written = std::unexpected(errno_text());
  if (written && std::rename(tmp.c_str(), target.c_str()) != 0) written = std::unexpected(errno_text());
  if (!written) ::unlink(tmp.c_str());
  return written;
}

}  // namespace utils::whole_file
