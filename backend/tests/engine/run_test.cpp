// The install run and its commands with a signed local manifest and a zip of this
// project's engine: install, upgrade with collection, a second start, cancel and resume, the
// automatic restore after a failed reinstall, and component names that would leave the
// runtime root.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/runtime/catalog/marker.hpp"
#include "engine/runtime/installer/commands.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/installer/run.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "engine/runtime_fixture.hpp"
#include "fakes/fake_artifact_server.hpp"
#include "support/expected_error.hpp"

namespace kerno::engine::runtime::installer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using catalog::marker::InstalledRuntimeMarker;
using catalog::marker::PreviousRuntime;

// The installer over a fresh data root, reading the manifest file this fixture writes,
// signed with a throw-away key.
class InstallFixture : public testing::InstallerAppFixture {
 protected:
  // The environment member below calls this in its initializer, which works because dir_ belongs
  // to the base class and is built first.
  fs::path manifest() const { return dir_.path() / "manifest.json"; }

  // `archive` published as `version` through the manifest file, served from `url` (the file
  // itself by default). The digest is the served archive's own: two zips written from the same
  // files differ once a second (their entries' time stamps) has passed between them.
  void publish_archive(const std::string& version, const fs::path& archive,
                       const std::optional<std::string>& url = std::nullopt) {
    // The manifest keeps its path, so publishing again replaces what the installer will find on
    // its next run. The url changes only where the bytes are fetched from.
    testing::write_signed_manifest(key_, manifest(),
                                   testing::engine_component(version, url.value_or("file://" + archive.string()), archive));
  }

  // A runtime archive of `executable` published as `version`.
  void publish(const std::string& version, const std::string& executable) {
    // The name depends on the version alone, so publishing a version a second time with another
    // executable overwrites the first archive.
    const fs::path archive = dir_.path() / ("rt-" + version + ".zip");
    testing::write_runtime_zip(archive, executable);
    publish_archive(version, archive);
  }

  // An error from the command throws in value() and fails the test. A refusal because a job is
  // already running is no error and comes back as JSON.
  Json start() { return Json(commands::local_runtime_download_sidecar(app_, db()).value()); }

  // Installs `version` of the engine and checks it ended installed.
  void install_engine(const std::string& version) {
    publish(version, engine_);
    // A failed assertion in a helper leaves only the helper. The calling test goes on, so its
    // later failures may merely follow from this one.
    ASSERT_EQ(start(), Json::parse(R"({"started":true})"));
    auto done = settled();
    ASSERT_EQ(done.phase, "installed") << done.error.value_or("") << " " << done.message;
  }

  // Must stay declared before env_, whose initializer reads the public key; members are built in
  // the order of their declaration.
  testing::TestManifestKey key_;
  // Set after the base fixture has been built, so the variables only take effect for what reads
  // them later, such as an install run.
  testing::ScopedEnv env_{testing::EnvValues{{"KERNO_LOCAL_RUNTIME_MANIFEST_URL", manifest().string()},
                                             {"KERNO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", "1"},
                                             {"KERNO_TEST_LOCAL_RUNTIME_PUBKEY", key_.public_key_hex()}}};
};

// Held at the step that publishes "installed": its log line is written and its job can no
// longer be cancelled.
TEST_F(InstallFixture, WhenAnInstallSettlesItsLineIsLoggedAndItsCancelHandleGone) {
  // The recording has to be in place before the install starts, or the moment of settling would be
  // missed.
  record_settled_moments();
  install_engine("1.0.0");
  auto moments = settled_moments(1);
  // Asserted so that reading moments[0] below never touches an empty list.
  ASSERT_EQ(moments.size(), 1u);
  EXPECT_NE(moments[0].log.find("INFO local_runtime_installed version=1.0.0"), std::string::npos);
  EXPECT_TRUE(moments[0].cancel_dropped);
}

