// Project lifecycle and import commands through the real executable.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kerno_test_paths.hpp"
#include "support/invoke_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/json.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// Calls commands by name with JSON arguments and checks three things: the answer, the rows in the
// database and the files under the data root. InvokeHome keeps that root for the length of a test,
// so later calls see what earlier ones stored; ok expects a result and refused the serialized
// error. Ids are taken from the answers and used to build the next call or query. After a refusal
// the tests look for leftovers, because a failed command must store neither rows nor folders.
const fs::path kFixtures = fs::path(KERNO_TEST_FIXTURES) / "imports";

// The tool prints 64 hex digits before the file name, so the cut leaves the digest alone. It gives
// a value computed independently of the program's own hashing.
std::string sha256sum_of(const fs::path& path) { return run_process({"/usr/bin/sha256sum", path.string()}).out.substr(0, 64); }

TEST(ImportCommands, ProjectFromAudioThenTheSameSourceAgain) {
  InvokeHome h;
  fs::path wav = h.sources.path() / "X.wav";
  write_silent_wav(wav, 3.0);

  Json detail = h.ok("project_create_from_audio", {{"name", "P"}, {"srcPath", wav.string()}});
  ASSERT_EQ(detail["files"].size(), 1u);
  std::string pid = detail["id"], fid = detail["files"][0]["id"];
  EXPECT_EQ(detail["name"], "P");
  EXPECT_EQ(detail["files"][0]["name"], "X");
  EXPECT_EQ(detail["files"][0]["file_type"], "paired");
  std::string audio_path = h.one("SELECT audio_path FROM files WHERE id = '" + fid + "'");
  // The column holds a path relative to the data root, which is why the next check joins the two.
  EXPECT_EQ(audio_path, "projects/" + pid + "/" + fid + ".wav");
  EXPECT_TRUE(fs::is_regular_file(h.root / audio_path));
  // These queries have no WHERE clause and rely on there being one file row so far.
  EXPECT_EQ(h.one("SELECT import_content_sha256 FROM files"), sha256sum_of(wav));
  EXPECT_EQ(h.one("SELECT import_source_size FROM files"), std::to_string(fs::file_size(wav)));

  // Importing the same content again is allowed. The first import already took the name X from
  // X.wav, so the second becomes "X (2)".
  Json again = h.ok("import_audio_to_project", {{"projectId", pid}, {"name", "X"}, {"srcPath", wav.string()}});
  ASSERT_EQ(again["files"].size(), 2u);
  EXPECT_EQ(again["files"][1]["name"], "X (2)");
  // The next start opens both stored media to the asset protocol.
  h.ok("project_list", Json::object());
  EXPECT_NE(h.log().find("INFO asset_scope_ok root=" + h.root.string() + " media_files=2"), std::string::npos)
      << h.log();
}

TEST(ImportCommands, RefusedSourcesAndIdsLeaveNothing) {
  InvokeHome h;
  fs::path dir = h.sources.path();
  // A folder exists but is not a file, and is answered like a source that is missing.
  EXPECT_EQ(h.refused("project_create_from_audio", {{"name", "P"}, {"srcPath", dir.string()}}),
            Json("源文件不存在: " + dir.string()).dump());
  fs::path wav = dir / "take.wav";
  write_silent_wav(wav);
  // Joined to the projects folder, this id would climb out of the data root. It is refused as an
  // unknown project, and the checks below confirm that no folder appeared inside or outside.
  EXPECT_EQ(h.refused("import_audio_to_project", {{"projectId", "../../x"}, {"name", "x"}, {"srcPath", wav.string()}}),
            Json("项目不存在：../../x").dump());
  EXPECT_EQ(h.ok("project_list", Json::object()), Json::array());
  EXPECT_FALSE(fs::exists(h.root / "projects"));
  EXPECT_FALSE(fs::exists(h.home.path() / "x"));
}

