// Projects and files made from recordings and texts, on a temporary data root.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "library/project_create_cmd.hpp"
#include "storage/import_provenance.hpp"
#include "storage/queries.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/uuid.hpp"

namespace kerno::library::project_create_cmd {
namespace {

namespace fs = std::filesystem;
using testing::DbFixture;
using testing::query_text;
using testing::TempDir;
using testing::write_file;

// Drives the import functions directly on a temporary data root and checks what they store, or
// leave behind when they fail. Library adds a folder of source files to DbFixture: a test writes a
// source there, imports it through state(), then reads the rows with one and count and the media
// with entries. Several tests install a trigger that makes SQLite refuse a statement, so an import
// fails after its earlier steps have already run. Each test has its own Library, but the cases in
// a table share one, so counts add up across them.
struct Library : DbFixture {
  TempDir sources;

  // The content is WAV whatever the name says, so the expected extensions depend on the name
  // alone.
  fs::path wav(const std::string& name) {
    fs::path p = sources.path() / name;
    testing::write_silent_wav(p, 0.5);
    return p;
  }
  fs::path text(const std::string& name, const std::string& content) {
    fs::path p = sources.path() / name;
    write_file(p, content);
    return p;
  }
  std::string one(const std::string& sql) { return query_text(state().db_path, sql); }
  std::string count(const std::string& table) { return one("SELECT COUNT(*) FROM " + table); }
  std::string stored_audio_path(const std::string& file_id) {
    return one("SELECT audio_path FROM files WHERE id = '" + file_id + "'");
  }
  std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code overload a folder that does not exist gives an empty list and no
    // exception.
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
    return out;
  }
};

// Success becomes an empty string, so a table can hold expected successes and failures in one
// column and compare them alike.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string() : r.error();
}

TEST(AudioImport, NewProjectStoresTheCopyUnderItsFileId) {
  Library lib;
  // Extension and display name both come from the source name. MP3 is lowered and a missing
  // extension becomes dat. The name .m4a has no extension by the rules of std::filesystem, so it
  // gets dat too, and a default display name.
  struct Case {
    const char* source;
    const char* ext;
    const char* file_name;
  } cases[] = {
      {"Interview.MP3", "mp3", "Interview"},
      {"recording", "dat", "recording"},
      {".m4a", "dat", "未命名音频"},
  };
  for (const auto& c : cases) {
    fs::path src = lib.wav(c.source);
    auto made = project_create_from_audio_inner(lib.state(), "P", src.string());
    ASSERT_TRUE(made.has_value()) << c.source << ": " << made.error();
    const auto& detail = made->detail;
    ASSERT_EQ(detail.files.size(), 1u) << c.source;
    const auto& file = detail.files[0];
    EXPECT_EQ(detail.name, "P");
    EXPECT_EQ(file.name, c.file_name);
    EXPECT_EQ(file.file_type, "paired");
    std::string rel = fmt::format("projects/{}/{}.{}", detail.id, file.id, c.ext);
    EXPECT_EQ(lib.stored_audio_path(file.id), rel);
    // Compares the files themselves and not the spelling of the paths, and fails if either is
    // missing.
    EXPECT_TRUE(fs::equivalent(made->recorded_path, lib.root() / rel));
    EXPECT_EQ(testing::read_file(lib.root() / rel), testing::read_file(src));
    EXPECT_EQ(lib.one("SELECT import_content_sha256 FROM files WHERE id = '" + file.id + "'"),
              storage::import_provenance::file_sha256_hex(src).value());
    // The origin is recorded in resolved form, so links or relative parts in the given path do not
    // reach the column.
    EXPECT_EQ(lib.one("SELECT import_source_path FROM files WHERE id = '" + file.id + "'"),
              fs::canonical(src).string());
  }
}

