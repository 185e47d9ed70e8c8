#include "utils/zip_entry_compression.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "utils/zip_library.hpp"

namespace kerno::utils::zip {

namespace {

constexpr std::size_t kSampleBlock = 64 * 1024;
constexpr int kSampleLevel = 6;  // the level the writer deflates with

// Leading bytes of compressed audio and video containers.
bool is_compressed_media(std::string_view head) {
  auto at = [&](std::size_t offset, std::string_view magic) { return head.substr(offset, magic.size()) == magic; };
  const bool mpeg_frame = head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
                          (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;  // MP3, MP2, ADTS AAC
  return mpeg_frame || at(0, "ID3") || at(4, "ftyp") /* MP4, M4A, MOV, 3GP */ || at(0, "OggS") /* Vorbis, Opus */ ||
         at(0, "fLaC") || at(0, "\x1A\x45\xDF\xA3") /* Matroska, WebM */ || at(0, "#!AMR") ||
         at(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11") /* ASF, WMA */;
}

// Bytes of `block` after deflate at the writer's level; its own size when that cannot be had.
std::size_t deflated_size(std::string_view block) {
  const auto& table = library::table();
  return table.api ? table.api->deflated_size(block, kSampleLevel) : block.size();
}

std::string read_at(int fd, std::size_t length, off_t offset) {
  std::string out(length, '\0');
  std::size_t filled = 0;
  while (filled < length) {
    ssize_t n = ::pread(fd, out.data() + filled, length - filled, offset + static_cast<off_t>(filled));
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

// Whether deflate shrinks the file's beginning, middle and end (64 KiB each) by a fifth or more:
// a header or a silence alone does not decide.
bool deflate_pays(int fd, std::size_t size, std::string_view head) {
  const std::array<std::size_t, 2> later{size / 2 > kSampleBlock / 2 ? size / 2 - kSampleBlock / 2 : 0,
                                         size > kSampleBlock ? size - kSampleBlock : 0};
  std::size_t covered = head.size(), sampled = head.size(), deflated = deflated_size(head);
  for (std::size_t start : later) {
    const std::size_t from = std::max(start, covered);
    if (from >= size) break;
    const std::string block = read_at(fd, std::min(kSampleBlock, size - from), static_cast<off_t>(from));
    if (block.empty()) break;
    sampled += block.size();
    deflated += deflated_size(block);
    covered = from + block.size();
  }
  return deflated * 5 <= sampled * 4;
}

}  // namespace

Compression compression_for_file(const std::filesystem::path& source) {
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Compression::deflate;
  Compression chosen = Compression::deflate;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::string head = read_at(fd, std::min(size, kSampleBlock), 0);
    if (is_compressed_media(head) || !deflate_pays(fd, size, head)) chosen = Compression::store;
  }
  ::close(fd);
  return chosen;
}

}  // namespace kerno::utils::zip
