#pragma once
// Reading a file whole, but no more than a limit: reading stops as soon as the file has
// more, so a huge or endless file (a pipe, a device) costs no more than the limit.
#include <fcntl.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace kerno::utils::limited_read {

struct ReadError {
  bool too_large = false;  // more than the limit was there to read
  std::string text;        // the system's error text, or why the file was refused
};

// The file's bytes when there are at most `limit` of them.
std::expected<std::string, ReadError> read_file_within(const std::filesystem::path& path, std::uint64_t limit);

// A file a user (or another process) picked, held open for reading: a symbolic link or anything
// but a regular file (a device, a pipe, a socket) is refused without waiting on it, and so is a
// file larger than the limit; the refusal texts are the user's (Chinese).
class PickedFile {
 public:
  // `path` relative to the folder open as `folder` (the working folder by default).
  static std::expected<PickedFile, ReadError> open(const std::filesystem::path& path, std::uint64_t limit,
                                                   int folder = AT_FDCWD);
  PickedFile(PickedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PickedFile& operator=(PickedFile&& other) noexcept;
  PickedFile(const PickedFile&) = delete;
  PickedFile& operator=(const PickedFile&) = delete;
  ~PickedFile();

  int descriptor() const { return fd_; }
  // A path naming this very file, for readers that only take a path: opening it opens the file
  // already checked, whatever the picked path names by then.
  std::filesystem::path reopen_path() const;
  // The rest of the file, at most `limit` bytes.
  std::expected<std::string, ReadError> read_within(std::uint64_t limit);

 private:
  explicit PickedFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// PickedFile's checks, then the file's bytes.
std::expected<std::string, ReadError> read_picked_file_within(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace kerno::utils::limited_read