TEST(AudioImport, IntoAnExistingProjectWithLibraryWideUniqueNames) {
  Library lib;
  auto project = create_empty_project(lib.state(), "P");
  ASSERT_TRUE(project.has_value());
  fs::path src = lib.wav("take.wav");
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    auto r = import_audio_to_project_inner(lib.state(), project->id, "X", src.string());
    ASSERT_TRUE(r.has_value()) << r.error();
    // Not strictly greater, because project and import can fall into the same millisecond.
    EXPECT_GE(r->detail.updated_at_ms, project->updated_at_ms);
    // Only the list after the last pass counts: the first pass yields X, the second X and "X (2)".
    names.clear();
    for (const auto& f : r->detail.files) names.push_back(f.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"X", "X (2)"}));
}

TEST(AudioImport, ProjectIdsAreCheckedBeforeAnyPathIsBuilt) {
  Library lib;
  // The row really exists, so a mere lookup of the id would succeed; the refusal has to come from
  // the form of the id.
  lib.add_project("../../x", "stored with a hostile id");
  fs::path src = lib.wav("take.wav");
  // The last id is well formed but belongs to no project. All four give the same message, so the
  // caller cannot tell a malformed id from an unknown one.
  for (const std::string& id : std::vector<std::string>{"../../x", "", "..", kerno::utils::uuid::new_v4()}) {
    auto r = import_audio_to_project_inner(lib.state(), id, "X", src.string());
    ASSERT_FALSE(r.has_value()) << id;
    EXPECT_EQ(r.error(), "项目不存在：" + id);
  }
  EXPECT_FALSE(fs::exists(lib.root() / "projects"));
  EXPECT_FALSE(fs::exists(lib.root().parent_path() / "x"));
  EXPECT_EQ(lib.count("files"), "0");
}

TEST(AudioImport, FailuresLeaveNoMedia) {
  Library lib;
  fs::path src = lib.wav("take.wav");
  auto dir = lib.sources.path();
  // The source is checked before anything is created, so not even the projects folder appears.
  auto r = project_create_from_audio_inner(lib.state(), "P", dir.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "源文件不存在: " + dir.string());
  EXPECT_FALSE(fs::exists(lib.root() / "projects"));

  // A failure after the copy removes the new project's folder.
  lib.sql("CREATE TRIGGER refuse_projects BEFORE INSERT ON projects BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The copy is already on disk when the insert is refused. The text given to RAISE arrives
  // unchanged as the error.
  r = project_create_from_audio_inner(lib.state(), "P", src.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "refused");
  // The projects folder itself may remain; only the folder of the failed project has to be gone.
  EXPECT_TRUE(lib.entries(lib.root() / "projects").empty());
  lib.sql("DROP TRIGGER refuse_projects");

  // In an existing project only the failed import's medium goes.
  auto first = project_create_from_audio_inner(lib.state(), "P", src.string());
  ASSERT_TRUE(first.has_value()) << first.error();
  fs::path project_dir = first->recorded_path.parent_path();
  // The blank name fails this import, while the project and its first medium belong to an earlier
  // one and must stay.
  r = import_audio_to_project_inner(lib.state(), first->detail.id, " ", src.string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "文件名不能为空。");
  EXPECT_EQ(lib.entries(project_dir), std::vector<fs::path>{first->recorded_path.filename()});
  EXPECT_EQ(lib.count("files"), "1");
}

TEST(TextImport, ParserFollowsTheExtension) {
  Library lib;
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,500\nHello\nworld\n\n2\n00:00:03,000 --> 00:00:04,000\n再见\n";
  // Only .srt, in any case, is read as cues, and there line breaks inside a cue stay. Everything
  // else is split at blank lines, with single breaks turned into spaces: the .vtt file thus yields
  // its header and "00:00.000 --> 00:01.000 Hi" as two plain segments. A blank file still gives a
  // project and a file, with no segments.
  struct Case {
    const char* source;
    std::string content;
    const char* file_name;
    std::vector<std::string> texts;
  } cases[] = {
      {"Notes.SRT", srt, "Notes", {"Hello\nworld", "再见"}},
      {"cues.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nHi\n", "cues", {"WEBVTT", "00:00.000 --> 00:01.000 Hi"}},
      {"plain", "第一段\n\n第二段", "plain", {"第一段", "第二段"}},
      {"blank.txt", " \n", "blank", {}},
  };
  for (const auto& c : cases) {
    fs::path src = lib.text(c.source, c.content);
    auto made = create_project_from_text_inner(lib.state(), "P", src.string());
    ASSERT_TRUE(made.has_value()) << c.source << ": " << made.error();
    ASSERT_EQ(made->files.size(), 1u);
    EXPECT_EQ(made->files[0].name, c.file_name);
    EXPECT_EQ(made->files[0].file_type, "text");
    auto conn = lib.conn();
    auto file = storage::queries::file_detail_from_conn(*conn, made->files[0].id);
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_FALSE(file->audio_path.has_value());
    std::vector<std::string> texts;
    for (const auto& s : file->segments) {
      texts.push_back(s.text);
      EXPECT_EQ(s.text_stage, "auto_transcribe");
      // One condition covers three fields: it fails if an imported segment has a kind, is frozen
      // or carries a detail.
      EXPECT_FALSE(s.kind.has_value() || s.frozen || s.detail.has_value());
    }
    EXPECT_EQ(texts, c.texts) << c.source;
    EXPECT_EQ(lib.one("SELECT import_content_sha256 FROM files WHERE id = '" + made->files[0].id + "'"),
              storage::import_provenance::file_sha256_hex(src).value());
  }
}

TEST(TextImport, IntoAnExistingProjectReturnsTheNewFileId) {
  Library lib;
  auto project = create_empty_project(lib.state(), "P");
  ASSERT_TRUE(project.has_value());
  fs::path src = lib.text("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n");
  auto r = import_text_to_project_inner(lib.state(), project->id, "稿", src.string());
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->detail.files.size(), 1u);
  // The id is returned beside the detail so that the caller can tell the new file from others in
  // the project.
  EXPECT_EQ(r->detail.files[0].id, r->file_id);
  EXPECT_EQ(r->detail.files[0].name, "稿");
  EXPECT_EQ(r->detail.files[0].segment_count, 1);
}

