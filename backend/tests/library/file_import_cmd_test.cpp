// Attaching a transcript to a recording, or adding it as a text file.
#include <gtest/gtest.h>

#include "editing/segment_cmd.hpp"
#include "kerno_test_paths.hpp"
#include "library/file_import_cmd.hpp"
#include "support/library_fixture.hpp"

namespace kerno::library::file_import_cmd {
namespace {

namespace fs = std::filesystem;
using testing::Library;
using testing::TempDir;
using testing::write_file;

// Tests copy this into a temporary directory under a name of their choice, because the file's stem
// decides which recording it matches.
const fs::path kSrt = fs::path(KERNO_TEST_FIXTURES) / "imports" / "interview.srt";

// Bundles a library, a directory for source files and one project. The library must be declared
// before the project, whose initializer uses it.
struct Import {
  Library lib;
  TempDir sources;
  std::string project = lib.project("P");

  // Without a target the command looks for a recording by the transcript's name; with one, that
  // file id is used.
  std::expected<TranscriptImportOutcome, std::string> run(const fs::path& src,
                                                           const std::optional<std::string>& target = std::nullopt) {
    return import_transcript_to_project_inner(lib.state(), project, src.string(), target);
  }
  // Joins the segment texts in idx order. A file without segments gives an empty string.
  std::string texts(const std::string& file_id) {
    return lib.one("SELECT group_concat(text, '|') FROM (SELECT text FROM segments WHERE file_id = '" + file_id +
                   "' ORDER BY idx)");
  }
};

// The steps share one library, and each outcome depends on the files the earlier steps left
// behind.
TEST(TranscriptImport, TheThreeOutcomes) {
  Import t;
  fs::path srt = t.sources.path() / "interview.srt";
  fs::copy_file(kSrt, srt);

  // No recording of that name (a text file of that name does not count): a new text file.
  std::string text = t.lib.file(t.project, "interview");
  auto created = t.run(srt);
  ASSERT_TRUE(created) << created.error();
  Json wire = *created;
  EXPECT_EQ(wire["outcome"], "created_text");
  EXPECT_EQ(wire["project"]["id"], t.project);
  std::string new_text = wire["file_id"];
  // The existing text file already holds the plain name, so the new one gets a numbered suffix.
  EXPECT_EQ(t.lib.one("SELECT name || ' ' || file_type FROM files WHERE id = '" + new_text + "'"),
            "interview (2) text");

  // One recording of that name: attached; it stays paired and keeps its own provenance.
  t.lib.sql("UPDATE files SET name = 'notes' WHERE id = ?1", text);
  // The text file was renamed first, which frees the name for this recording. "interview (2)" has
  // a different stem and does not compete.
  std::string rec = t.lib.file(t.project, "interview", "wav");
  // A recognisable path, so that the check after attaching would notice if the transcript's path
  // replaced it.
  t.lib.sql("UPDATE files SET import_source_path = '/rec.wav' WHERE id = ?1", rec);
  auto attached = t.run(srt);
  ASSERT_TRUE(attached) << attached.error();
  wire = *attached;
  std::vector<std::string> keys;
  for (const auto& [key, value] : wire.items()) keys.push_back(key);
  // The order of the keys is part of the check: sorted keys would put file_id first.
  EXPECT_EQ(keys, (std::vector<std::string>{"outcome", "project", "file_id"}));
  EXPECT_EQ(wire["outcome"], "attached");
  EXPECT_EQ(wire["file_id"], rec);
  // Two cues become two segments, and the line break inside the first cue is kept.
  EXPECT_EQ(t.texts(rec), "你好\nworld|第二句");
  EXPECT_EQ(t.lib.one("SELECT file_type || ' ' || import_source_path FROM files WHERE id = '" + rec + "'"),
            "paired /rec.wav");

  // Two of them (a library from before names were unique): the front end is asked to
  // choose, the most recently changed first.
  t.lib.sql("DROP INDEX idx_files_name_unique");
  std::string other = t.lib.file(t.project, "interview", "wav", "audio_only");
  // A time far beyond the current clock in milliseconds, so this file sorts first however fast the
  // test runs.
  t.lib.sql("UPDATE files SET updated_at_ms = 9e12 WHERE id = ?1", other);
  auto need = t.run(srt);
  // Needing a choice is a successful result, not an error.
  ASSERT_TRUE(need);
  wire = *need;
  EXPECT_EQ(wire["outcome"], "need_target");
  EXPECT_EQ(wire["transcript_stem"], "interview");
  ASSERT_EQ(wire["candidates"].size(), 2u);
  EXPECT_EQ(wire["candidates"][0]["id"], other);
  EXPECT_EQ(wire["candidates"][0]["segment_count"], 0);
  EXPECT_EQ(wire["candidates"][1]["id"], rec);

  // Repeating the import with one of the candidate ids settles the choice.
  auto chosen = t.run(srt, other);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(Json(*chosen)["file_id"], other);
  // Attaching a transcript turns an audio_only file into a paired one.
  EXPECT_EQ(t.lib.one("SELECT file_type FROM files WHERE id = '" + other + "'"), "paired");
  // The renamed text file received no segments in any of the steps.
  EXPECT_EQ(t.texts(text), "");
}

TEST(TranscriptImport, ReplacedSegmentsCanBeRestoredFromTheEditLog) {
  Import t;
  std::string rec = t.lib.file(t.project, "talk", "wav");
  testing::write_silent_wav(t.lib.root() / t.lib.audio_path(rec), 10.0);
  t.lib.segments(rec, {"old one", "old two"});
  fs::path txt = t.sources.path() / "talk.vtt";
  write_file(txt, "WEBVTT\n\nnew paragraph\n");
  ASSERT_TRUE(t.run(txt));
  // The blank line separates paragraphs, so the header line becomes a segment of its own.
  EXPECT_EQ(t.texts(rec), "WEBVTT|new paragraph");

  EXPECT_EQ(t.lib.one("SELECT kind || ' ' || json_extract(detail, '$.count') FROM edit_log"),
            std::string(kReplacedByTranscriptKind) + " 2");
  // The id is read while the log has a single row; restoring adds another, and the query would no
  // longer be unambiguous.
  std::int64_t entry = std::stoll(t.lib.one("SELECT id FROM edit_log"));
  auto restored = editing::segment_cmd::restore_segments_from_edit_log(t.lib.state(), rec, entry);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(t.texts(rec), "old one|old two");

  // A file without segments has nothing to keep.
  std::string fresh = t.lib.file(t.project, "fresh", "wav");
  // The target is needed because the transcript is named "talk" and would not match "fresh".
  ASSERT_TRUE(t.run(txt, fresh));
  // Only the earlier replacement and the restore are logged; the import into the empty file added
  // nothing.
  EXPECT_EQ(t.lib.one("SELECT group_concat(kind) FROM edit_log"),
            std::string(kReplacedByTranscriptKind) + ",restore_from_edit_log");
}

TEST(TranscriptImport, AttachingToATextFileRecordsTheTranscriptAsItsSource) {
  Import t;
  std::string text = t.lib.file(t.project, "notes");
  fs::path srt = t.sources.path() / "x.srt";
  fs::copy_file(kSrt, srt);
  // The stem "x" does not match "notes", so the file is named explicitly.
  ASSERT_TRUE(t.run(srt, text));
  // Unlike a recording, a text file takes over the transcript's path and size. The stored path is
  // canonical, so the expected one is resolved too, in case the temporary directory is reached
  // through a symbolic link.
  EXPECT_EQ(t.lib.one("SELECT file_type || ' ' || import_source_path || ' ' || import_source_size FROM files"),
            "text " + fs::canonical(srt).string() + " " + std::to_string(fs::file_size(srt)));
}

TEST(TranscriptImport, RefusalsLeaveTheSegments) {
  Import t;
  std::string rec = t.lib.file(t.project, "talk", "wav");
  t.lib.segments(rec, {"keep"});
  // A valid file id in another project, to tell "wrong project" apart from "no such file".
  std::string elsewhere = t.lib.file(t.lib.project("Q"), "x", "wav");
  fs::path empty = t.sources.path() / "empty.srt";
  // Only line breaks: the file can be read but yields no segments, and must be refused rather than
  // empty the recording.
  write_file(empty, "\n\n");
  fs::path bad = t.sources.path() / "bad.srt";
  fs::copy_file(fs::path(KERNO_TEST_FIXTURES) / "imports" / "bad_timestamp.srt", bad);
  fs::path good = t.sources.path() / "good.srt";
  fs::copy_file(kSrt, good);
  // The first three cases fail because of the source, the last two because of the target. A
  // directory given as the source is reported as a missing file.
  struct Case {
    fs::path src;
    std::string target, error;
  } cases[] = {
      {empty, rec, "字幕文件未解析到任何语段"},
      {bad, rec, "SRT 时间戳格式错误"},
      {t.sources.path(), rec, "源文件不存在: " + t.sources.path().string()},
      {good, elsewhere, "文件不属于当前项目: " + elsewhere},
      {good, "nope", "文件不存在: nope"},
  };
  for (const auto& c : cases) {
    auto r = t.run(c.src, c.target);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error(), c.error);
  }
  // Three of the cases aimed at this recording, so one check after the loop covers them together.
  EXPECT_EQ(t.texts(rec), "keep");
  // A refused import must not leave a log entry for a replacement that did not happen.
  EXPECT_EQ(t.lib.one("SELECT COUNT(*) FROM edit_log"), "0");
}

}  // namespace
}  // namespace kerno::library::file_import_cmd
