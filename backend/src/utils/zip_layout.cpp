/*
 * Works out which bytes each entry of a zip file takes up, reading the archive's own structures
 * with pread and no zip library. The end record in the file's tail gives the central directory's
 * place. Each record there leads to a local header, and the two together give a half-open range. A
 * second step sorts such ranges and names the first two that collide. Offsets and lengths come
 * from the archive itself, so they are checked against the file's size before use, and failures
 * come back as text.
 */
#include "utils/zip_layout.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "utils/little_endian.hpp"

namespace kerno::utils::zip {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xffff;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

class File {
 public:
  // Never waits on a pipe put in the archive's place: reading one fails.
  explicit File(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Two copies would close the same descriptor twice.
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool ok() const { return fd_ >= 0; }
  // A failed fstat counts as size 0, so bytes() then refuses every read but an empty one at 0.
  std::uint64_t size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // Exactly `n` bytes at `at`, or none.
  std::optional<std::string> bytes(std::uint64_t at, std::uint64_t n) const {
    // Comparing `n` with what is left after `at` cannot wrap, as `at + n` could for 64-bit values
    // from the archive. The check also comes before the allocation, so a huge claimed length never
    // sizes the string.
    if (at > size() || n > size() - at) return std::nullopt;
    std::string out(n, '\0');
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(at + done));
      if (got < 0 && errno == EINTR) continue;
      // 0 means the file became shorter after its size was taken; a partial result is dropped.
      if (got <= 0) return std::nullopt;
      done += static_cast<std::size_t>(got);
    }
    return out;
  }

 private:
  int fd_;
};

// Does no bounds check: the caller must know that the bytes it decodes from `at` on are there.
const unsigned char* u(const std::string& s, std::size_t at = 0) {
  return reinterpret_cast<const unsigned char*>(s.data()) + at;
}

struct Directory {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

std::expected<Directory, std::string> central_directory(const File& file) {
  const std::uint64_t size = file.size();
  // The comment's length is a 16-bit field, so the end record starts within the last 22 + 65535 =
  // 65557 bytes. A smaller file is read whole.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, kEndSize + kMaxComment);
  auto tail = file.bytes(size - tail_size, tail_size);
  if (!tail || tail->size() < kEndSize) return std::unexpected(std::string("no end of central directory"));
  // The last record whose comment reaches the end of the file; a comment may hold the signature.
  std::optional<std::size_t> found;
  // Runs backwards from the last place a full record fits down to index 0; testing before the
  // decrement keeps the unsigned index from wrapping. A 22-byte tail gives the single index 0.
  for (std::size_t at = tail->size() - kEndSize + 1; at-- > 0;) {
    if (read_le<std::uint32_t>(u(*tail, at)) != kEndSignature) continue;
    // The match nearest the end is kept as a fallback, for a file in which no record's comment
    // ends exactly at the last byte.
    if (!found) found = at;
    // In a 105-byte tail, a record at 78 with a 5-byte comment fits: 78 + 22 + 5 = 105.
    if (at + kEndSize + read_le<std::uint16_t>(u(*tail, at + 20)) == tail->size()) {
      found = at;
      break;
    }
  }
  if (!found) return std::unexpected(std::string("no end of central directory"));
  const std::size_t at = *found;
  const std::uint64_t end_at = size - tail_size + at;
  Directory dir{read_le<std::uint32_t>(u(*tail, at + 16)), read_le<std::uint32_t>(u(*tail, at + 12))};
  // All ones in a 32-bit field means that the real value is in the zip64 end record, found through
  // the locator that sits directly before this record.
  if (dir.offset == 0xffffffffu || dir.size == 0xffffffffu) {
    auto locator = end_at >= kZip64LocatorSize ? file.bytes(end_at - kZip64LocatorSize, kZip64LocatorSize) : std::nullopt;
    if (!locator || read_le<std::uint32_t>(u(*locator)) != kZip64LocatorSignature)
      return std::unexpected(std::string("no zip64 end of central directory locator"));
    auto end64 = file.bytes(read_le<std::uint64_t>(u(*locator, 8)), kZip64EndSize);
    if (!end64 || read_le<std::uint32_t>(u(*end64)) != kZip64EndSignature)
      return std::unexpected(std::string("no zip64 end of central directory"));
    // The zip64 record stores the size (at 40) before the offset (at 48), while Directory takes
    // the offset first.
    dir = {read_le<std::uint64_t>(u(*end64, 48)), read_le<std::uint64_t>(u(*end64, 40))};
  }
  return dir;
}

// Applies the zip64 extra field to the sizes and offset that overflowed in the record.
void apply_zip64(const unsigned char* extra, std::size_t length, std::uint64_t& compressed, std::uint64_t& uncompressed,
                 std::uint64_t& offset) {
  std::size_t at = 0;
  while (at + 4 <= length) {
    const auto id = read_le<std::uint16_t>(extra + at);
    const std::size_t field = read_le<std::uint16_t>(extra + at + 2);
    const unsigned char* data = extra + at + 4;
    // A field may claim more bytes than the extra area has; the smaller bound keeps the reads
    // inside it.
    const std::size_t end = std::min(length, at + 4 + field);
    if (id == kZip64ExtraId) {
      std::size_t p = 0;
      // The zip64 field holds values only for the saturated members, packed in this order. With
      // uncompressed and offset saturated and compressed at 500, bytes 0-7 go to uncompressed and
      // 8-15 to offset.
      for (std::uint64_t* value : {&uncompressed, &compressed, &offset}) {
        if (*value != 0xffffffffu) continue;
        if (at + 4 + p + 8 > end) break;
        *value = read_le<std::uint64_t>(data + p);
        p += 8;
      }
      return;
    }
    at += 4 + field;
  }
}

}  // namespace