TEST(TextImport, FailuresStoreNothing) {
  Library lib;
  // The first cue is valid and only the second has a dot where SubRip wants a comma, so this also
  // shows that no part of a text is kept when a later cue fails.
  fs::path bad_time = lib.text("bad.srt", "1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03.000 --> 00:00:04.000\nB\n");
  // In UTF-8 the byte e9 opens a sequence of three bytes, and here the text ends right after it.
  fs::path latin1 = lib.text("legacy.txt", "caf\xe9");
  fs::path good = lib.text("good.txt", "text");
  // 1e305 hours times 3600 is 3.6e308 seconds, beyond the largest double of about 1.8e308. The
  // start would become infinite, so it is refused like a malformed timestamp.
  fs::path infinite = lib.text("huge.srt", "1\n1e305:00:00,000 --> 00:00:02,000\nA\n");
  // Sparse, so the refusal must come from the size and not from reading.
  fs::path oversized = lib.text("huge.txt", "x");
  // One byte over the limit of 67108864. The message rounds to one decimal and therefore still
  // reads 64.0 MiB.
  fs::resize_file(oversized, 64ull * 1024 * 1024 + 1);
  struct Case {
    std::string project_id;  // empty: a new project
    fs::path source;
    std::string error;
  } cases[] = {
      {"", bad_time, "SRT 时间戳格式错误"},
      {"", infinite, "SRT 时间戳格式错误"},
      {"", oversized, "文本文件过大（64.0 MiB），导入上限为 64 MiB。"},
      {"", latin1, "读取文件失败: stream did not contain valid UTF-8"},
      {"", lib.sources.path(), "源文件不存在: " + lib.sources.path().string()},
      {kerno::utils::uuid::new_v4(), good, "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    // An id in the case selects the import into an existing project. The one used here has no row,
    // so the refusal comes from the foreign key in the database.
    auto error = c.project_id.empty()
                     ? error_of(create_project_from_text_inner(lib.state(), "P", c.source.string()))
                     : error_of(import_text_to_project_inner(lib.state(), c.project_id, "N", c.source.string()));
    EXPECT_EQ(error, c.error) << c.source;
  }
  // Checked once after all cases: a leftover from any of them would raise one of the counts.
  EXPECT_EQ(lib.count("projects"), "0");
  EXPECT_EQ(lib.count("files"), "0");
  EXPECT_EQ(lib.count("segments"), "0");
}

// `count` cues of SubRip, or paragraphs of text, each "x" except the last, which is `last`.
std::string cues(std::size_t count, const std::string& last = "x") {
  std::string out;
  // Numbering starts at 1, and each cue ends with a blank line. cues(2, "z") gives cue 1 with "x"
  // and cue 2 with "z".
  for (std::size_t i = 1; i <= count; ++i) out += fmt::format("{}\n00:00:01,000 --> 00:00:02,000\n{}\n\n", i, i == count ? last : "x");
  return out;
}
std::string paragraphs(std::size_t count, const std::string& last = "x") {
  std::string out;
  for (std::size_t i = 1; i <= count; ++i) out += (i == count ? last : "x") + "\n\n";
  return out;
}

TEST(TextImport, SegmentCountAndSegmentLengthAreBounded) {
  Library lib;
  // 1048576 bytes, exactly the longest segment that is still accepted; one more "y" goes over.
  const std::string long_text(1u << 20, 'y');
  // Both limits are inclusive: 100000 segments pass and 100001 do not. A segment that is too long
  // is reported by its position counted from 1, so the long text in the last of two cues is number
  // 2.
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // empty: imported
  } cases[] = {
      {"cap.srt", cues(100000), ""},
      {"over.srt", cues(100001), "无法导入：语段数量超过上限（>100000）。"},
      {"over.txt", paragraphs(100001), "无法导入：语段数量超过上限（>100000）。"},
      {"long.txt", paragraphs(1, long_text), ""},
      {"longer.txt", paragraphs(1, long_text + "y"), "无法导入：第 1 个语段过长（>1048576 字节）。"},
      {"longer.srt", cues(2, long_text + "y"), "无法导入：第 2 个语段过长（>1048576 字节）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case because the accepted ones add a file of their own.
    const std::string files_before = lib.count("files");
    auto created = create_project_from_text_inner(lib.state(), "P", lib.text(c.name, c.content).string());
    EXPECT_EQ(error_of(created), c.error);
    if (!c.error.empty()) EXPECT_EQ(lib.count("files"), files_before);
  }
  // 100000 segments from cap.srt plus the single one from long.txt.
  EXPECT_EQ(lib.count("segments"), "100001");
}

TEST(EmptyTextFile, FileRowAndProjectUpdateGoTogether) {
  Library lib;
  auto project = create_empty_project(lib.state(), "P");
  ASSERT_TRUE(project.has_value());
  auto made = create_empty_text_file(lib.state(), project->id, "笔记");
  ASSERT_TRUE(made.has_value()) << made.error();
  ASSERT_EQ(made->files.size(), 1u);
  EXPECT_EQ(made->files[0].file_type, "text");
  EXPECT_EQ(made->files[0].segment_count, 0);

  auto blank = create_empty_text_file(lib.state(), project->id, "  ");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error(), "文件名不能为空。");

  // The file row can be inserted but the update of its project cannot. Both have to share a
  // transaction, or the file would stay behind and the count below would be 2.
  lib.sql("CREATE TRIGGER refuse_touch BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto refused = create_empty_text_file(lib.state(), project->id, "另一个");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "refused");
  EXPECT_EQ(lib.count("files"), "1");
}

TEST(EmptyProject, NameAsReceivedAndFreshIds) {
  Library lib;
  // Creating keeps the surrounding spaces, and equal names are allowed between projects; only the
  // ids differ.
  auto a = create_empty_project(lib.state(), " 同名 ");
  auto b = create_empty_project(lib.state(), " 同名 ");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a->id, b->id);
  EXPECT_TRUE(kerno::utils::uuid::is_canonical(a->id));
  EXPECT_EQ(a->name, " 同名 ");
  // Both stamps must come from one reading of the clock, or they could differ by a millisecond.
  EXPECT_EQ(a->created_at_ms, a->updated_at_ms);
  EXPECT_TRUE(a->files.empty());
}

}  // namespace
}  // namespace kerno::library::project_create_cmd
