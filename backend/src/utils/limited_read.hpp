#pragma once
// Reading a file whole, but no more than a limit: reading stops as soon as the file has
// more, so a huge or endless file (a pipe, a device) costs no more than the limit.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kerno::utils::limited_read {

struct ReadError {
  bool too_large = false;  // more than the limit was there to read
  std::string text;        // the system's error text, or why the file was refused
};

// The file's bytes when there are at most `limit` of them.
std::expected<std::string, ReadError> read_file_within(const std::filesystem::path& path, std::uint64_t limit);

// As read_file_within, for a file a user picked: a symbolic link or anything but a regular
// file (a device, a pipe, a socket) is refused before a byte is read, without waiting on it;
// the refusal texts are the user's (Chinese).
std::expected<std::string, ReadError> read_picked_file_within(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace utils::limited_read
