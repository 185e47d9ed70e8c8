#pragma once
// Where each entry of a zip archive lies in the file, read from the central directory and the
// local headers: a crafted archive can point several central records at one stored entry.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kerno::utils::zip {

// The bytes an entry occupies: its local header, name, extra field and compressed data.
struct EntryRange {
  std::string name;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;  // one past the last byte
};

// The ranges of every central record (zip64 fields applied), or why the layout cannot be read.
std::expected<std::vector<EntryRange>, std::string> entry_ranges(const std::filesystem::path& archive);

// The names of two entries whose ranges intersect, the earlier record first; none when every
// entry has bytes of its own.
std::optional<std::pair<std::string, std::string>> first_overlap(std::vector<EntryRange> ranges);

}  // namespace kerno::utils::zip
