/*
 * Checks where each ZIP entry's bytes begin and end, and how shared bytes between entries are
 * detected. A Python script builds the archives, so the layout code is measured against files that
 * the project's own writer did not make. The ranges read from them must follow one another without
 * a gap and pass the overlap check; hand-written ranges then supply the overlapping cases.
 */
#include "utils/zip_layout.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using kerno::testing::TempDir;
namespace zip = kerno::utils::zip;

namespace {

// Writes three archives of the same two entries with Python's zipfile: "plain.zip"; "comment.zip",
// whose comment holds the end-record signature; "zip64.zip", whose central records and end record
// give their sizes and offsets in the zip64 fields only.
constexpr const char* kArchives = R"PY(
import struct, sys, zipfile
def write(path, comment=b""):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("x.txt", "x" * 1000, compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("y.txt", "y" * 10)
        z.comment = comment
    return bytearray(open(path, "rb").read())
write(sys.argv[1] + "/plain.zip")
write(sys.argv[1] + "/comment.zip", b"a PK\x05\x06 within a comment long enough to be searched")
raw = write(sys.argv[1] + "/base.zip")
end = raw.rfind(b"PK\x05\x06")
count, size, start = struct.unpack_from("<HIL", raw, end + 10)
cd, out, at = raw[start:start + size], bytearray(), 0
while at < len(cd):
    n, m, k = struct.unpack_from("<HHH", cd, at + 28)
    comp, unc = struct.unpack_from("<II", cd, at + 20)
    offset, = struct.unpack_from("<I", cd, at + 42)
    record = bytearray(cd[at:at + 46 + n])
    struct.pack_into("<II", record, 20, 0xFFFFFFFF, 0xFFFFFFFF)
    struct.pack_into("<I", record, 42, 0xFFFFFFFF)
    extra = struct.pack("<HHQQQ", 1, 24, unc, comp, offset) + bytes(cd[at + 46 + n:at + 46 + n + m])
    struct.pack_into("<H", record, 30, len(extra))
    out += record + extra + cd[at + 46 + n + m:at + 46 + n + m + k]
    at += 46 + n + m + k
body = raw[:start]
end64 = struct.pack("<IQHHIIQQQQ", 0x06064b50, 44, 45, 45, 0, 0, count, count, len(out), len(body))
locator = struct.pack("<IIQI", 0x07064b50, 0, len(body) + len(out), 1)
eocd = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
open(sys.argv[1] + "/zip64.zip", "wb").write(body + out + end64 + locator + eocd)
)PY";

}  // namespace

TEST(ZipLayout, EntriesAreFoundBehindCommentsAndZip64FieldsAndEachHasBytesOfItsOwn) {
  TempDir dir;
  // With -c, the first argument after the script becomes sys.argv[1], here the folder the archives
  // go into.
  auto made = kerno::testing::run_process({"/usr/bin/python3", "-c", kArchives, dir.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The same expectations hold for all three because the variants differ only after the entry
  // data: comment.zip puts a false end-record signature nearer the end of the file than the real
  // one, and zip64.zip copies the data unchanged and rewrites the directory behind it.
  for (const char* name : {"plain.zip", "comment.zip", "zip64.zip"}) {
    SCOPED_TRACE(name);
    auto ranges = zip::entry_ranges(dir.path() / name);
    ASSERT_TRUE(ranges) << ranges.error();
    ASSERT_EQ(ranges->size(), 2u);
    EXPECT_EQ((*ranges)[0].name, "x.txt");
    EXPECT_EQ((*ranges)[0].begin, 0u);
    EXPECT_EQ((*ranges)[1].name, "y.txt");
    EXPECT_EQ((*ranges)[1].begin, (*ranges)[0].end);
    // For y.txt that makes 45 bytes. zipfile stores it uncompressed by default and, writing to a
    // seekable file, adds no data descriptor after it.
    EXPECT_EQ((*ranges)[1].end, (*ranges)[1].begin + 30 + 5 + 10);  // header, name, stored bytes
    EXPECT_FALSE(zip::first_overlap(*ranges));
  }
}

TEST(ZipLayout, TheFirstOverlapNamesTheEarlierRecordFirst) {
  struct Case {
    const char* name;
    std::vector<zip::EntryRange> ranges;
    std::string overlap;  // "first second", empty for none
  };
  // Ranges are half-open: 0 to 10 and 10 to 20 share nothing. In the third case c (50 to 60) lies
  // inside a, although b stands between them in the list, so comparing list neighbours is not
  // enough. In the last, a meets both b (10 to 20) and c (90 to 130), and the pair with the lower
  // start, a and b, is the answer.
  const Case cases[] = {
      {"back to back", {{"a", 0, 10}, {"b", 10, 20}}, ""},
      {"one entry named twice", {{"a", 0, 10}, {"b", 30, 40}, {"c", 0, 10}}, "a c"},
      {"a record inside another's data", {{"a", 0, 100}, {"b", 100, 120}, {"c", 50, 60}}, "a c"},
      {"reaching past a shorter one", {{"a", 0, 100}, {"b", 10, 20}, {"c", 90, 130}}, "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto overlap = zip::first_overlap(c.ranges);
    EXPECT_EQ(overlap ? overlap->first + " " + overlap->second : "", c.overlap);
  }
}
