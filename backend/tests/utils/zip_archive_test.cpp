/*
 * Exercises the ZIP writer and reader on real files in temporary folders. A writer on disk takes a
 * target and a separate part path, gathers entries and commits; the tests then look at the folder,
 * the raw bytes and what a reader opened on the target returns. Damaged archives are made by
 * writing a healthy one and overwriting header fields in place, then reading and extracting it to
 * check the error kind and any leftovers. Contents come from one deterministic generator, so a
 * test can rebuild the expected bytes at the point where it compares them.
 */
#include "utils/zip_archive.hpp"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "utils/whole_file.hpp"

namespace fs = std::filesystem;
using kerno::testing::TempDir;
namespace zip = kerno::utils::zip;
namespace whole_file = kerno::utils::whole_file;

namespace {

// Bytes that compress well but differ along the way, so a wrong range or order shows.
std::string patterned(std::size_t size) {
  std::string out(size, '\0');
  // Steps of 7 pass through all 26 letters before repeating, since 7 and 26 share no factor: a, h,
  // o, v, c and so on. The i / 4096 term moves the sequence on by one letter per 4 KiB block, so
  // index 4096 gives 'v' where the plain cycle gives 'u', and a range displaced by a multiple of
  // 26 bytes can show as well.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return out;
}

// ZIP fields are little-endian whatever the host: 0x12345678 goes out as 78 56 34 12. The string
// is not grown, so all four positions from `at` on must already exist.
void write_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Rewrites a 32-bit field of every local header and central directory entry.
void patch_headers(const fs::path& archive, std::size_t local_offset, std::size_t central_offset, std::uint32_t value) {
  std::string bytes = *whole_file::read_file(archive);
  // Adding to i instead of subtracting from the size keeps input shorter than 4 bytes out of the
  // loop; size() - 4 is unsigned and would wrap around.
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    // Local header and central record get the same value. Changing only one would let a reader
    // object to their disagreement, and the case would no longer test a field that contradicts the
    // data.
    if (std::memcmp(bytes.data() + i, "PK\x03\x04", 4) == 0) write_le32(bytes, i + local_offset, value);
    if (std::memcmp(bytes.data() + i, "PK\x01\x02", 4) == 0) write_le32(bytes, i + central_offset, value);
  }
  // ASSERT_TRUE returns from this helper only; the calling test goes on with the failure recorded.
  ASSERT_TRUE(whole_file::replace_file(archive, bytes));
}

// Leaves data.bin at index 0, compressed by the default method. The ASSERT macros need a function
// returning void, so this one uses EXPECT, which records a failure and continues.
fs::path write_single_entry(const fs::path& dir, const std::string& content) {
  fs::path target = dir / "one.zip";
  auto writer = zip::ArchiveWriter::create(target, dir / "one.zip.part");
  EXPECT_TRUE(writer);
  EXPECT_TRUE(writer->add_bytes("data.bin", content));
  EXPECT_TRUE(writer->commit());
  return target;
}

}  // namespace

