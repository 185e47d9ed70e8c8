/*
 * Reads a file into memory under a byte limit, either straight from a path or through a held
 * descriptor that was checked first. Both ways end in the same read loop, which counts the bytes
 * itself instead of relying on the size the system reported. Failures come back as values: the
 * flag tells a file over the limit from a refusal or a system error.
 */
#include "utils/limited_read.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace kerno::utils::limited_read {

namespace {

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

// Reads `fd` from its offset to its end.
std::expected<std::string, ReadError> read_open_file_within(int fd, std::uint64_t limit) {
  std::string content;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadError{false, errno_text()});
    }
    // The inner min keeps the subtraction from wrapping below zero. With a limit of 100000 and
    // 65536 bytes held, 34464 remain, so a chunk of 34465 is refused before it is appended, while
    // exactly 34464 passes.
    if (static_cast<std::uint64_t>(n) > limit - std::min<std::uint64_t>(content.size(), limit))
      return std::unexpected(ReadError{true, "file too large"});
    content.append(chunk, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace

std::expected<std::string, ReadError> read_file_within(const std::filesystem::path& path, std::uint64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReadError{false, errno_text()});
  auto content = read_open_file_within(fd, limit);
  ::close(fd);
  return content;
}

std::expected<PickedFile, ReadError> PickedFile::open(const std::filesystem::path& path, std::uint64_t limit,
                                                      int folder) {
  // Non-blocking, so that a pipe is refused rather than waited on.
  int fd = ::openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // O_NOFOLLOW reports a link in the last path component as ELOOP; links among the folders
    // before it are still followed.
    if (errno == ELOOP) return std::unexpected(ReadError{false, "拒绝读取：路径为符号链接"});
    return std::unexpected(ReadError{false, errno_text()});
  }
  // Owns the descriptor from here on, so the refusals below close it on return.
  PickedFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(ReadError{false, "拒绝读取：不是普通文件"});
  if (static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected(ReadError{true, "file too large"});
  return file;
}

PickedFile& PickedFile::operator=(PickedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PickedFile::~PickedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path PickedFile::reopen_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

std::expected<std::string, ReadError> PickedFile::read_within(std::uint64_t limit) {
  return read_open_file_within(fd_, limit);
}

std::expected<std::string, ReadError> read_picked_file_within(const std::filesystem::path& path, std::uint64_t limit) {
  auto file = PickedFile::open(path, limit);
  if (!file) return std::unexpected(std::move(file.error()));
  return file->read_within(limit);
}

}  // namespace kerno::utils::limited_read