TEST(ImportCommands, ProjectFromSubtitles) {
  InvokeHome h;
  Json detail = h.ok("create_project_from_text", {{"name", "字幕"}, {"srcPath", (kFixtures / "interview.srt").string()}});
  ASSERT_EQ(detail["files"].size(), 1u);
  EXPECT_EQ(detail["files"][0]["name"], "interview");
  EXPECT_EQ(detail["files"][0]["file_type"], "text");
  // The inner query fixes the order before the rows are joined into start-end:text pieces. Times
  // are seconds, so 62.25 stands for one minute and 2.25 seconds, and the line break inside the
  // first cue is kept.
  EXPECT_EQ(h.one("SELECT group_concat(start_sec || '-' || end_sec || ':' || text, '|') FROM "
                  "(SELECT * FROM segments ORDER BY idx)"),
            "1.0-2.5:你好\nworld|62.25-65.0:第二句");

  EXPECT_EQ(h.refused("create_project_from_text",
                      {{"name", "坏"}, {"srcPath", (kFixtures / "bad_timestamp.srt").string()}}),
            Json("SRT 时间戳格式错误").dump());
  // The single project and both segments come from the good file; the refused one has added
  // nothing.
  EXPECT_EQ(h.one("SELECT COUNT(*) FROM projects"), "1");
  EXPECT_EQ(h.one("SELECT COUNT(*) FROM segments"), "2");
}

TEST(ProjectCommands, RenameDeleteAndALinkedFolder) {
  InvokeHome h;
  Json created = h.ok("create_empty_project", {{"name", "P"}});
  std::string pid = created["id"];
  EXPECT_EQ(h.refused("rename_project", {{"projectId", pid}, {"name", "   "}}),
            R"({"code":"empty_project_name","message":"项目名称不能为空。"})");
  // A new name is trimmed before it is stored, and one that is blank after trimming is refused.
  EXPECT_EQ(h.ok("rename_project", {{"projectId", pid}, {"name", " Q "}})["name"], "Q");

  fs::path wav = h.sources.path() / "take.wav";
  write_silent_wav(wav);
  h.ok("import_audio_to_project", {{"projectId", pid}, {"name", "take"}, {"srcPath", wav.string()}});
  ASSERT_TRUE(fs::is_directory(h.root / "projects" / pid));
  EXPECT_EQ(h.ok("project_delete", {{"projectId", pid}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(h.root / "projects" / pid));
  // Deleting twice is an error, not a silent success.
  EXPECT_EQ(h.refused("project_delete", {{"projectId", pid}}),
            R"({"code":"project_not_found","message":"项目不存在或已被删除。"})");

  std::string linked = h.ok("create_empty_project", {{"name", "L"}})["id"];
  // The project's folder is now a link to the folder holding take.wav, so a delete that followed
  // it would destroy files the library does not own.
  fs::create_directory_symlink(h.sources.path(), h.root / "projects" / linked);
  // The command still succeeds because the row is removed. Only the cleanup of the folder
  // declines, leaves the link and writes a warning.
  EXPECT_EQ(h.ok("project_delete", {{"projectId", linked}}), Json(nullptr));
  EXPECT_TRUE(fs::is_symlink(h.root / "projects" / linked));
  EXPECT_TRUE(fs::exists(wav));
  EXPECT_EQ(h.one("SELECT COUNT(*) FROM projects"), "0");
  EXPECT_NE(h.log().find("WARN project_storage_cleanup project_id=" + linked +
                         " 拒绝删除：项目目录为符号链接，请先移除链接。"),
            std::string::npos);
}

TEST(ProjectCommands, MetadataAndEmptyTextFile) {
  InvokeHome h;
  std::string pid = h.ok("create_empty_project", {{"name", "P"}})["id"];
  // Text is trimmed, and an explicit null comes back as null.
  Json updated = h.ok("update_project_metadata", {{"projectId", pid}, {"narrator", " 张三 "}, {"subject", nullptr}});
  EXPECT_EQ(updated["narrator"], "张三");
  EXPECT_EQ(updated["subject"], nullptr);
  Json with_file = h.ok("create_empty_text_file", {{"projectId", pid}, {"name", "笔记"}});
  ASSERT_EQ(with_file["files"].size(), 1u);
  EXPECT_EQ(with_file["files"][0]["name"], "笔记");
  // This command reports an unknown id under its own code, different from the one project_delete
  // uses.
  EXPECT_EQ(h.refused("update_project_metadata", {{"projectId", "none"}}),
            R"({"code":"project_not_found_by_id","message":"项目不存在：none"})");
}

}  // namespace
}  // namespace kerno::testing
