#include "utils/limited_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kerno::utils::limited_read {

namespace {

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

std::expected<std::string, ReadError> read_file_within(const std::filesystem::path& path, std::uint64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReadError{false, errno_text()});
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

}  // namespace utils::limited_read
