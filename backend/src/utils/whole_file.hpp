#pragma once
// Reading a file whole, and replacing one in one step: the new content is written to a
// fresh temporary file in the same folder, flushed to disk, then renamed over the target,
// so a reader sees the old content or the new.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::utils::whole_file {

// The file's bytes; the system's error text when it cannot be opened or read.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Writes all of `content` to `fd`, retrying short and interrupted writes.
std::expected<void, std::string> write_all(int fd, std::string_view content);

// The file's text; none when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

// Fails with the system error text; the temporary file is removed on failure. `mode` is
// the new file's permission bits (before the umask).
std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view content,
                                              mode_t mode = 0666);

// A file only this user may read (created 0600).
inline std::expected<void, std::string> replace_private_file(const std::filesystem::path& target,
                                                             std::string_view content) {
  return replace_file(target, content, 0600);
}

}  // namespace utils::whole_file
