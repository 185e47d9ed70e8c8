#pragma once
// libzip (with the zlib, bzip2 and libcrypto it brings) is the module kerno-zip.so beside the
// program, loaded by the first archive read or written, so that a start that touches no archive
// never maps those libraries. Both sides include this header. The table is libzip's own work,
// thinly: the limits, the files' fates and the wording of failures are the callers'
// (utils/zip_archive.cpp, the runtime installer's extraction).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "utils/module_table.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::utils::zip::library {

// An entry as the central directory describes it.
struct EntryStat {
  std::string name;
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressed_size = 0;
  bool stored = false;  // kept without compression
  struct Attributes {
    std::uint8_t host_system = 0;  // the system that made the entry (0: MS-DOS, 3: Unix)
    std::uint32_t external = 0;
  };
  std::optional<Attributes> attributes;  // none when libzip cannot read them
};

struct ReadFault {
  bool checksum = false;  // the content does not match its CRC
  std::string text;       // libzip's text
};

class EntryStream {
 public:
  virtual ~EntryStream();
  // Bytes read into `buffer`; 0 at the end, after the CRC was checked.
  virtual std::expected<std::size_t, ReadFault> read(std::span<char> buffer) = 0;
};

class Archive {
 public:
  virtual ~Archive();
  virtual std::int64_t entry_count() const = 0;
  // The failures are libzip's texts.
  virtual std::expected<EntryStat, std::string> stat(std::uint64_t index) const = 0;
  virtual std::expected<std::unique_ptr<EntryStream>, std::string> open_entry(std::uint64_t index) const = 0;
};

// Entries go in the order added, dated 1980-01-01 00:00, mode 0644, deflated at level 6 or stored.
class Builder {
 public:
  virtual ~Builder();
  virtual std::expected<void, std::string> add_bytes(std::string_view name, std::string bytes,
                                                     Compression compression) = 0;
  // The source is read when the archive is closed.
  virtual std::expected<void, std::string> add_file(std::string_view name, const std::filesystem::path& source,
                                                    Compression compression) = 0;
  // Writes the archive file; `cancelled`, when given, is polled meanwhile and aborts it.
  virtual std::expected<void, std::string> close(const std::function<bool()>& cancelled) = 0;
  // The in-memory archive's bytes.
  virtual std::expected<std::string, std::string> close_to_bytes() = 0;
};

struct Api {
  std::expected<std::unique_ptr<Archive>, std::string> (*open)(const std::filesystem::path& archive);
  // A new archive at `file` (truncated when it exists), written when closed.
  std::expected<std::unique_ptr<Builder>, std::string> (*create)(const std::filesystem::path& file);
  std::expected<std::unique_ptr<Builder>, std::string> (*create_in_memory)();
  // Bytes of `block` after zlib's deflate at `level`; the block's own size when deflate fails.
  std::size_t (*deflated_size)(std::string_view block, int level);
};

// The build number rises when the table, the classes or the types they pass change.
inline constexpr utils::module_table::Names kNames{"kerno-zip.so", "kerno_zip_api", "kerno_zip_build",
                                                  KERNO_VERSION "+zip-1"};

// The module's table, loaded on first use (`api` null and `unavailable_text` saying why when it
// cannot be used).
const utils::module_table::Table<Api>& table();

}  // namespace kerno::utils::zip::library
