// The developer's engine restarted from a source checkout in skip mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// A source checkout with engine sources, a data home and a TMPDIR for the developer log.
struct SourceCheckout {
  // The data root that each command in the test works on; model preferences and desktop.log are
  // found below it.
  TempDir home;
  TempDir checkout;
  // Passed as TMPDIR, so the developer log lands here and a test can place a link or a wrapper
  // script beside it.
  TempDir tmp;
  // This one file is enough for the folder to count as a checkout. Without it the restart is
  // refused with the repository message, as the second refusal case shows.
  SourceCheckout() { write_file(checkout.path() / "engine" / "CMakeLists.txt", "project(engine)\n"); }
  fs::path log() const { return tmp.path() / "kerno-asr-dev.log"; }
  // "retry_bundled_asr_sidecar" in skip mode with `engine` as the developer's engine.
  ProcessResult restart(const std::string& engine = engine_executable()) const {
    // Every call is a separate run of the program, so an engine that still answers afterwards has
    // outlived the run that started it. KERNO_ASR_VENV holds the path of an executable here, not
    // of a folder.
    return invoke(home.path(), "retry_bundled_asr_sidecar", std::nullopt,
                  {{"KERNO_REPO_ROOT", checkout.path().string()}, {"KERNO_ASR_VENV", engine}, {"TMPDIR", tmp.path().string()}});
  }
};

// The developer's engine is left running by design; the tests end it themselves.
void stop_engine_on_port(const fs::path& home) {
  // The port is fixed, so an engine left behind would be found by the next test. The command may
  // return before the socket is closed, hence the wait of up to 5 s.
  EXPECT_EQ(invoke(home, "kill_loopback_asr_listeners_cmd").exit_code, 0);
  EXPECT_TRUE(wait_until([] { return !port_8741_listening(); }, std::chrono::seconds(5)));
}

TEST(SourceEngine, RefusedWithoutCheckoutOrEngine) {
  TempDir home;
  TempDir checkout;
  write_file(checkout.path() / "engine" / "CMakeLists.txt", "project(engine)\n");
  struct Case {
    const char* name;
    Env env;
    std::string rejection;
  };
  // The first two cases fail on the checkout itself. The third passes that check but names a
  // folder as the engine, and the message then gives the built engine's place under the checkout,
  // not the path from the environment.
  const Case cases[] = {
      {"no checkout", {{"KERNO_REPO_ROOT", std::nullopt}},
       "未找到开发仓库根目录。安装包内请使用「环境 → 本机 ASR」管理内置侧车。"},
      {"checkout without engine sources", {{"KERNO_REPO_ROOT", home.path().string()}},
       "未找到开发仓库根目录。安装包内请使用「环境 → 本机 ASR」管理内置侧车。"},
      {"no engine built",
       {{"KERNO_REPO_ROOT", checkout.path().string()}, {"KERNO_ASR_VENV", (checkout.path() / "engine").string()}},
       "未找到 ASR venv（" + (checkout.path() / "build/resources/bundled-asr/kerno-asr-sidecar").string() +
           "）。安装包内无需源码 venv，请使用「环境 → 本机 ASR」"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = invoke(home.path(), "retry_bundled_asr_sidecar", std::nullopt, c.env);
    EXPECT_EQ(result.exit_code, 1);
    // The rejection is printed on standard output as a JSON string, which explains the quotes and
    // the line end around it.
    EXPECT_EQ(result.out, "\"" + c.rejection + "\"\n");
  }
  EXPECT_FALSE(port_8741_listening());
}

TEST(SourceEngine, StartedFromTheCheckoutAndLeftRunning) {
  SourceCheckout dev;
  auto result = dev.restart();
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out, "null\n");
  auto health = engine_get("/health");
  ASSERT_TRUE(health);
  // The developer's engine runs without a token, so later runs and plain requests can reach it.
  EXPECT_NE(health->second.find("\"local_token_required\":false"), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat(dev.log().c_str(), &st), 0);
  // The mask drops the file type bits of st_mode; what is left must be read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(read_file(dev.log()).find("listening on http://127.0.0.1:8741"), std::string::npos);
  const std::string log = read_file(data_root_for(dev.home.path()) / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO source_asr_spawn " + engine_executable()), std::string::npos);
  EXPECT_NE(log.find("INFO source_asr_health_ok"), std::string::npos);

  stop_engine_on_port(dev.home.path());
}

// The stored model preference: the restart is ready only once the engine runs it.
TEST(SourceEngine, ReadyOnceItRunsThePreferredModel) {
  SourceCheckout dev;
  // The preference has to be stored before the restart, because the command compares the running
  // model with it to decide on readiness.
  write_file(data_root_for(dev.home.path()) / "prefs" / "funasr_hub_model_id.txt", "acme/test-model\n");
  auto result = dev.restart();
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_NE(result.err.find("[kerno-asr-sidecar] source ASR ready at http://127.0.0.1:8741/health\n"), std::string::npos)
      << result.err;
  auto health = engine_get("/health");
  ASSERT_TRUE(health);
  EXPECT_NE(health->second.find("\"funasr_model_id\":\"acme/test-model\""), std::string::npos);
  stop_engine_on_port(dev.home.path());

  // An engine that keeps another model is waited for until the time is up, then left running.
  const fs::path other = dev.tmp.path() / "engine-on-another-model";
  // The wrapper forces a different model whatever the caller sets, and exec replaces the shell so
  // that the engine itself is the process started.
  write_file(other, "#!/bin/sh\nKERNO_FUNASR_MODEL=acme/other-model exec '" + engine_executable() + "'\n");
  fs::permissions(other, fs::perms::owner_all);
  auto waited = dev.restart(other.string());
  EXPECT_EQ(waited.exit_code, 1);
  // The engine does answer, but with acme/other-model instead of acme/test-model, so this run
  // takes the full 45 s before it gives up.
  EXPECT_TRUE(waited.out.starts_with("\"源码侧车启动后未在 45000 ms 内就绪。请查看 " + dev.log().string())) << waited.out;
  EXPECT_EQ(waited.err.find("source ASR ready"), std::string::npos);
  // Giving up is not a reason to end the engine: it still holds the port and the test has to stop
  // it.
  EXPECT_TRUE(port_8741_listening());
  stop_engine_on_port(dev.home.path());
}

TEST(SourceEngine, LogFileIsNeverFollowedThroughALink) {
  SourceCheckout dev;
  // The link's target does not exist. Opening the log through the link would create it, so its
  // absence below proves that the link was not followed.
  fs::create_symlink(dev.tmp.path() / "elsewhere.log", dev.log());
  auto result = dev.restart();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.starts_with("\"无法写入侧车日志 " + dev.log().string() + "：")) << result.out;
  EXPECT_FALSE(fs::exists(dev.tmp.path() / "elsewhere.log"));
  // An unusable log file ends the restart before any engine is listening.
  EXPECT_FALSE(port_8741_listening());
}

}  // namespace
}  // namespace kerno::testing
