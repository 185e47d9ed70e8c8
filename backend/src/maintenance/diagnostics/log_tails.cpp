#include "maintenance/diagnostics/log_tails.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "maintenance/diagnostics/db_sanitize.hpp"
#include "utils/text.hpp"

namespace kerno::maintenance::diagnostics::log_tails {

namespace {

std::string system_error_text(int err) { return std::strerror(err); }

// `want` bytes from `offset`; a file that ends early is an error, as a shrunk log would be.
std::expected<std::string, std::string> read_exactly(int fd, std::uint64_t offset, std::size_t want) {
  std::string bytes(want, '\0');
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::pread(fd, bytes.data() + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    if (n == 0) return std::unexpected(std::string("failed to fill whole buffer"));
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

bool passes_parity_filter(std::string_view line) {
  return line.find("parity ") != std::string_view::npos || line.find("\tWARN ") != std::string_view::npos ||
         line.find("\tERROR ") != std::string_view::npos;
}

}  // namespace

std::expected<std::string, std::string> read_file_tail_utf8(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(system_error_text(err));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const bool cut = size > kTailBytes;
  auto bytes = cut ? read_exactly(fd, size - kTailBytes, kTailBytes) : read_exactly(fd, 0, static_cast<std::size_t>(size));
  ::close(fd);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text = utils::text::to_valid_utf8(*bytes);
  if (cut) {
    if (auto lf = text.find('\n'); lf != std::string::npos) text.erase(0, lf + 1);
  }
  return text;
}

std::string format_parity_log(const std::filesystem::path& app_data_root) {
  auto tail = read_file_tail_utf8(app_data_root / "logs" / "desktop.log");
  if (!tail) return "desktop.log not found or unreadable\n";
  const std::string text = db_sanitize::redact_diagnostic_log_tail(*tail);
  std::string out;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!passes_parity_filter(line)) continue;
    out.append(line);
    out += '\n';
  }
  return out.empty() ? "no parity/WARN/ERROR lines in desktop.log tail\n" : out;
}

}  // namespace kerno::maintenance::diagnostics::log_tails
