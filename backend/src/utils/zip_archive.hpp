#pragma once
// Zip archives for exports and bundles: a writer whose entries carry fixed times and modes, so
// the same content gives the same bytes, and a guarded reader that never inflates an entry past
// its declared size or a caller's limit.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::utils::zip {

enum class ErrorKind {
  open_failed,       // not a readable zip archive
  entry_too_large,   // declared or inflated size over the caller's limit
  entry_inconsistent,// inflates to more bytes than its header declares
  read_failed,       // inflate or CRC failure, or the sink refused the bytes
  target_exists,     // the archive's final path is already taken
  rename_failed,     // the finished archive could not be moved to its final path
  write_failed,
};

struct Error {
  ErrorKind kind;
  std::string detail;  // English, for logs and the caller's wording; "<entry>: Invalid checksum" on a CRC failure
};

// What commit() does when the final path is already taken.
enum class Existing { keep, replace };

enum class Compression { deflate, store };

// Entries are written in the order they are added; every entry is dated 1980-01-01 00:00 and
// has mode 0644. Nothing changes at the target until commit() succeeds; a writer that did not
// commit removes its partial file.
class ArchiveWriter {
 public:
  // The archive is built at `partial` and renamed to `target` by commit(), which by default never
  // replaces a file (target_exists); with Existing::replace one rename swaps the old file out whole.
  static std::expected<ArchiveWriter, Error> create(std::filesystem::path target, std::filesystem::path partial,
                                                    Existing existing = Existing::keep);
  // An archive built in memory; commit_to_bytes() gives its bytes (commit() is for file archives).
  static std::expected<ArchiveWriter, Error> create_in_memory();
  ArchiveWriter(ArchiveWriter&&) noexcept;
  ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
  ~ArchiveWriter();

  std::expected<void, Error> add_bytes(std::string_view name, std::string bytes,
                                       Compression compression = Compression::deflate);
  // The source file is read when the archive is committed; it must stay until then.
  std::expected<void, Error> add_file(std::string_view name, const std::filesystem::path& source,
                                      Compression compression = Compression::deflate);
  // `cancelled`, when given, is polled while the archive is written and aborts it. A failed rename
  // is rename_failed with the system's error text alone as its detail.
  std::expected<void, Error> commit(const std::function<bool()>& cancelled = {});
  std::expected<std::string, Error> commit_to_bytes();

 private:
  struct State;
  explicit ArchiveWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct EntryInfo {
  std::string name;
  std::uint64_t declared_size = 0;  // uncompressed size from the central directory
  std::uint64_t compressed_size = 0;
  Compression compression = Compression::deflate;  // store, or deflate for every other method
  bool is_directory = false;  // name ends in '/'
};

class ArchiveReader {
 public:
  static std::expected<ArchiveReader, Error> open(const std::filesystem::path& archive);
  ArchiveReader(ArchiveReader&&) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) noexcept;
  ~ArchiveReader();

  const std::vector<EntryInfo>& entries() const;
  std::optional<std::size_t> find(std::string_view name) const;

  // Streams the entry's bytes in chunks. Fails before inflating when the declared size is over
  // `limit`, and stops as soon as the inflated bytes pass `limit` (entry_too_large) or the declared
  // size; the CRC is checked at the end. `sink` returns false to abort (read_failed).
  std::expected<void, Error> read(std::size_t index, std::uint64_t limit,
                                  const std::function<bool(std::span<const char>)>& sink) const;
  std::expected<std::string, Error> read_to_string(std::size_t index, std::uint64_t limit) const;
  // Writes the entry to a new file (0644, never replacing one); a failed extraction removes it.
  // `cancelled`, when given, is asked before each chunk is written and aborts it (read_failed).
  std::expected<void, Error> extract_to_file(std::size_t index, std::uint64_t limit, const std::filesystem::path& out,
                                             const std::function<bool()>& cancelled = {}) const;

 private:
  struct State;
  explicit ArchiveReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace utils::zip
