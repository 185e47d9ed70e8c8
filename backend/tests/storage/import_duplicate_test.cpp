// Finding files of a project that came from the same source path or hold the same content.
#include <gtest/gtest.h>

#include "kerno_test_paths.hpp"
#include "storage/import_duplicate.hpp"
#include "storage/import_provenance.hpp"
#include "storage/text_segments.hpp"
#include "support/library_fixture.hpp"

namespace kerno::storage::import_duplicate {
namespace {

namespace fs = std::filesystem;
using testing::Library;
using testing::TempDir;
using testing::write_file;

// Checks how an incoming source file is matched against the stored files of one project, by source
// path or by content. Most tests seed rows through Check, prepare a source on disk and run the
// check on it. Provenance is a snapshot taken when a row is seeded, so a source rewritten later no
// longer agrees with its row. Matches are compared as lists of ids in the order they were
// returned, which this helper extracts.
std::vector<std::string> ids(const std::vector<ImportDuplicateFileMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m.file_id);
  return out;
}

// The project is created from lib during member initialization, so lib has to stay declared before
// it.
struct Check {
  Library lib;
  TempDir sources;
  std::string project = lib.project("P");

  // A refusal fails the test without ending it, and the empty result lets the remaining
  // expectations run. Tests that expect a refusal call the checked function directly instead.
  ImportDuplicateCheck run(const fs::path& src, const std::optional<std::string>& replace = std::nullopt) {
    auto r = check_project_import_duplicate(lib.state(), project, src.string(), replace);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : ImportDuplicateCheck{};
  }
  // A file whose provenance says it came from `src`.
  std::string imported_from(const std::string& name, const fs::path& src) {
    std::string id = lib.file(project, name);
    auto p = import_provenance::import_provenance_for_src(src.string());
    lib.sql("UPDATE files SET import_source_path = ?1, import_content_sha256 = ?2, import_source_size = ?3 WHERE id = ?4",
            p->source_path, p->content_sha256, static_cast<std::int64_t>(p->source_size), id);
    return id;
  }
};

TEST(ImportDuplicate, SamePathWinsEvenAfterTheContentChanged) {
  Check c;
  fs::path src = c.sources.path() / "take.txt";
  write_file(src, "one");
  std::string f = c.imported_from("take", src);
  // These bytes are not valid UTF-8, and a .txt like this is refused when no path matches, as
  // Refusals shows. The run succeeds here because the path match settles the answer before the
  // text is decoded.
  write_file(src, "\xff not text any more");
  // The link has another name but resolves to the same canonical path that provenance recorded, so
  // both spellings must find the row.
  fs::create_symlink(src, c.sources.path() / "link.txt");

  for (const fs::path& chosen : {src, c.sources.path() / "link.txt"}) {
    auto r = c.run(chosen);
    EXPECT_EQ(ids(r.by_source_path), std::vector<std::string>{f}) << chosen;
    EXPECT_TRUE(r.by_content_hash.empty());
  }
  // Leaving out the replace target empties the path list, yet the run must still succeed on the
  // undecodable file. Dropping the match therefore must not send the check on to the content.
  EXPECT_TRUE(c.run(src, f).by_source_path.empty());
}

TEST(ImportDuplicate, SameBytesUnderAnotherPath) {
  Check c;
  fs::path first = c.sources.path() / "a.wav";
  testing::write_silent_wav(first);
  std::string f = c.imported_from("a", first);
  fs::path again = c.sources.path() / "renamed.wav";
  fs::copy_file(first, again);
  auto r = c.run(again);
  EXPECT_TRUE(r.by_source_path.empty());
  EXPECT_EQ(ids(r.by_content_hash), std::vector<std::string>{f});
  // Dumping the result pins the spelling and order of the JSON keys as well as the values.
  Json wire = r;
  EXPECT_EQ(wire.dump(), R"({"bySourcePath":[],"byContentHash":[{"fileId":")" + f + R"(","fileName":"a"}]})");
}

TEST(ImportDuplicate, FilesWithoutProvenanceCompareTheirSegmentsAndStoredMedia) {
  Check c;
  // A recording stored relative to the media base: found there, not under the working directory.
  std::string audio = c.lib.file(c.project, "rec", "wav");
  fs::path same_audio = c.sources.path() / "copy.wav";
  fs::copy_file(c.lib.root() / c.lib.audio_path(audio), same_audio);
  // A text file imported from another file whose paragraphs give the same segments.
  std::string text = c.lib.file(c.project, "notes");
  fs::path paragraphs = c.sources.path() / "other.txt";
  write_file(paragraphs, "first paragraph\n\nsecond one\n");
  // The rows take uid, index, times and text straight from the parser, so the fingerprint of the
  // stored segments equals the one computed for the incoming file.
  for (const auto& s : text_segments::parse_txt(testing::read_file(paragraphs)))
    c.lib.sql("INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
              text, *s.uid, s.idx, s.start_sec, s.end_sec, s.text);

  // Guards the premise of the test: if the working directory were the library root, a relative
  // media path resolved against the wrong base would still be found.
  ASSERT_NE(fs::current_path(), c.lib.root());
  EXPECT_EQ(ids(c.run(same_audio).by_content_hash), std::vector<std::string>{audio});
  EXPECT_EQ(ids(c.run(paragraphs).by_content_hash), std::vector<std::string>{text});
}

TEST(ImportDuplicate, RowsOfAnotherSizeAreNotHashed) {
  Check c;
  std::string audio = c.lib.file(c.project, "rec", "wav");
  fs::path same_audio = c.sources.path() / "copy.wav";
  fs::copy_file(c.lib.root() / c.lib.audio_path(audio), same_audio);
  // The copy has the same bytes as the stored recording, so a recorded size of 3 is what keeps the
  // row out.
  c.lib.sql("UPDATE files SET import_source_size = 3");
  EXPECT_TRUE(c.run(same_audio).by_content_hash.empty());
}

TEST(ImportDuplicate, ReplaceTargetIsLeftOutInOrder) {
  ImportDuplicateCheck check{{}, {{"a", "A"}, {"b", "B"}, {"c", "C"}}};
  // Removing b from a, b, c must give a, c: the other matches keep their order.
  EXPECT_EQ(ids(filter_replace_target_bypass(check, "b").by_content_hash), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ids(filter_replace_target_bypass(check, std::nullopt).by_content_hash).size(), 3u);
}

TEST(ImportDuplicate, Refusals) {
  Check c;
  fs::path bad_text = c.sources.path() / "bad.txt";
  write_file(bad_text, "\xff\xfe");
  // The upper-case extension must still lead to the SRT parser, whose timestamp error is expected
  // below.
  fs::path bad_srt = c.sources.path() / "bad.SRT";
  fs::copy_file(fs::path(KERNO_TEST_FIXTURES) / "imports" / "bad_timestamp.srt", bad_srt);
  // A directory is refused with the same message as a missing path.
  struct Case {
    fs::path src;
    std::string error;
  } cases[] = {
      {c.sources.path(), "源文件不存在: " + c.sources.path().string()},
      {c.sources.path() / "missing.wav", "源文件不存在: " + (c.sources.path() / "missing.wav").string()},
      {bad_text, "读取文件失败: stream did not contain valid UTF-8"},
      {bad_srt, "SRT 时间戳格式错误"},
  };
  for (const auto& k : cases) {
    auto r = check_project_import_duplicate(c.lib.state(), c.project, k.src.string(), std::nullopt);
    ASSERT_FALSE(r) << k.src;
    EXPECT_EQ(r.error(), k.error);
  }
  // An unknown project has no duplicates.
  fs::path ok = c.sources.path() / "ok.txt";
  write_file(ok, "x");
  auto r = check_project_import_duplicate(c.lib.state(), "unknown", ok.string(), std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->by_source_path.empty() && r->by_content_hash.empty());
}

TEST(ImportDuplicate, HashesCompareWithoutAsciiCase) {
  // The incoming file carries a content hash and a text fingerprint, and a stored hash may equal
  // either one.
  IncomingImportCheck incoming{"abcdef", std::string("0123ff"), 1, 0};
  EXPECT_TRUE(content_hash_matches(incoming, "ABCDEF"));
  EXPECT_TRUE(content_hash_matches(incoming, "0123FF"));
  // A prefix of the hash is not a match.
  EXPECT_FALSE(content_hash_matches(incoming, "abcde"));
  // With the fingerprint gone, the value that matched it above no longer matches, since the
  // content hash is different.
  incoming.text_fingerprint.reset();
  EXPECT_FALSE(content_hash_matches(incoming, "0123ff"));
}

}  // namespace
}  // namespace kerno::storage::import_duplicate