TEST_F(InstallFixture, InstallsThenUpgradesKeepingThePreviousAndCollectingOlderVersions) {
  install_engine("1.0.0");
  auto p = progress::install_progress(app_);
  EXPECT_EQ(p.message, "本机语音识别组件已安装完成。");
  EXPECT_EQ(p.version, "1.0.0");
  EXPECT_FALSE(p.error);
  // Compared as text to fix the layout of the marker: sorted keys, two spaces of indentation,
  // nulls written out and no newline at the end.
  EXPECT_EQ(testing::read_file(runtime_root() / "current.json"),
            "{\n  \"exe_relpath\": \"kerno-asr-sidecar/kerno-asr-sidecar\",\n  \"last_install_phase\": \"ready\",\n"
            "  \"last_verify_error\": null,\n  \"previous_exe_relpath\": null,\n  \"previous_version\": null,\n"
            "  \"verify_state\": \"ok\",\n  \"version\": \"1.0.0\"\n}");
  // These checks go by the data root and not by the progress record, so they show what a later
  // start of the program would find.
  auto info = integrity::inspect::inspect_installed_runtime(root());
  EXPECT_EQ(info.status, "installed") << info.detail.value_or("");
  EXPECT_EQ(integrity::inspect::resolve_installed_executable(root()), runtime_root() / "1.0.0" / testing::kRuntimeExeRelpath);
  EXPECT_TRUE(state_->cancel == nullptr);
  EXPECT_TRUE(logged("INFO local_runtime_installed version=1.0.0 signature_key=kerno-runtime-release-v1 source="));
  // Nothing of the run stays behind: no archive, no resume record, no staging folder.
  for (const auto& e : fs::directory_iterator(runtime_root()))
    EXPECT_TRUE(e.path().filename() == "1.0.0" || e.path().filename() == "current.json" ||
                e.path().filename() == "downloads")
        << e.path();
  EXPECT_TRUE(fs::is_empty(runtime_root() / "downloads"));

  // An empty folder is enough to play an older version. The marker names two versions after the
  // upgrade, 2.0.0 as current and 1.0.0 as previous; 0.9.0 is neither, so its folder is collected
  // while the other two keep their executables.
  fs::create_directories(runtime_root() / "0.9.0");
  install_engine("2.0.0");
  auto m = marker();
  EXPECT_EQ(m.version, "2.0.0");
  EXPECT_EQ(m.previous_version, "1.0.0");
  EXPECT_EQ(m.previous_exe_relpath, testing::kRuntimeExeRelpath);
  EXPECT_EQ(m.verify_state, "ok");
  EXPECT_TRUE(fs::exists(runtime_root() / "1.0.0" / testing::kRuntimeExeRelpath));
  EXPECT_TRUE(fs::exists(runtime_root() / "2.0.0" / testing::kRuntimeExeRelpath));
  EXPECT_FALSE(fs::exists(runtime_root() / "0.9.0"));
}

TEST_F(InstallFixture, SecondStartIsRefusedAndCancelKeepsThePartForResuming) {
  // With no job there is nothing to cancel, which is answered with false and not with an error.
  EXPECT_EQ(commands::local_runtime_cancel_download(app_).value(), false);
  const fs::path archive = dir_.path() / "rt.zip";
  testing::write_runtime_zip(archive, engine_);
  testing::FakeArtifactServer server(testing::read_file(archive));
  // Slowed down so that the download is still running when the second start and the cancel arrive.
  server.set_pace(64 * 1024, 20ms);
  publish_archive("1.0.0", archive, server.url());

  EXPECT_EQ(start().dump(), R"({"started":true})");
  EXPECT_EQ(start().dump(), R"({"started":false,"reason":"already_running"})");
  // Cancelling before the first bytes have arrived would leave no part to resume from, so the test
  // waits for them.
  ASSERT_TRUE(testing::wait_until([&] { return progress::install_progress(app_).downloaded_bytes.value_or(0) > 0; }, 30s));
  EXPECT_EQ(progress::install_progress(app_).total_bytes, fs::file_size(archive));
  EXPECT_EQ(commands::local_runtime_cancel_download(app_).value(), true);
  auto p = settled();
  // A cancelled run has a phase of its own and no error. The byte counts are cleared although the
  // part stays on disk.
  EXPECT_EQ(Json(p).dump(),
            R"({"phase":"cancelled","message":"已取消下载；已保存进度，下次将从断点续传。","downloadedBytes":null,"totalBytes":null,"version":null,"error":null})");
  EXPECT_TRUE(logged("INFO local_runtime_cancelled"));

  std::vector<fs::path> parts;
  for (const auto& e : fs::directory_iterator(runtime_root() / "downloads")) parts.push_back(e.path());
  ASSERT_EQ(parts.size(), 2u);  // the part and its resume record
  // A directory iterator gives no fixed order, so the part is picked by its extension.
  const fs::path part = parts[0].extension() == ".part" ? parts[0] : parts[1];
  // Measured while no job is running; the resumed run below adds to this file and then uses it up.
  const auto kept = fs::file_size(part);
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, fs::file_size(archive));

  // The rest may arrive at full speed, since nothing has to interrupt it any more.
  server.set_pace(0, 0ms);
  EXPECT_EQ(start().dump(), R"({"started":true})");
  auto done = settled();
  EXPECT_EQ(done.phase, "installed") << done.error.value_or("");
  // The last request must begin at the first missing byte: a part of 65536 bytes holds offsets 0
  // to 65535, so the header would be "bytes=65536-". A start from scratch would not carry this
  // offset.
  EXPECT_EQ(server.ranges().back(), "bytes=" + std::to_string(kept) + "-");
}

