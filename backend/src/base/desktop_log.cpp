/*
 * Appends timestamped lines to a log file under the data root. One process-wide mutex covers the
 * whole sequence: create the folder, rotate the file if it is too large, redact and flatten the
 * message, then write. No descriptor stays open between calls, so after a rotation the next open
 * creates a fresh file. ui_desktop_log_line only builds text and writes nothing.
 */
#include "base/desktop_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "utils/log_redact.hpp"
#include "utils/whole_file.hpp"

namespace kerno::base::desktop_log {
namespace {

std::mutex& desktop_log_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Each character is replaced on its own, so "a\r\nb" gets two spaces and keeps its length.
std::string replace_line_breaks(std::string text) {
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return text;
}

// A clock before 1970 reads as 0.
long long unix_millis_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return std::max<long long>(millis, 0);
}

void rotate_if_oversized(const std::filesystem::path& log_path) {
  struct stat info {};
  if (::stat(log_path.c_str(), &info) != 0) return;
  // The size is checked before the append, so a file of exactly 10485760 bytes takes one more line
  // and is moved aside on the following call.
  if (static_cast<std::uintmax_t>(info.st_size) <= kDesktopLogRotateBytes) return;
  std::filesystem::path previous = log_path;
  // The rename replaces an earlier desktop.log.1, so at most one older file is kept.
  previous += ".1";
  (void)std::rename(log_path.c_str(), previous.c_str());
}

void append_line_locked(const std::filesystem::path& app_data_root, std::string_view message) {
  const std::filesystem::path logs_dir = app_data_root / "logs";
  std::error_code ec;
  std::filesystem::create_directories(logs_dir, ec);
  if (ec || !std::filesystem::is_directory(logs_dir, ec)) return;

  const std::filesystem::path log_path = logs_dir / "desktop.log";
  rotate_if_oversized(log_path);

  const long long millis = unix_millis_now();
  // Redaction comes first and sees the message with its original line breaks.
  const std::string text = replace_line_breaks(utils::log_redact::redact_secrets_for_log(message));
  const std::string line = fmt::format("{}\t{}\n", millis, text);

  // The mutex covers this process alone; O_APPEND makes the write land at the current end even if
  // another process appends too.
  const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)utils::whole_file::write_all(fd, line);
  ::close(fd);
}

}  // namespace

void append_desktop_log_line(const std::filesystem::path& app_data_root,
                             std::string_view message) noexcept {
  try {
    const std::lock_guard lock(desktop_log_mutex());
    append_line_locked(app_data_root, message);
  } catch (...) {
    // Logging never fails for the caller, not even on allocation failure.
  }
}

std::string ui_desktop_log_line(std::string_view level, std::string_view message) {
  const std::string_view word = (level == "WARN" || level == "ERROR") ? level : "INFO";
  return fmt::format("{} ui {}", word, replace_line_breaks(std::string(message)));
}

}  // namespace kerno::base::desktop_log
