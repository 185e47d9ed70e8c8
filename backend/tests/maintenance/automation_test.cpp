// The start-up automation task, through the real program: one test, about 20 s.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
using kerno::testing::KernoServe;
using kerno::testing::TempDir;

namespace {

// Gives an empty string while the log does not exist yet, so the polling below can start before
// the program has written anything.
std::string desktop_log(const fs::path& home) {
  std::error_code ec;
  const fs::path log = kerno::testing::data_root_for(home) / "logs" / "desktop.log";
  return fs::exists(log, ec) ? kerno::testing::read_file(log) : std::string();
}

}  // namespace

TEST(AutomationDiagnostics, WritesTheZipAboutTwentySecondsAfterStartAndLogsTheOutcome) {
  TempDir ok_home;
  TempDir failing_home;
  const fs::path zip_path = ok_home.path() / "d.zip";
  // The parent folder is missing, so creating the archive has to fail.
  const std::string bad_path = (failing_home.path() / "missing" / "d.zip").string();
  // Taken before the launch, so the time measured further down covers at least the program's own
  // delay. The bound of 19 s leaves one second of slack.
  const auto started = std::chrono::steady_clock::now();
  // All three programs run side by side, so the wait of about twenty seconds is paid once and not
  // three times.
  KernoServe ok(ok_home.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"},
                                 {"KERNO_AUTOMATION", "1"},
                                 {"KERNO_AUTOMATION_DIAGNOSTIC_ZIP", zip_path.string()}});
  KernoServe failing(failing_home.path(), {{"KERNO_SKIP_BUNDLED_ASR", "1"},
                                           {"KERNO_AUTOMATION", "1"},
                                           {"KERNO_AUTOMATION_DIAGNOSTIC_ZIP", bad_path}});
  // Has its own home and its own target name, so neither its log nor its zip can be mistaken for
  // those of the others.
  KernoServe off(failing_home.path() / "off", {{"KERNO_SKIP_BUNDLED_ASR", "1"},
                                               {"KERNO_AUTOMATION", "yes"},
                                               {"KERNO_AUTOMATION_DIAGNOSTIC_ZIP", zip_path.string() + ".off"}});

  const std::string ok_line = "INFO parity startup: automation_diagnostic_zip=ok path=" + zip_path.string();
  ASSERT_TRUE(kerno::testing::wait_until(
      [&] { return desktop_log(ok_home.path()).find(ok_line) != std::string::npos; }, std::chrono::seconds(60)))
      << desktop_log(ok_home.path());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(19));
  const std::string listing = kerno::testing::run_process({"/usr/bin/zipinfo", "-1", zip_path.string()}).out;
  EXPECT_TRUE(listing.starts_with("build-info.txt\nenvironment.txt\n")) << listing;
  // The partial file must be gone once the log reports ok.
  EXPECT_FALSE(fs::exists(ok_home.path() / "d.zip.part"));

  // This program was started right after the first, so its outcome is due at about the same time
  // and a shorter limit will do.
  ASSERT_TRUE(kerno::testing::wait_until(
      [&] { return desktop_log(failing_home.path()).find("automation_diagnostic_zip=failed") != std::string::npos; },
      std::chrono::seconds(20)));
  EXPECT_NE(desktop_log(failing_home.path())
                .find("\tWARN parity startup: automation_diagnostic_zip=failed err=创建 zip 失败: No such file or directory\n"),
            std::string::npos)
      << desktop_log(failing_home.path());

  // KERNO_AUTOMATION must be exactly "1".
  EXPECT_EQ(desktop_log(failing_home.path() / "off").find("automation_diagnostic_zip"), std::string::npos);
  // Looked at last, after both other programs have reported: a missing file would say little
  // before their delay had passed.
  EXPECT_FALSE(fs::exists(zip_path.string() + ".off"));
}