TEST_F(InstallFixture, FailingReinstallOfTheActiveVersionRestoresThePrevious) {
  // After both installs the marker has 2.0.0 as current and 1.0.0 as previous. Publishing 2.0.0
  // again with an executable that fails its check hits the version in use, so there must be
  // another one to go back to.
  install_engine("1.0.0");
  install_engine("2.0.0");
  publish("2.0.0", testing::failing_executable());
  ASSERT_EQ(start().dump(), R"({"started":true})");
  auto p = settled();
  // The run counts as installed, not as an error, because a working version is in place at the
  // end. Only the message tells that it is the older one.
  EXPECT_EQ(p.phase, "installed");
  EXPECT_EQ(p.message, "新版本安装验证失败，已自动恢复上一版本（1.0.0）。");
  EXPECT_EQ(p.version, "1.0.0");
  EXPECT_FALSE(p.error);
  auto m = marker();
  // The two versions have changed places in the marker: 1.0.0 is current and 2.0.0 is now the
  // previous one.
  EXPECT_EQ(m.version, "1.0.0");
  EXPECT_EQ(m.previous_version, "2.0.0");
  EXPECT_TRUE(logged("INFO local_runtime_auto_rollback version=1.0.0"));
}

TEST_F(InstallFixture, FailingNewVersionKeepsTheInstalledOneAndReportsTheCode) {
  // Here the failing version is not the one in use, so nothing has to be restored: the marker
  // stays on 1.0.0 and the folder of the attempted version is gone. The progress record names the
  // attempted version, 2.0.0, not the one still active.
  install_engine("1.0.0");
  publish("2.0.0", testing::failing_executable());
  ASSERT_EQ(start().dump(), R"({"started":true})");
  auto p = settled();
  EXPECT_EQ(p.phase, "error");
  EXPECT_EQ(p.message, "本机语音识别组件安装失败。");
  EXPECT_EQ(p.version, "2.0.0");
  // Only the beginning is compared, as more text may follow the code and the exit status 3 of the
  // failing executable.
  EXPECT_TRUE(p.error.value_or("").starts_with("local_runtime_verify_process_exited:exit status: 3")) << p.error.value_or("");
  EXPECT_EQ(marker().version, "1.0.0");
  EXPECT_FALSE(fs::exists(runtime_root() / "2.0.0"));
  EXPECT_TRUE(logged("ERROR local_runtime_install_failed local_runtime_verify_process_exited"));
}

TEST_F(InstallFixture, ARefusedArchiveLeavesNoStagingFolder) {
  const fs::path archive = dir_.path() / "rt-hostile.zip";
  // The archive also holds a proper engine at the expected path, so the refusal can only come from
  // the second entry, whose name climbs out of the target folder.
  testing::write_mode_zip(archive, {{testing::kRuntimeExeRelpath, engine_, 0755}, {"../escaped", "evil"}});
  publish_archive("1.0.0", archive);
  ASSERT_EQ(start().dump(), R"({"started":true})");
  auto p = settled();
  EXPECT_EQ(p.phase, "error");
  EXPECT_EQ(p.error, "zip_path_traversal");
  // Checked by prefix, since the rest of a staging folder's name is not fixed here.
  for (const auto& e : fs::directory_iterator(runtime_root()))
    EXPECT_FALSE(e.path().filename().string().starts_with("staging-")) << e.path();
  EXPECT_FALSE(fs::exists(runtime_root() / "1.0.0"));
}

