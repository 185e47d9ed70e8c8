// The file, search and library-location commands through the real executable.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/desktop_fakes.hpp"
#include "support/invoke_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/json.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// A project holding one recording named `name`; (project id, file id).
std::pair<std::string, std::string> project_with_recording(const InvokeHome& h, const std::string& project,
                                                           const std::string& name) {
  // The extension is appended to whatever name is given, so "a.wav" is read from a source called
  // a.wav.wav. The library name is passed separately and stays "a.wav".
  fs::path wav = h.sources.path() / (name + ".wav");
  write_silent_wav(wav);
  std::string pid = h.ok("create_empty_project", {{"name", project}})["id"];
  // The import answers with the project's details, and the new recording is the last entry in its
  // file list.
  Json detail = h.ok("import_audio_to_project", {{"projectId", pid}, {"name", name}, {"srcPath", wav.string()}});
  return {pid, detail["files"].back()["id"]};
}

TEST(FileCommandWire, RenameCopyAndSearchAnswers) {
  InvokeHome h;
  auto [p, f] = project_with_recording(h, "P", "a.wav");
  auto [q, g] = project_with_recording(h, "Q", "b");
  // The file g is in project Q and the name belongs to a file in P, so names are compared across
  // the whole library.
  EXPECT_EQ(h.refusal_text("rename_file", {{"fileId", g}, {"name", "a.wav"}}), "该名称已存在。");
  EXPECT_EQ(h.refusal_text("rename_file", {{"fileId", g}, {"name", " "}}), "文件名不能为空。");
  EXPECT_EQ(h.refusal_text("rename_file", {{"fileId", "nope"}, {"name", "c"}}), "文件不存在。");
  // The new name deliberately contains % and _, which are wildcards in SQL LIKE; the searches
  // below depend on it.
  EXPECT_EQ(h.ok("rename_file", {{"fileId", g}, {"name", "50% done_1"}}), Json(nullptr));

  // The original still holds "a.wav" in the other project, so the copy gets a number, placed
  // before the extension.
  Json copied = h.ok("copy_file_to_project", {{"fileId", f}, {"destProjectId", q}});
  ASSERT_TRUE(copied.is_object());
  // The new id cannot be predicted, so the answer's own value is put into the expected object, and
  // the comparison covers the remaining fields.
  EXPECT_EQ(copied.dump(),
            Json({{"fileId", copied["fileId"]}, {"finalName", "a (2).wav"}, {"renamed", true}}).dump());
  std::string c = copied["fileId"];
  EXPECT_TRUE(fs::is_regular_file(h.root / h.one("SELECT audio_path FROM files WHERE id = '" + c + "'")));
  // Deleting the original first proves that the copy has a medium of its own, which loading then
  // measures at about one second.
  EXPECT_EQ(h.ok("delete_file", {{"fileId", f}}), Json(nullptr));
  Json loaded = h.ok("load_file", {{"fileId", c}});
  EXPECT_NEAR(loaded["duration_sec"].get<double>(), 1.0, 0.05);

  // The query must match literally. If % acted as a wildcard, "5%" further down would also find
  // "50% done_1"; it has to find nothing.
  Json hits = h.ok("welcome_search_files", {{"query", "50%"}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].dump(), Json({{"project_id", q},
                                  {"project_name", "Q"},
                                  {"file_id", g},
                                  {"file_name", "50% done_1"},
                                  {"updated_at_ms", hits[0]["updated_at_ms"]},
                                  {"matched_field", "file_name"}})
                                .dump());
  EXPECT_EQ(h.ok("welcome_search_files", {{"query", "5%"}}), Json::array());
  // A blank query gives an empty list instead of matching everything.
  EXPECT_EQ(h.ok("welcome_search_content", {{"query", "  "}}), Json::array());
}

TEST(LibraryLocationWire, RelocatesEveryMediumOrRefusesANestedTarget) {
  InvokeHome h;
  auto [p, f] = project_with_recording(h, "P", "take");
  TempDir target;
  EXPECT_EQ(h.ok("get_media_base_managed_summary", Json::object()).dump(),
            R"({"fileCount":1,"projectCount":1,"needsRelocate":true})");
  std::string stored = h.one("SELECT audio_path FROM files");

  // The folder is created first, so the refusal is about where it lies and not about its absence.
  fs::path nested = h.root / "projects" / p / "inside";
  fs::create_directories(nested);
  EXPECT_EQ(h.refusal_text("commit_media_base_dir_change", {{"path", nested.string()}, {"relocate", true}}),
            "所选文件夹位于当前媒体库的 projects 文件夹之内，不能作为媒体存放目录。请选择其他文件夹。");
  // Changing only the preference would leave the stored relative paths pointing at files that are
  // not under the new base, so it is refused while media exist.
  EXPECT_EQ(h.refusal_text("set_media_base_dir_pref", {{"path", target.path().string()}}),
            "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。");
  // Neither refusal may have touched the row or the file.
  EXPECT_EQ(h.one("SELECT audio_path FROM files"), stored);
  EXPECT_TRUE(fs::is_regular_file(h.root / stored));

  // The trailing slash checks that the answer carries the canonical path and not the text that was
  // sent.
  Json info = h.ok("commit_media_base_dir_change", {{"path", target.path().string() + "/"}, {"relocate", true}});
  fs::path canonical = fs::canonical(target.path());
  EXPECT_EQ(info.dump(), Json({{"mediaBaseDir", canonical.string()},
                               {"isCustom", true},
                               {"appDataRoot", h.root.string()},
                               {"unavailable", false}})
                             .dump());
  // The stored path is relative to the base, so the row keeps its value and resolves under the new
  // folder. The medium is moved, not copied: nothing remains at the old place.
  EXPECT_EQ(h.one("SELECT audio_path FROM files"), stored);
  EXPECT_TRUE(fs::is_regular_file(canonical / stored));
  EXPECT_FALSE(fs::exists(h.root / stored));
  EXPECT_EQ(read_file(h.root / "prefs" / "media_base_dir.txt"), canonical.string() + "\n");
  // The allow file must be gone once the relocation has finished.
  EXPECT_FALSE(fs::exists(h.root / "prefs" / "media_base_relocate_allow.txt"));
  // The headless dialogs answer as cancelled.
  EXPECT_EQ(h.ok("pick_media_base_dir", Json::object()), Json(nullptr));
  EXPECT_EQ(h.ok("pick_media_base_dir_preview", Json::object()), Json(nullptr));
}