TEST(ZipArchive, EntriesKeepOrderContentFixedTimeAndMode) {
  TempDir dir;
  const fs::path source = dir.path() / "audio.raw";
  const std::string audio = patterned(300000);
  ASSERT_TRUE(whole_file::replace_file(source, audio));
  const fs::path target = dir.path() / "out.zip";
  {
    auto writer = zip::ArchiveWriter::create(target, dir.path() / "out.zip.part");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_file("audio/a.raw", source, zip::Compression::store));
    ASSERT_TRUE(writer->add_bytes("manifest.json", "{\"k\":1}"));
    ASSERT_TRUE(writer->add_bytes("项目.json", patterned(5000)));
    ASSERT_TRUE(writer->commit());
  }
  EXPECT_FALSE(fs::exists(dir.path() / "out.zip.part"));

  auto reader = zip::ArchiveReader::open(target);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->entries().size(), 3u);
  EXPECT_EQ(reader->entries()[0].name, "audio/a.raw");
  EXPECT_EQ(reader->entries()[1].name, "manifest.json");
  EXPECT_EQ(reader->entries()[2].name, "项目.json");
  // The second argument is a size limit: 1 << 20 is 1,048,576 bytes, above the 300,000 expected
  // here.
  EXPECT_EQ(reader->read_to_string(0, 1 << 20), audio);
  EXPECT_EQ(reader->read_to_string(*reader->find("项目.json"), 1 << 20), patterned(5000));
  EXPECT_EQ(reader->find("missing"), std::nullopt);

  // Same content, same bytes: nothing in the archive depends on when it was written.
  const fs::path again = dir.path() / "again.zip";
  auto writer = zip::ArchiveWriter::create(again, dir.path() / "again.zip.part");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->add_file("audio/a.raw", source, zip::Compression::store));
  ASSERT_TRUE(writer->add_bytes("manifest.json", "{\"k\":1}"));
  ASSERT_TRUE(writer->add_bytes("项目.json", patterned(5000)));
  ASSERT_TRUE(writer->commit());
  // ZIP times advance in steps of two seconds and both archives are made back to back, so equal
  // bytes alone could hide a clock reading; the date check below pins the time itself.
  EXPECT_EQ(whole_file::read_file(again), whole_file::read_file(target));

  const std::string listing = kerno::testing::run_process({"/usr/bin/zipinfo", target.string()}).out;
  EXPECT_NE(listing.find("-rw-r--r--"), std::string::npos) << listing;
  // Midnight on 1 January 1980 is the earliest moment the DOS time field of a ZIP entry can hold.
  EXPECT_NE(listing.find("80-Jan-01 00:00"), std::string::npos) << listing;
  // Only the two add_bytes entries can match this, as the audio entry is stored.
  EXPECT_NE(listing.find(" defN 80-Jan-01"), std::string::npos) << "deflate at the normal level 6: " << listing;
  // The mode check above passes once a single entry shows 0644; this one rules out an owner-only
  // mode on the others.
  EXPECT_EQ(listing.find("-rw-------"), std::string::npos) << listing;
}