TEST_F(InstallFixture, ComponentNamesThatLeaveTheRuntimeRootAreRefusedBeforeAnyFolderIsMade) {
  // The version becomes a folder name below the runtime root. It must not climb out, be empty and
  // so mean the root itself, or take a name the installer uses for its own folders, such as
  // "downloads" or one starting with "staging-". The executable path must stay relative, without
  // ".." and without empty parts, as in "a//b".
  struct Case {
    std::string version;
    std::string exe_relpath;
    std::string code;
  };
  const Case cases[] = {
      {"../escape", testing::kRuntimeExeRelpath, "local_runtime_component_path_invalid:version"},
      {"..", testing::kRuntimeExeRelpath, "local_runtime_component_path_invalid:version"},
      {"downloads", testing::kRuntimeExeRelpath, "local_runtime_component_path_invalid:version"},
      {"staging-1", testing::kRuntimeExeRelpath, "local_runtime_component_path_invalid:version"},
      {"", testing::kRuntimeExeRelpath, "local_runtime_component_path_invalid:version"},
      {"1.0.0", "../../../bin/sh", "local_runtime_component_path_invalid:exe_relpath"},
      {"1.0.0", "/bin/sh", "local_runtime_component_path_invalid:exe_relpath"},
      {"1.0.0", "a//b", "local_runtime_component_path_invalid:exe_relpath"},
  };
  const fs::path archive = dir_.path() / "rt.zip";
  testing::write_runtime_zip(archive, "x");
  for (const auto& c : cases) {
    // The manifest is properly signed and matches its archive each time, so the names are the only
    // reason left for a refusal.
    testing::write_signed_manifest(key_, manifest(),
                                   testing::engine_component(c.version, "file://" + archive.string(), archive, c.exe_relpath));
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Called directly instead of through the command, so the run finishes before the call returns
    // and its error is the result itself.
    EXPECT_EQ(testing::error_of(run::run_install(app_, root(), flag)), c.code) << c.version << " " << c.exe_relpath;
    // Not even the parent of the runtime root may exist, which shows that the names are checked
    // before the first write.
    EXPECT_FALSE(fs::exists(root() / "local_runtime")) << c.version << " " << c.exe_relpath;
  }
}

// Decides which version the new marker will remember as the one to go back to. A fresh install has
// none.
TEST(PreviousMarkerForInstall, Table) {
  const InstalledRuntimeMarker with_previous{.version = "2.0.0", .exe_relpath = "a/b", .previous_version = "1.9.0",
                                             .previous_exe_relpath = "c/d"};
  const InstalledRuntimeMarker alone{.version = "2.0.0", .exe_relpath = "a/b"};
  // Flattens the optional pair into one string, so a mismatch prints readable values.
  auto pair = [](const std::optional<PreviousRuntime>& p) {
    return p ? p->version + "|" + p->exe_relpath : std::string("none");
  };
  EXPECT_EQ(pair(run::previous_marker_for_install(std::nullopt, "2.0.0")), "none");
  // Going from 2.0.0 to 2.1.0, the version in use becomes the previous one and the older 1.9.0 is
  // forgotten.
  EXPECT_EQ(pair(run::previous_marker_for_install(with_previous, "2.1.0")), "2.0.0|a/b");
  // Installing 2.0.0 over itself keeps 1.9.0, because a version cannot serve as its own fallback.
  // Without an earlier one, as in the next case, there is nothing to return to.
  EXPECT_EQ(pair(run::previous_marker_for_install(with_previous, "2.0.0")), "1.9.0|c/d");
  EXPECT_EQ(pair(run::previous_marker_for_install(alone, "2.0.0")), "none");
}

}  // namespace
}  // namespace kerno::engine::runtime::installer
