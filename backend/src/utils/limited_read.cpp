#include "utils/limited_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kerno::utils::limited_read {

namespace {

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

// Reads `fd` to its end and closes it.
std::expected<std::string, ReadError> read_open_file_within(int fd, std::uint64_t limit) {
  std::string content;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string error = errno_text();
      ::close(fd);
      return std::unexpected(ReadError{false, error});
    }
    if (static_cast<std::uint64_t>(n) > limit - std::min<std::uint64_t>(content.size(), limit)) {
      ::close(fd);
      return std::unexpected(ReadError{true, "file too large"});
    }
    content.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

std::expected<std::string, ReadError> read_file_within(const std::filesystem::path& path, std::uint64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReadError{false, errno_text()});
  return read_open_file_within(fd, limit);
}

std::expected<std::string, ReadError> read_picked_file_within(const std::filesystem::path& path, std::uint64_t limit) {
  // Non-blocking, so that a pipe is refused rather than waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return std::unexpected(ReadError{false, "拒绝读取：路径为符号链接"});
    return std::unexpected(ReadError{false, errno_text()});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(ReadError{false, "拒绝读取：不是普通文件"});
  }
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return std::unexpected(ReadError{true, "file too large"});
  }
  return read_open_file_within(fd, limit);
}

}  // namespace kerno::utils::limited_read
