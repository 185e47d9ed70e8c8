// A named pipe picked (or passed as a path) for any import is refused at once with the user's
// text, never waited on: through the real dispatcher, and one command through `kerno --invoke`,
// which must still end on SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/handle.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "kerno_test_paths.hpp"
#include "support/background_process.hpp"
#include "support/db_fixture.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace kerno {
namespace {

namespace fs = std::filesystem;
using testing::DbFixture;
using testing::TempDir;

// The test's own time-out for one command's answer.
constexpr auto kAnswerTimeout = std::chrono::seconds(60);

std::future<Json> dispatch_command(bridge::Dispatcher& dispatcher, const std::string& command, const Json& args) {
  auto promise = std::make_shared<std::promise<Json>>();
  auto answer = promise->get_future();
  auto responder = std::make_shared<bridge::Responder>([promise](const Json& v) { promise->set_value(v); },
                                                       [promise](const Json& v) { promise->set_value(v); });
  EXPECT_TRUE(dispatcher.dispatch(bridge::Invocation{command, args, "main", responder})) << command;
  return answer;
}

std::string answer_text(const Json& answer) {
  if (answer.is_string()) return answer.get<std::string>();
  if (answer.is_object() && answer.contains("message") && answer["message"].is_string())
    return answer["message"].get<std::string>();
  return answer.dump();
}

fs::path make_pipe(const fs::path& path) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// A command caught waiting on the pipe is let go (a writer comes and goes) so the test can end.
void release_readers(const fs::path& pipe, std::future<Json>& answer) {
  testing::wait_until(
      [&] {
        if (int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) ::close(writer);
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      },
      kAnswerTimeout);
}

TEST(PickedPipes, EveryImportRefusesAPipeAtOnce) {
  DbFixture db;
  base::AppHandle app{base::AppConfig{.worker_threads = 2, .blocking_threads = 2}};
  app.manage(std::make_shared<DbState>(db.state()));
  bridge::Dispatcher dispatcher(app, bridge::command_table());
  auto project = dispatch_command(dispatcher, "create_empty_project", Json{{"name", "P"}});
  ASSERT_EQ(project.wait_for(kAnswerTimeout), std::future_status::ready);
  const std::string project_id = project.get().value("id", "");
  ASSERT_FALSE(project_id.empty());

  TempDir dir;
  const std::string refused = "拒绝读取：不是普通文件";
  struct Case {
    const char* command;
    const char* pipe_name;
    bool picked;  // through the file dialog; otherwise the path is the command's argument
    std::string expected;  // the answer's text; "{}" stands for the pipe's path
  };
  const Case cases[] = {
      {"glossary_import_from_file", "terms.csv", true, "无法读取文件：" + refused},
      {"glossary_import_from_file", "terms.xlsx", true, "无法打开表格文件：" + refused},
      {"glossary_import_from_file", "terms.ods", true, "无法打开表格文件：" + refused},
      {"glossary_import_from_file", "terms.xls", true, "无法打开表格文件：" + refused},
      {"import_settings_profile", "profile.yaml", true, "读取 profile 失败: " + refused},
      {"lexicon_bundle_import_preview", "lexicon.json", true, "读取词表包失败: " + refused},
      {"quality_import_report_file", "report.json", true, "读取评测报告失败: " + refused},
      {"import_exchange_bundle_preview", "bundle.zip", true, "打开项目包失败: " + refused},
      {"import_project_bundle", "bundle.zip", true, "打开项目包失败: " + refused},
      {"import_exchange_bundle_apply", "bundle.zip", false, "打开项目包失败: " + refused},
      {"create_project_from_text", "notes.txt", false, "源文件不存在: {}"},
      {"import_text_to_project", "notes.txt", false, "源文件不存在: {}"},
      {"import_transcript_to_project", "talk.srt", false, "源文件不存在: {}"},
      {"project_create_from_audio", "talk.wav", false, "源文件不存在: {}"},
      {"import_audio_to_project", "talk.wav", false, "源文件不存在: {}"},
      {"check_project_import_duplicate", "talk.wav", false, "源文件不存在: {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.pipe_name);
    const fs::path case_dir = dir.path() / (std::string(c.command) + "-" + c.pipe_name);
    fs::create_directories(case_dir);
    const fs::path pipe = make_pipe(case_dir / c.pipe_name);
    testing::ScriptedDialogs dialog(c.picked ? std::optional<fs::path>(pipe) : std::nullopt);
    Json args = Json{{"name", "N"}, {"projectId", project_id}, {"srcPath", pipe.string()},
                     {"zipPath", pipe.string()}, {"resolutions", Json::array()}};
    auto answer = dispatch_command(dispatcher, c.command, c.picked ? Json::object() : args);
    const bool answered = answer.wait_for(kAnswerTimeout) == std::future_status::ready;
    if (!answered) release_readers(pipe, answer);
    ASSERT_TRUE(answered) << "the command waited on the pipe";
    std::string expected = c.expected;
    if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, pipe.string());
    EXPECT_EQ(answer_text(answer.get()), expected);
  }
}

TEST(PickedPipes, InvokeAnswersAndEndsOnSigterm) {
  TempDir home;
  const fs::path pipe = make_pipe(home.path() / "profile.yaml");
  const fs::path answers = home.path() / "answers.json";
  testing::write_file(answers, Json{{"open", {pipe.string()}}}.dump());
  testing::BackgroundProcess kerno({KERNO_BINARY, "--invoke", "import_settings_profile", "{}"},
                                   {{"XDG_DATA_HOME", home.path().string()},
                                    {"KERNO_SKIP_BUNDLED_ASR", "1"},
                                    {"KERNO_TEST_DIALOG_ANSWERS", answers.string()}});
  auto line = kerno.read_line(kAnswerTimeout);
  // A process still waiting on the pipe must at least end on SIGTERM (a SIGKILL ends it otherwise).
  const int status = kerno.terminate();
  EXPECT_NE(status, 128 + SIGKILL) << "kerno --invoke did not end on SIGTERM";
  ASSERT_TRUE(line) << "kerno --invoke waited on the pipe";
  const Json answer = Json::parse(*line, nullptr, false);
  EXPECT_EQ(answer_text(answer), "读取 profile 失败: 拒绝读取：不是普通文件") << *line;
}

}  // namespace
}  // namespace kerno