TEST(ZipArchive, CommitNeverReplacesAndAnUncommittedWriterLeavesNothing) {
  TempDir dir;
  const fs::path target = dir.path() / "taken.zip";
  ASSERT_TRUE(whole_file::replace_file(target, "keep me"));
  {
    auto writer = zip::ArchiveWriter::create(target, dir.path() / "taken.zip.part");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a", "b"));
    // Creating the writer succeeds although the target is taken; the refusal comes from the
    // commit.
    auto refused = writer->commit();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, zip::ErrorKind::target_exists);
  }
  EXPECT_EQ(whole_file::read_file(target), "keep me");
  EXPECT_FALSE(fs::exists(dir.path() / "taken.zip.part"));

  {
    // No commit follows, so leaving the scope is what has to get rid of the part file.
    auto writer = zip::ArchiveWriter::create(dir.path() / "never.zip", dir.path() / "never.zip.part");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a", patterned(1000)));
  }
  {
    auto writer = zip::ArchiveWriter::create(dir.path() / "stopped.zip", dir.path() / "stopped.zip.part");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a", patterned(1000)));
    // Returning true from the callback stops the commit, which reports it as write_failed, not as
    // a kind of its own.
    auto cancelled = writer->commit([] { return true; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, zip::ErrorKind::write_failed);
  }
  // The one entry left is taken.zip. A single count covers both the targets and the part files of
  // the dropped and the cancelled writer.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(ZipArchive, ReplacingCommitSwapsTheOldFileWholeAndAFolderTargetFailsClean) {
  TempDir dir;
  const fs::path target = dir.path() / "report.zip";
  ASSERT_TRUE(whole_file::replace_file(target, "old archive"));
  {
    auto writer = zip::ArchiveWriter::create(target, dir.path() / "report.zip.part", zip::Existing::replace);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a.txt", patterned(3000)));
    ASSERT_TRUE(writer->commit());
  }
  auto reader = zip::ArchiveReader::open(target);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->read_to_string(0, 1 << 20), patterned(3000));

  const fs::path folder = dir.path() / "folder.zip";
  fs::create_directory(folder);
  // Renaming a file over a directory fails with EISDIR, the text expected below. The file inside
  // also keeps the folder from being removable as an empty one.
  ASSERT_TRUE(whole_file::replace_file(folder / "inside", "x"));
  {
    auto writer = zip::ArchiveWriter::create(folder, dir.path() / "folder.zip.part", zip::Existing::replace);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("a.txt", "b"));
    auto refused = writer->commit();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, zip::ErrorKind::rename_failed);
    EXPECT_EQ(refused.error().detail, std::strerror(EISDIR));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "folder.zip.part"));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(ZipArchive, ReaderRefusesOversizeInconsistentAndCorruptEntries) {
  struct Case {
    const char* name;
    std::size_t local_offset;  // field to patch; 0 leaves the archive as written
    std::size_t central_offset;
    std::uint32_t value;
    std::uint64_t limit;
    zip::ErrorKind expected;
  };
  // The content is 4 << 20 = 4,194,304 bytes. The first case fails on its limit of 1000 with the
  // archive untouched. The others allow 1 << 30 bytes, so the limit cannot be what stops them:
  // offsets 22 and 24 hold the uncompressed size, set to 100 while the data still inflates to 4
  // MiB, and offsets 14 and 16 hold the CRC.
  const Case cases[] = {
      {"declared size over the limit", 0, 0, 0, 1000, zip::ErrorKind::entry_too_large},
      {"small declared size, large inflation", 22, 24, 100, 1 << 30, zip::ErrorKind::entry_inconsistent},
      {"wrong CRC", 14, 16, 0x12345678, 1 << 30, zip::ErrorKind::read_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and archive per case, so one case's patch cannot reach the next.
    TempDir dir;
    const fs::path archive = write_single_entry(dir.path(), patterned(4 << 20));
    if (c.local_offset) patch_headers(archive, c.local_offset, c.central_offset, c.value);
    auto reader = zip::ArchiveReader::open(archive);
    ASSERT_TRUE(reader);
    std::uint64_t delivered = 0;
    auto status = reader->read(0, c.limit, [&](std::span<const char> chunk) {
      delivered += chunk.size();
      return true;
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, c.expected) << status.error().detail;
    if (c.expected == zip::ErrorKind::read_failed) EXPECT_EQ(status.error().detail, "data.bin: Invalid checksum");
    // The bound is the full content size, not zero: chunks may reach the callback before the
    // failure is known, so a caller must not treat them as good until read() has succeeded.
    EXPECT_LE(delivered, std::uint64_t{4} << 20);

    const fs::path out = dir.path() / "extracted";
    // Extraction runs on the reader whose read has just failed, and must fail too without leaving
    // a partial output file.
    auto extracted = reader->extract_to_file(0, c.limit, out);
    ASSERT_FALSE(extracted);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(ZipArchive, ExtractionWritesANewFileOnly) {
  TempDir dir;
  const std::string content = patterned(200000);
  const fs::path archive = write_single_entry(dir.path(), content);
  auto reader = zip::ArchiveReader::open(archive);
  ASSERT_TRUE(reader);
  const fs::path out = dir.path() / "data.bin";
  ASSERT_TRUE(reader->extract_to_file(0, 1 << 20, out));
  EXPECT_EQ(whole_file::read_file(out), content);
  // The same call a second time meets its own output, and has to leave those bytes as they were.
  auto again = reader->extract_to_file(0, 1 << 20, out);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, zip::ErrorKind::target_exists);
  EXPECT_EQ(whole_file::read_file(out), content);

  ASSERT_TRUE(whole_file::replace_file(dir.path() / "not.zip", "plain text"));
  auto refused = zip::ArchiveReader::open(dir.path() / "not.zip");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, zip::ErrorKind::open_failed);
}

TEST(ZipArchive, InMemoryArchiveGivesTheSameBytesAsAFileAndReportsEachEntrysMethod) {
  TempDir dir;
  const fs::path target = dir.path() / "disk.zip";
  {
    auto writer = zip::ArchiveWriter::create(target, dir.path() / "disk.zip.part");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_bytes("first.xml", patterned(70000)));
    ASSERT_TRUE(writer->add_bytes("second.bin", patterned(3000), zip::Compression::store));
    ASSERT_TRUE(writer->commit());
  }
  auto memory = zip::ArchiveWriter::create_in_memory();
  ASSERT_TRUE(memory);
  ASSERT_TRUE(memory->add_bytes("first.xml", patterned(70000)));
  ASSERT_TRUE(memory->add_bytes("second.bin", patterned(3000), zip::Compression::store));
  auto bytes = memory->commit_to_bytes();
  ASSERT_TRUE(bytes) << bytes.error().detail;
  // Equal bytes mean that the output depends on the entries and their methods, not on whether the
  // archive went through a file.
  EXPECT_EQ(*bytes, whole_file::read_file(target));
  // Only disk.zip is in the folder, so neither a part file nor anything from the in-memory writer
  // is left there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);

  auto reader = zip::ArchiveReader::open(target);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entries()[0].compression, zip::Compression::deflate);
  EXPECT_LT(reader->entries()[0].compressed_size, 70000u);
  EXPECT_EQ(reader->entries()[1].compression, zip::Compression::store);
  EXPECT_EQ(reader->read_to_string(1, 1 << 20), patterned(3000));
}
