// End to end through `kerno --serve`: a program without a shipped engine installs the
// engine runtime from a signed local manifest, the setup diagnosis reports it, and the
// engine supervision launches the installed engine on 127.0.0.1:8741.
#include <gtest/gtest.h>

#include "engine/runtime_fixture.hpp"
#include "kerno_test_paths.hpp"
#include "support/kerno_serve.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The built program and its modules linked into a folder without resources beside it: it ships
// no engine.
std::string program_without_resources(const fs::path& folder) {
  // Only the program and its kerno-*.so modules are taken over. Anything else in the build folder
  // is skipped, since a resources folder beside the program would give it an engine to ship.
  fs::create_directories(folder);
  const fs::path program(KERNO_BINARY);
  for (const auto& entry : fs::directory_iterator(program.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name != "kerno" && !(name.starts_with("kerno-") && name.ends_with(".so"))) continue;
    std::error_code ec;
    // A hard link has its own path in the new folder, where a symbolic link would resolve back to
    // the build folder. Linking fails across file systems, for instance when the temporary folder
    // is on another mount, and then the file is copied; a failing copy throws and ends the test.
    fs::create_hard_link(entry.path(), folder / name, ec);
    if (ec) fs::copy_file(entry.path(), folder / name);
  }
  return (folder / "kerno").string();
}

TEST(ServeInstall, InstalledRuntimeIsDiagnosedAndLaunchedBySupervision) {
  // A foreign listener on the port would spoil every later phase check, so the test stops here
  // before anything is started.
  ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741";
  TempDir dir;
  TestManifestKey key;
  const fs::path archive = dir.path() / "rt.zip";
  // The archive has to exist before the manifest is written, because the component entry is made
  // from the finished file.
  write_runtime_zip(archive, built_engine_bytes());
  const fs::path manifest = dir.path() / "manifest.json";
  write_signed_manifest(key, manifest, engine_component("1.0.0", "file://" + archive.string(), archive));
  // The program gets the throw-away public key along with the manifest location, so the signature
  // made above can be verified.
  const Env env = {{"KERNO_LOCAL_RUNTIME_MANIFEST_URL", "file://" + manifest.string()},
                   {"KERNO_LOCAL_RUNTIME_ALLOW_INSECURE_MANIFEST", "1"},
                   {"KERNO_TEST_LOCAL_RUNTIME_PUBKEY", key.public_key_hex()}};
  const fs::path home = dir.path() / "home";
  const fs::path runtime_root = data_root_for(home) / "local_runtime" / "asr-sidecar";

  KernoServe kerno(home, env, std::nullopt, program_without_resources(dir.path() / "bin"));
  // With neither a shipped nor an installed engine, supervision settles on "degraded" instead of
  // trying forever.
  json snap = kerno.snapshot_when(engine_settled);
  EXPECT_EQ(snap["phase"], "degraded") << snap.dump();
  json setup = kerno.value("asr_setup_diagnose");
  EXPECT_EQ(setup["bundledAvailable"], false);
  EXPECT_EQ(setup["sidecarIntegrity"], "not_installed");

  json diagnose = kerno.value("local_runtime_diagnose");
  EXPECT_EQ(diagnose["manifestStatus"], "ok") << diagnose.dump();
  EXPECT_EQ(diagnose["installed"]["status"], "missing");
  // The command only starts the job and answers at once; the outcome has to be polled from the
  // diagnosis.
  EXPECT_EQ(kerno.value("local_runtime_download_sidecar"), json::parse(R"({"started":true})"));
  // The wait ends on whatever phase is not one of the three busy ones, a failure included. The
  // lambda writes to the outer variable, so the checks below see the last answer and can print it.
  ASSERT_TRUE(wait_until(
      [&] {
        diagnose = kerno.value("local_runtime_diagnose");
        return diagnose["install"]["phase"] != "downloading" && diagnose["install"]["phase"] != "installing" &&
               diagnose["install"]["phase"] != "verifying";
      },
      180s));
  EXPECT_EQ(diagnose["install"]["phase"], "installed") << diagnose.dump();
  EXPECT_EQ(diagnose["installed"]["status"], "installed") << diagnose.dump();
  EXPECT_EQ(diagnose["installed"]["version"], "1.0.0");
  EXPECT_TRUE(diagnose["blockingIssue"].is_null());
  EXPECT_EQ(json::parse(read_file(runtime_root / "current.json"))["verify_state"], "ok");

  setup = kerno.value("asr_setup_diagnose");
  const json lines = setup["summaryLines"];
  EXPECT_NE(std::find(lines.begin(), lines.end(), "应用数据目录已检测到已安装的侧车运行时。"), lines.end()) << setup.dump();

  // The running supervision had already settled without an engine, so it is asked to try again now
  // that one is installed.
  EXPECT_EQ(kerno.call("retry_bundled_asr_sidecar").value("ok", false), true);
  snap = kerno.snapshot_when([](const json& s) { return s.value("phase", "") == "ready"; }, 120s);
  ASSERT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_EQ(snap["executableSource"], "lrc_installed");
  // The default 0 covers a missing pid. The assertion keeps it from being used in the /proc paths
  // and the liveness check below.
  const pid_t child = snap.value("managedChildPid", 0);
  ASSERT_GT(child, 1);
  // The kernel reports the resolved path of the running file, so the expected one is made
  // canonical as well; a symbolic link in the temporary path would otherwise make them differ.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/exe"),
            fs::canonical(runtime_root / "1.0.0" / kRuntimeExeRelpath));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/cwd"), fs::canonical(runtime_root / "1.0.0" / "kerno-asr-sidecar"));
  EXPECT_TRUE(engine_get("/health").has_value());

  // Stopping the program must take the engine it launched down with it.
  EXPECT_EQ(kerno.stop(), 0);
  EXPECT_FALSE(process_alive(child));

  // A later start launches the installed engine by itself.
  KernoServe again(home, env, std::nullopt, (dir.path() / "bin" / "kerno").string());
  snap = again.snapshot_when(engine_settled, 120s);
  EXPECT_EQ(snap["phase"], "ready") << snap.dump();
  EXPECT_EQ(snap["executableSource"], "lrc_installed");
  EXPECT_EQ(again.stop(), 0);
  // Waiting for the port to close lets the next test that needs 8741 start from a free one.
  EXPECT_TRUE(wait_until([] { return !port_8741_listening(); }, 5s));
}

}  // namespace
}  // namespace kerno::testing