std::expected<std::vector<EntryRange>, std::string> entry_ranges(const std::filesystem::path& archive) {
  File file(archive);
  if (!file.ok()) return std::unexpected(std::string(std::strerror(errno)));
  auto dir = central_directory(file);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto records = file.bytes(dir->offset, dir->size);
  if (!records) return std::unexpected(std::string("central directory lies outside the file"));
  std::vector<EntryRange> ranges;
  std::size_t at = 0;
  while (at + kCentralSize <= records->size() && read_le<std::uint32_t>(u(*records, at)) == kCentralSignature) {
    const unsigned char* r = u(*records, at);
    std::uint64_t compressed = read_le<std::uint32_t>(r + 20), uncompressed = read_le<std::uint32_t>(r + 24),
                  offset = read_le<std::uint32_t>(r + 42);
    const std::size_t name_len = read_le<std::uint16_t>(r + 28), extra_len = read_le<std::uint16_t>(r + 30),
                      comment_len = read_le<std::uint16_t>(r + 32);
    // Must be checked before the name and extra field are touched, since all three lengths come
    // from the record.
    const std::size_t next = at + kCentralSize + name_len + extra_len + comment_len;
    if (next > records->size()) return std::unexpected(std::string("truncated central directory record"));
    std::string name = records->substr(at + kCentralSize, name_len);
    apply_zip64(r + kCentralSize + name_len, extra_len, compressed, uncompressed, offset);
    auto local = file.bytes(offset, kLocalSize);
    if (!local || read_le<std::uint32_t>(u(*local)) != kLocalSignature)
      return std::unexpected(fmt::format("{}: no local header at {}", name, offset));
    // The name and extra lengths are taken from the local header, because its extra field can
    // differ in length from the central one.
    const std::uint64_t header = kLocalSize + read_le<std::uint16_t>(u(*local, 26)) + read_le<std::uint16_t>(u(*local, 28));
    // Subtracting step by step avoids overflow. With size 1000, offset 900, compressed 60 and
    // header 45, only 40 bytes are left for the header, so the entry is refused.
    if (compressed > file.size() - offset || header > file.size() - offset - compressed)
      return std::unexpected(fmt::format("{}: data runs past the end of the file", name));
    ranges.push_back({std::move(name), offset, offset + header + compressed});
    at = next;
  }
  return ranges;
}

// Takes the ranges by value because it sorts them. The sort is stable, so two records that point
// at the same local header are named in directory order.
std::optional<std::pair<std::string, std::string>> first_overlap(std::vector<EntryRange> ranges) {
  std::ranges::stable_sort(ranges, {}, &EntryRange::begin);
  const EntryRange* reaching = nullptr;  // the range that reaches furthest so far
  for (const EntryRange& range : ranges) {
    // Ends are exclusive: [0,100) and [100,160) only touch, and 100 < 100 is false. Two ranges
    // that both begin at 0 collide, as 0 < 100.
    if (reaching && range.begin < reaching->end) return std::pair(reaching->name, range.name);
    if (!reaching || range.end > reaching->end) reaching = &range;
  }
  return std::nullopt;
}

}  // namespace kerno::utils::zip
