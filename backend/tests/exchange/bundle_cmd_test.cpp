// The bundle commands through the real dispatcher (`kerno --invoke`), with the file dialogs
// answered through KERNO_TEST_DIALOG_ANSWERS.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/invoke_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/json.hpp"

namespace fs = std::filesystem;
using kerno::Json;
using kerno::testing::InvokeHome;

namespace {

// The command's answer with its file dialogs answered by `dialog`; `ok` tells a resolve from a
// rejection.
Json answer(InvokeHome& k, const std::string& command, const Json& args, const Json& dialog = Json::object(),
            bool* ok = nullptr) {
  // The answers must be in place before the command runs. The default empty object answers no
  // dialog, and the tests below see that as a cancelled dialog, which resolves to null.
  k.answer_dialogs(dialog);
  auto r = k.call(command, args);
  // The exit code alone separates a resolve from a rejection. The output is parsed in both cases,
  // so a rejected command hands its error object to the test.
  if (ok) *ok = r.exit_code == 0;
  return Json::parse(r.out);
}

}  // namespace

TEST(BundleCommands, ExportThenImportThroughTheDialogsAndTheConflictFlow) {
  InvokeHome k;
  const fs::path wav = k.home.path() / "take.wav";
  kerno::testing::write_silent_wav(wav);
  bool ok = false;
  const Json project = answer(k, "project_create_from_audio", {{"name", "采访"}, {"srcPath", wav.string()}}, {}, &ok);
  ASSERT_TRUE(ok) << project.dump();

  const Json export_args = {{"projectId", project["id"]}, {"fileId", ""}, {"defaultFilename", "采访.zip"}, {"segments", Json::array()}};
  EXPECT_EQ(answer(k, "export_project_bundle", export_args), nullptr);  // dialog cancelled
  const fs::path bundle = k.home.path() / "采访.zip";
  EXPECT_EQ(answer(k, "export_project_bundle", export_args, {{"save", bundle.string()}}), bundle.string());
  // The previous call has just written this path, so the same answer now meets an existing file
  // and the export is refused.
  const Json again = answer(k, "export_project_bundle", export_args, {{"save", bundle.string()}}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(again["code"], "target_file_exists");

  // The one-call import refuses a bundle whose file name the library holds.
  const Json refused = answer(k, "import_project_bundle", Json::object(), {{"open", {bundle.string()}}}, &ok);
  // The library still holds the project that was just exported, so the bundle's one file clashes
  // with its own source.
  EXPECT_FALSE(ok);
  EXPECT_EQ(refused, (Json{{"code", "import_project_bundle"},
                           {"message", "导入项目包失败: 检测到 1 个文件名冲突，请使用冲突确认流程（取消 / 覆盖 / 重命名）。"}}));
  EXPECT_EQ(answer(k, "import_project_bundle", Json::object()), nullptr);

  // The preview asks the dialog and returns the path it was given. The apply call below takes that
  // path from the preview and runs without a dialog answer.
  const Json preview = answer(k, "import_exchange_bundle_preview", Json::object(), {{"open", {bundle.string()}}}, &ok);
  ASSERT_TRUE(ok) << preview.dump();
  EXPECT_EQ(preview["kind"], "kerno_project_bundle");
  ASSERT_EQ(preview["conflicts"].size(), 1u);
  EXPECT_EQ(preview["conflicts"][0]["existingFileId"], project["files"][0]["id"]);

  // "c0" names the preview's only conflict. The new name is sent with a space on each side and
  // must come back trimmed, as "副本.wav".
  const Json result = answer(k, "import_exchange_bundle_apply",
                             {{"zipPath", preview["zipPath"]},
                              {"resolutions", Json::array({{{"id", "c0"}, {"action", "rename"}, {"renameTo", " 副本.wav "}}})}},
                             {}, &ok);
  ASSERT_TRUE(ok) << result.dump();
  EXPECT_EQ(result["importedCount"], 1);
  EXPECT_EQ(result["failedCount"], 0);
  EXPECT_EQ(result["failedLabels"], Json::array());
  EXPECT_FALSE(result.contains("lexiconWarning"));
  EXPECT_EQ(result["project"]["name"], "采访");
  EXPECT_EQ(result["project"]["files"][0]["name"], "副本.wav");
  // The recording's duration comes with the bundle: the list does not read "时长未知".
  ASSERT_TRUE(result["project"]["files"][0]["duration_sec"].is_number()) << result["project"].dump();
  EXPECT_NEAR(result["project"]["files"][0]["duration_sec"].get<double>(), 1.0, 0.05);
  // The import makes a second project beside the source, so both carry the name "采访" and only the
  // ids differ.
  EXPECT_NE(result["project"]["id"], project["id"]);

  const Json library_args = {{"defaultFilename", "kerno-library-bundle.zip"},
                             {"overrideProjectId", nullptr},
                             {"overrideFileId", nullptr},
                             {"overrideSegments", Json::array()}};
  const fs::path library = k.home.path() / "all.zip";
  EXPECT_EQ(answer(k, "export_library_bundle", library_args, {{"save", library.string()}}), library.string());
  // Checked last, after exports, refused calls and imports have all run: none of them may leave
  // the staging folder behind.
  EXPECT_FALSE(fs::exists(kerno::testing::data_root_for(k.home.path()) / "bundle-staging"));
}
