// Unpacking runtime archives: enclosed entry names, entry and size bounds, modes, and the
// SHA-256 digest of a downloaded archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <atomic>

#include "engine/runtime/install_support/checksum.hpp"
#include "engine/runtime/install_support/extract.hpp"
#include "support/expected_error.hpp"
#include "support/test_support.hpp"

namespace kerno::engine::runtime::install_support {
namespace {

namespace fs = std::filesystem;

// Builds small zips and unpacks them, then looks at what landed on disk and which error code came
// back. The fixture's unpack() rewrites rt.zip and extracts it into the staging folder next to it,
// so an entry that climbed out would show up in the same temp folder. Extraction goes entry by
// entry and keeps what it wrote before an error, which several tests rely on. The path, mode and
// checksum functions are also called directly.
struct Entry {
  std::string name;
  std::string content;
  std::uint8_t host = ZIP_OPSYS_UNIX;
  std::uint32_t attributes = 0;
};

// A zip written with libzip; entry names are stored exactly as given.
void write_zip(const fs::path& path, const std::vector<Entry>& entries) {
  int error = 0;
  // ZIP_TRUNCATE empties an existing archive, so a test that calls unpack() several times never
  // mixes old entries with new ones.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_int64_t index;
    // Only a forward slash makes a real directory entry here. "win\\dir\\" is therefore stored as
    // an empty file, and the extractor itself has to see that its name means a folder.
    if (e.name.ends_with('/')) {
      index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      // The last argument 0 leaves the buffer owned by the caller. libzip reads it only when the
      // archive is closed, so the entries must stay alive and unchanged until zip_close.
      zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
      index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    }
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(z);
    // The host value decides how the attributes are read: Unix keeps the file mode in the upper 16
    // bits, DOS keeps flags such as read-only in the low ones.
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, e.host, e.attributes);
  }
  // The archive is written to disk only by this close. A failed ASSERT leaves this helper, not the
  // test that called it.
  ASSERT_EQ(zip_close(z), 0);
}

class ExtractTest : public ::testing::Test {
 protected:
  fs::path archive() const { return dir_.path() / "rt.zip"; }
  fs::path target() const { return dir_.path() / "staging"; }
  // The target folder is not emptied first, so files from an earlier call stay unless the test
  // removes them.
  std::expected<void, std::string> unpack(const std::vector<Entry>& entries, extract::ExtractLimits limits = {}) {
    write_zip(archive(), entries);
    return extract::extract_zip(archive(), target(), nullptr, limits);
  }
  unsigned mode_of(const fs::path& p) const {
    // Zeroed first, so a path that cannot be read gives mode 0 and fails the comparison with any
    // mode expected below.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask keeps the set-id and sticky bits along with the permissions; with 0777 a surviving
    // set-id bit would go unnoticed.
    return st.st_mode & 07777;
  }
  testing::TempDir dir_;
};

