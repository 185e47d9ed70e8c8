// Where the file dialogs open: the folder last used for the dialog's kind (kept across runs
// with the other preferences), else the user's Documents folder, else home. Each run is a
// fresh `kerno --invoke`; the dialog seam records the folder every dialog was asked to open in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

class DialogStartFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home() / "文稿");
    fs::create_directories(home() / ".config");
    fs::create_directories(recordings());
    fs::create_directories(deliveries());
    write_file(recordings() / "采访.wav", "RIFF");
    use_documents("$HOME/文稿");
  }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path recordings() const { return dir_.path() / "录音"; }
  fs::path deliveries() const { return dir_.path() / "交付"; }
  fs::path record() const { return dir_.path() / "dialogs.jsonl"; }

  void use_documents(const std::string& value) {
    write_file(home() / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"" + value + "\"\n");
  }

  // Runs one command with the dialogs answered by `answers`; the folder its dialog was asked
  // to open in.
  std::string dialog_folder(const std::string& command, const nlohmann::json& answers, const std::string& args = "{}") {
    write_file(dir_.path() / "answers.json", answers.dump());
    fs::remove(record());
    auto result = invoke(dir_.path() / "data", command, args,
                         {{"HOME", home().string()},
                          {"XDG_CONFIG_HOME", std::nullopt},
                          {"KERNO_SKIP_BUNDLED_ASR", "1"},
                          {"KERNO_TEST_DIALOG_ANSWERS", (dir_.path() / "answers.json").string()},
                          {"KERNO_TEST_DIALOG_RECORD", record().string()}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto line = nlohmann::json::parse(read_file(record()));
    return line.at("folder").get<std::string>();
  }

  TempDir dir_;
};

TEST_F(DialogStartFolder, EachKindOpensWhereItWasLastUsedElseInDocumentsElseHome) {
  const auto audio = (recordings() / "采访.wav").string();
  const nlohmann::json cancel = nlohmann::json::object();
  EXPECT_EQ(dialog_folder("pick_audio_path", {{"open", {audio}}}), (home() / "文稿").string());
  // The next audio dialog, in a new process, opens where the recording was chosen.
  EXPECT_EQ(dialog_folder("pick_audio_paths", cancel), recordings().string());
  // Other kinds keep their own folder.
  EXPECT_EQ(dialog_folder("pick_text_path", cancel), (home() / "文稿").string());
  const auto target = (deliveries() / "采访.txt").string();
  const auto text_export = nlohmann::json{{"defaultFilename", "采访.txt"}, {"content", "你好"}}.dump();
  EXPECT_EQ(dialog_folder("export_text_file", {{"save", target}}, text_export), (home() / "文稿").string());
  EXPECT_EQ(dialog_folder("export_text_file", cancel, text_export), deliveries().string());
  EXPECT_EQ(dialog_folder("pick_audio_path", cancel), recordings().string());

  // A remembered folder that is gone falls back; without a Documents folder, home.
  fs::remove_all(recordings());
  EXPECT_EQ(dialog_folder("pick_audio_path", cancel), (home() / "文稿").string());
  use_documents("$HOME/不存在");
  EXPECT_EQ(dialog_folder("pick_text_path", cancel), home().string());
}

}  // namespace
}  // namespace kerno::testing
