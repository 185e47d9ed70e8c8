// The developer's engine restarted from a source checkout in skip mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

TEST(SourceEngine, RefusedWithoutCheckoutOrEngine) {
  TempDir home;
  TempDir checkout;
  write_file(checkout.path() / "engine" / "CMakeLists.txt", "project(engine)\n");
  struct Case {
    const char* name;
    Env env;
    std::string rejection;
  };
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
    EXPECT_EQ(result.out, "\"" + c.rejection + "\"\n");
  }
  EXPECT_FALSE(port_8741_listening());
}

TEST(SourceEngine, StartedFromTheCheckoutAndLeftRunning) {
  TempDir home;
  TempDir checkout;
  TempDir tmp;
  write_file(checkout.path() / "engine" / "CMakeLists.txt", "project(engine)\n");
  auto result = invoke(home.path(), "retry_bundled_asr_sidecar", std::nullopt,
                       {{"KERNO_REPO_ROOT", checkout.path().string()},
                        {"KERNO_ASR_VENV", engine_executable()},
                        {"TMPDIR", tmp.path().string()}});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out, "null\n");
  auto health = engine_get("/health");
  ASSERT_TRUE(health);
  EXPECT_NE(health->second.find("\"local_token_required\":false"), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() / "kerno-asr-dev.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(read_file(tmp.path() / "kerno-asr-dev.log").find("listening on http://127.0.0.1:8741"), std::string::npos);
  const std::string log = read_file(data_root_for(home.path()) / "logs" / "desktop.log");
  EXPECT_NE(log.find("INFO source_asr_spawn " + engine_executable()), std::string::npos);
  EXPECT_NE(log.find("INFO source_asr_health_ok"), std::string::npos);

  EXPECT_EQ(invoke(home.path(), "kill_loopback_asr_listeners_cmd").exit_code, 0);
  EXPECT_TRUE(wait_until([] { return !port_8741_listening(); }, std::chrono::seconds(5)));
}

TEST(SourceEngine, LogFileIsNeverFollowedThroughALink) {
  TempDir home;
  TempDir checkout;
  TempDir tmp;
  write_file(checkout.path() / "engine" / "CMakeLists.txt", "project(engine)\n");
  fs::create_symlink(tmp.path() / "elsewhere.log", tmp.path() / "kerno-asr-dev.log");
  auto result = invoke(home.path(), "retry_bundled_asr_sidecar", std::nullopt,
                       {{"KERNO_REPO_ROOT", checkout.path().string()},
                        {"KERNO_ASR_VENV", engine_executable()},
                        {"TMPDIR", tmp.path().string()}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.starts_with("\"无法写入侧车日志 " + (tmp.path() / "kerno-asr-dev.log").string() + "："))
      << result.out;
  EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere.log"));
  EXPECT_FALSE(port_8741_listening());
}

}  // namespace
}  // namespace kerno::testing
