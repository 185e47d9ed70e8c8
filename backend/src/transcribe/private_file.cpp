/*
 * Writes the content to a new temporary file beside the target, flushes and closes it, then
 * renames it over the target, so a reader opening the target finds the old content or the new, not
 * a part. The first error is the one returned, and it keeps the rename from happening.
 */
#include "transcribe/private_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "utils/uuid.hpp"

namespace kerno::transcribe::private_file {

namespace {

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

std::expected<void, std::string> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    // write may take fewer bytes than asked, so the loop goes on with the rest; a call interrupted
    // by a signal is repeated.
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  // Flushed before the rename, as otherwise a crash could leave the target's name on content that
  // had not reached the disk.
  if (::fsync(fd) != 0) return std::unexpected(errno_text());
  return {};
}

}  // namespace

std::expected<void, std::string> replace_private_file(const std::filesystem::path& target,
                                                      std::string_view content) {
  std::filesystem::path tmp = target;
  tmp += fmt::format(".{}.tmp", utils::uuid::new_v4());
  // O_EXCL makes the open fail if the name already exists, so no existing file is written into.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text());
  auto written = write_all(fd, content);
  // close runs after a failed write too, so the descriptor is not leaked. Error texts are taken
  // before unlink, which may change errno.
  if (::close(fd) != 0 && written) written = std::unexpected(errno_text());
  if (written && std::rename(tmp.c_str(), target.c_str()) != 0) written = std::unexpected(errno_text());
  if (!written) ::unlink(tmp.c_str());
  return written;
}

}  // namespace kerno::transcribe::private_file