TEST(EnclosedName, Table) {
  struct Case {
    std::string name;
    std::optional<std::string> enclosed;
  };
  // Backslashes count as separators, and a leading slash or drive prefix is dropped. A ".."
  // removes the part before it: "a/./b/../c" goes a, a/b, a, a/c. In "a/../../x" the second ".."
  // has nothing left to remove, so the name is refused. The explicit length 3 keeps the NUL byte
  // inside the string.
  const Case cases[] = {
      {"a/b.txt", "a/b.txt"},       {"/abs/x", "abs/x"},      {"\\abs\\x", "abs/x"},    {"C:\\w\\x", "w/x"},
      {"a/./b/../c", "a/c"},        {"a/../b", "b"},          {"../x", std::nullopt},  {"a/../../x", std::nullopt},
      {"a\\..\\..\\x", std::nullopt}, {std::string("a\0b", 3), std::nullopt}, {"./", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = extract::enclosed_name(c.name);
    // Stops here on a difference, so the dereference of c.enclosed below happens only when it
    // holds a value.
    ASSERT_EQ(got.has_value(), c.enclosed.has_value());
    if (got) EXPECT_EQ(got->generic_string(), *c.enclosed);
  }
}

TEST_F(ExtractTest, UnpacksFilesFoldersAndModes) {
  // Unix modes are shifted into the upper half: 0104777 is a regular file with set-user-id and rwx
  // for everyone, 0120777 a symbolic link. The DOS entries carry 0x01 for read-only and 0x20 for
  // the archive flag.
  ASSERT_TRUE(unpack({
      {"bin/", ""},
      {"bin/engine", "ELF", ZIP_OPSYS_UNIX, 0100755u << 16},
      {"bin/setid", "S", ZIP_OPSYS_UNIX, 0104777u << 16},
      {"readonly.txt", "R", ZIP_OPSYS_DOS, 0x01},
      {"dos.txt", "D", ZIP_OPSYS_DOS, 0x20},
      {"/abs/x", "A"},
      {"win\\dir\\", ""},
      {"link", "target/path", ZIP_OPSYS_UNIX, 0120777u << 16},
  }));
  EXPECT_EQ(testing::read_file(target() / "bin" / "engine"), "ELF");
  EXPECT_EQ(mode_of(target() / "bin" / "engine"), 0755u);
  EXPECT_EQ(mode_of(target() / "bin" / "setid"), 0755u);  // never set-id or group/other write
  EXPECT_EQ(mode_of(target() / "readonly.txt"), 0444u);
  EXPECT_EQ(mode_of(target() / "dos.txt"), 0644u);
  EXPECT_EQ(testing::read_file(target() / "abs" / "x"), "A");
  EXPECT_TRUE(fs::is_directory(target() / "win" / "dir"));
  // A link entry becomes an ordinary file holding the link's target text, so no later entry can be
  // written through it.
  EXPECT_FALSE(fs::is_symlink(target() / "link"));
  EXPECT_EQ(testing::read_file(target() / "link"), "target/path");
  // 0x20 sits in the low bits, so the upper 16 bits hold no Unix mode and the function reports
  // none instead of mode 0.
  EXPECT_EQ(extract::extracted_file_mode(ZIP_OPSYS_UNIX, 0x20), std::nullopt);
  EXPECT_EQ(extract::extracted_file_mode(ZIP_OPSYS_UNIX, 0), std::nullopt);
}

TEST_F(ExtractTest, RefusesWhatWouldLeaveTheFolder) {
  // The good entry comes first on purpose: it is on disk afterwards, which shows that names are
  // checked as each entry is reached, not all in advance.
  EXPECT_EQ(testing::error_of(unpack({{"ok.txt", "1"}, {"../x", "evil"}})), "zip_path_traversal");
  EXPECT_TRUE(fs::exists(target() / "ok.txt"));
  // This is where staging/../x would have ended up.
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
  EXPECT_EQ(testing::error_of(unpack({{"a/../../x", "evil"}})), "zip_path_traversal");
  EXPECT_EQ(testing::error_of(unpack({{"a\\..\\..\\x", "evil"}})), "zip_path_traversal");
}

TEST_F(ExtractTest, DeclaredSizeLimitIsCheckedBeforeTheEntryIsWritten) {
  // 60 + 40 = 100 bytes meets the limit exactly and is accepted.
  EXPECT_TRUE(unpack({{"a", std::string(60, 'a')}, {"b", std::string(40, 'b')}}, {.max_total_bytes = 100}));
  // Without this, "b" from the first run would still be there and the check for its absence would
  // fail.
  fs::remove_all(target());
  // 60 + 41 = 101 is one byte over. "a" fits and stays; "b" is refused before its file is created.
  EXPECT_EQ(testing::error_of(unpack({{"a", std::string(60, 'a')}, {"b", std::string(41, 'b')}}, {.max_total_bytes = 100})),
            "local_runtime_extract_size_limit_exceeded");
  EXPECT_TRUE(fs::exists(target() / "a"));
  EXPECT_FALSE(fs::exists(target() / "b"));
  // 6 GiB, that is 6 × 1024³ bytes.
  EXPECT_EQ(extract::ExtractLimits{}.max_total_bytes, 6'442'450'944u);
}

TEST_F(ExtractTest, TwentyThousandEntriesAtMost) {
  std::vector<Entry> entries;
  // Indexes 0 to 20000 make 20,001 entries, one above the bound. The first 20,000 are written, and
  // the error comes at e/20000.
  for (int i = 0; i < 20'001; ++i) entries.push_back({"e/" + std::to_string(i), ""});
  EXPECT_EQ(testing::error_of(unpack(entries)), "local_runtime_extract_too_many_entries");
  EXPECT_TRUE(fs::exists(target() / "e" / "19999"));
  EXPECT_FALSE(fs::exists(target() / "e" / "20000"));
  entries.pop_back();
  fs::remove_all(target());
  EXPECT_TRUE(unpack(entries));
}

TEST_F(ExtractTest, CancelAndBrokenArchives) {
  write_zip(archive(), {{"a", "1"}});
  // Raised before the call, so a perfectly good archive still ends in "cancelled".
  std::atomic<bool> cancel{true};
  EXPECT_EQ(testing::error_of(extract::extract_zip(archive(), target(), &cancel)), "cancelled");
  testing::write_file(dir_.path() / "not.zip", "plain text");
  EXPECT_TRUE(testing::error_of(extract::extract_zip(dir_.path() / "not.zip", target(), nullptr)).starts_with("open_zip_failed: "));
}

TEST(Checksum, DigestAndDeclaredValues) {
  testing::TempDir dir;
  const fs::path empty = dir.path() / "empty";
  const fs::path abc = dir.path() / "abc";
  testing::write_file(empty, "");
  testing::write_file(abc, "abc");
  EXPECT_EQ(checksum::sha256_hex(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(testing::error_of(checksum::sha256_hex(dir.path() / "none")).starts_with("open_download_failed: "));
  const std::string abc_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = abc_hex;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(checksum::check_sha256(abc, abc_hex));
  // Upper-case digits and surrounding whitespace in the declared value are accepted.
  EXPECT_TRUE(checksum::check_sha256(abc, " " + upper + "\n"));
  EXPECT_EQ(testing::error_of(checksum::check_sha256(empty, abc_hex)), "local_runtime_sha256_mismatch");
  // Anything that is not 64 hex digits after trimming counts as missing, not as a mismatch: empty,
  // blank, 63 digits, 65 digits, and 64 characters starting with "zz".
  for (std::string declared : {std::string(""), std::string("  "), abc_hex.substr(1), abc_hex + "0", "zz" + abc_hex.substr(2)})
    EXPECT_EQ(testing::error_of(checksum::check_sha256(abc, declared)), "local_runtime_sha256_missing") << declared;
}

}  // namespace
}  // namespace kerno::engine::runtime::install_support