TEST(RevealWire, AMediumIsShownSelectedByTheFileManager) {
  FakeFileManager manager;
  InvokeHome h;
  // The address is passed through the environment of the commands, so it must be set before the
  // reveal; the request then reaches the fake over the session bus.
  h.env["DBUS_SESSION_BUS_ADDRESS"] = manager.address();
  auto [p, f] = project_with_recording(h, "P", "take");
  EXPECT_EQ(h.ok("reveal_file_in_file_manager", {{"fileId", f}}), Json(nullptr));
  fs::path medium = h.root / h.one("SELECT audio_path FROM files");
  // Expects exactly one request, with the URI of the medium itself and not of its folder.
  EXPECT_EQ(manager.shown_uris(), std::vector<std::string>{"file://" + medium.string()});
}

TEST(RevealWire, WithoutAFileManagerTheFolderOpens) {
  InvokeHome h;
  TempDir config;
  fs::path log = h.sources.path() / "opened.txt";
  install_folder_opener(h.home.path(), config.path(), log);
  // The socket does not exist, so no file manager can be reached over the bus and the reveal falls
  // back to the opener configured under XDG_CONFIG_HOME.
  h.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (config.path() / "no-bus").string()},
           {"XDG_CONFIG_HOME", config.path().string()}};
  auto [p, f] = project_with_recording(h, "P", "take");
  // A text file has no medium to show, so revealing it is expected to open its project's folder.
  std::string text_file = h.ok("create_empty_text_file", {{"projectId", p}, {"name", "notes"}})["files"].back()["id"];
  std::string q = h.ok("create_empty_project", {{"name", "Q"}})["id"];
  fs::path q_dir = h.root / "projects" / q;
  // Creating an empty project makes no folder. The first reveal has to create it, and the second
  // finds it already there.
  ASSERT_FALSE(fs::exists(q_dir));

  EXPECT_EQ(h.ok("reveal_file_in_file_manager", {{"fileId", f}}), Json(nullptr));
  EXPECT_EQ(h.ok("reveal_file_in_file_manager", {{"fileId", text_file}}), Json(nullptr));
  EXPECT_EQ(h.ok("reveal_project_in_file_manager", {{"projectId", q}}), Json(nullptr));
  EXPECT_EQ(h.ok("reveal_project_in_file_manager", {{"projectId", q}}), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(q_dir));
  // The opener gets the folders as local paths.
  std::string p_dir = (h.root / "projects" / p).string();
  std::vector<std::string> expected = {p_dir, p_dir, q_dir.string(), q_dir.string()};
  // The lines may arrive late and in any order, so the test waits for the expected number and
  // sorts both lists before comparing.
  auto opened = wait_for_lines(log, expected.size());
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);

  EXPECT_EQ(h.refusal_text("reveal_file_in_file_manager", {{"fileId", "nope"}}), "文件不存在。");
  // An id that is really a path gets the same answer as a well-formed id without a project, so it
  // does not lead to any folder being opened.
  EXPECT_EQ(h.refusal_text("reveal_project_in_file_manager", {{"projectId", "../.."}}), "项目不存在。");
  EXPECT_EQ(h.refusal_text("reveal_project_in_file_manager", {{"projectId", "00000000-0000-4000-8000-000000000000"}}),
            "项目不存在。");
}

TEST(RevealWire, WithoutAnyOpenerTheMessageIsChineseAndNamesThePath) {
  InvokeHome h;
  TempDir empty;
  // XDG_DATA_DIRS is redirected as well, because applications installed on the system would
  // otherwise be found there and could open the folder.
  h.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (empty.path() / "no-bus").string()},
           {"XDG_CONFIG_HOME", empty.path().string()},
           {"XDG_DATA_DIRS", empty.path().string()}};
  std::string q = h.ok("create_empty_project", {{"name", "Q"}})["id"];
  const std::string no_opener = "系统中没有可打开此位置的应用程序，请手动打开：";
  EXPECT_EQ(h.refusal_text("reveal_project_in_file_manager", {{"projectId", q}}),
            no_opener + (h.root / "projects" / q).string());
  std::string guide = h.refusal_text("open_bundled_user_guide", Json::object());
  // The test does not know the guide's folder, so it checks just the fixed beginning and the file
  // name at the end.
  EXPECT_TRUE(guide.starts_with(no_opener) && guide.ends_with("user-guide-zh.md")) << guide;
}

}  // namespace
}  // namespace kerno::testing
