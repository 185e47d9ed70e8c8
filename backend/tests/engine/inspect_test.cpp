// The inspection of the installed runtime: marker, executable and support files on disk.
#include <gtest/gtest.h>

#include <functional>

#include "engine/runtime/catalog/marker.hpp"
#include "engine/runtime/integrity/inspect.hpp"
#include "support/expected_error.hpp"
#include "support/test_support.hpp"

namespace kerno::engine::runtime::integrity::inspect {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Lays out an installed runtime in a temp folder and checks the verdict that inspection reaches
// from the disk alone. install_healthy() writes a complete install; a test then damages one piece
// and reads back the status, the detail text and whether an executable can still be resolved. The
// two functions under test have to agree: an executable is resolved only for an install that
// inspection accepts. The last test feeds the marker parser directly.
class InstalledRuntimeTest : public ::testing::Test {
 protected:
  fs::path runtime_root() const { return dir_.path() / "local_runtime" / "asr-sidecar"; }
  fs::path exe() const { return runtime_root() / "2.0.0" / "bin" / "engine"; }

  // A healthy install of version 2.0.0 with its executable at bin/engine.
  void install_healthy(const std::string& marker_extra = "") {
    // marker_extra goes in just before the closing brace, so it has to start with a comma.
    write_file(runtime_root() / "current.json",
               R"({"version":"2.0.0","exe_relpath":"bin/engine","previous_version":"1.9.0")" + marker_extra + "}");
    // One byte above the size that the corrupt cases below expect to be refused, so this is the
    // smallest executable that passes.
    write_file(exe(), std::string(1025, 'x'));
    // The support files belong in _internal beside the executable, not at the top of the version
    // folder. They need some content, since an empty one is reported as damaged.
    write_file(exe().parent_path() / "_internal" / "funasr" / "version.txt", "1");
    write_file(exe().parent_path() / "_internal" / "ffmpeg", "f");
    write_file(exe().parent_path() / "_internal" / "ffprobe", "p");
  }
  InstalledRuntimeInfo inspect() const { return inspect_installed_runtime(dir_.path()); }

  testing::TempDir dir_;
};

TEST_F(InstalledRuntimeTest, NothingInstalledIsMissingWithTheRootNamed) {
  const Json j = inspect();
  EXPECT_EQ(j["status"], "missing");
  EXPECT_EQ(j["rootDir"], runtime_root().string());
  // Values that are not known are written as null.
  for (const char* key : {"version", "previousVersion", "executablePath", "detail", "lastVerifyError", "lastInstallPhase"})
    EXPECT_TRUE(j[key].is_null()) << key;
  EXPECT_FALSE(resolve_installed_executable(dir_.path()));
}

TEST_F(InstalledRuntimeTest, HealthyInstallIsInstalled) {
  // The null last_verify_error must read as no error at all, as checked below.
  install_healthy(R"(,"last_install_phase":"ready","verify_state":"ok","last_verify_error":null)");
  auto info = inspect();
  EXPECT_EQ(info.status, "installed");
  EXPECT_EQ(info.version, "2.0.0");
  EXPECT_EQ(info.previous_version, "1.9.0");
  EXPECT_EQ(info.executable_path, exe().string());
  EXPECT_EQ(info.last_install_phase, "ready");
  EXPECT_FALSE(info.last_verify_error);
  EXPECT_FALSE(info.detail);
  EXPECT_EQ(resolve_installed_executable(dir_.path()), exe());
}

TEST_F(InstalledRuntimeTest, CorruptCasesNameTheirReason) {
  // The lambdas below capture this by reference, so it has to outlive the table.
  const fs::path internal = exe().parent_path() / "_internal";
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string detail;
  };
  // Each row breaks one thing in a fresh healthy install and gives the exact detail text expected.
  // The marker rows leave all files intact, so their verdict can come only from the marker.
  const std::vector<Case> cases = {
      {"marker missing under an existing root", [&] { fs::remove(runtime_root() / "current.json"); },
       "local runtime marker 缺失，请清除后重新下载安装组件。"},
      {"marker not JSON", [&] { write_file(runtime_root() / "current.json", "{"); }, "local runtime marker 无法解析"},
      {"marker an empty array", [&] { write_file(runtime_root() / "current.json", "[]"); },
       "local runtime marker 缺少 version"},
      {"marker version a number", [&] { write_file(runtime_root() / "current.json", R"({"version":3})"); },
       "local runtime marker 缺少 version"},
      {"marker without exe_relpath", [&] { write_file(runtime_root() / "current.json", R"({"version":"2.0.0"})"); },
       "local runtime marker 缺少 exe_relpath"},
      {"executable of 1024 bytes", [&] { write_file(exe(), std::string(1024, 'x')); },
       "local runtime 可执行文件过小或不可执行"},
      {"a folder in the executable's place",
       [&] {
         // The file has to go first, because a directory cannot be created where a file already
         // stands.
         fs::remove(exe());
         fs::create_directories(exe());
       },
       "local runtime 可执行文件过小或不可执行"},
      {"last verification failed without a code",
       [&] {
         // The files are healthy here; the stored verify_state alone makes the install corrupt,
         // with a general message because no code was saved.
         write_file(runtime_root() / "current.json",
                    R"({"version":"2.0.0","exe_relpath":"bin/engine","verify_state":"corrupt"})");
       },
       "local runtime 上次健康验证失败，请重新验证或重新下载安装组件。"},
      {"last verification failed with its code",
       [&] {
         // With a code saved, that code replaces the general message as the detail, word for word.
         write_file(runtime_root() / "current.json",
                    R"({"version":"2.0.0","exe_relpath":"bin/engine","verify_state":"corrupt","last_verify_error":"local_runtime_verify_timeout"})");
       },
       "local_runtime_verify_timeout"},
      {"empty ffprobe", [&] { write_file(internal / "ffprobe", ""); }, "FFprobe 文件异常: " + (internal / "ffprobe").string()},
      {"FunASR and ffmpeg both missing: FunASR reported",
       [&] {
         // Two files are missing but only one is named, which fixes the order of the checks:
         // FunASR before ffmpeg.
         fs::remove(internal / "funasr" / "version.txt");
         fs::remove(internal / "ffmpeg");
       },
       "FunASR 资源 缺失: " + (internal / "funasr" / "version.txt").string() + " (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from nothing matters: the row that puts a folder in the executable's place would
    // otherwise get in the way of writing the file again.
    fs::remove_all(runtime_root());
    install_healthy();
    c.damage();
    auto info = inspect();
    EXPECT_EQ(info.status, "corrupt");
    EXPECT_EQ(info.detail, c.detail);
    EXPECT_FALSE(resolve_installed_executable(dir_.path()));
  }

  // Kept out of the table because only the start of this message is compared, while the rows
  // compare the whole text.
  fs::remove_all(runtime_root());
  install_healthy();
  fs::remove(exe());
  auto info = inspect();
  EXPECT_EQ(info.status, "corrupt");
  EXPECT_TRUE(info.detail->starts_with("local runtime 可执行文件缺失: ")) << *info.detail;
  // The marker was readable, so its version is still reported although the install is corrupt.
  EXPECT_EQ(info.version, "2.0.0");

  // Writing the install again also brings back the executable removed above, leaving verify_state
  // as the only thing in question.
  install_healthy(R"(,"verify_state":"CORRUPT")");  // only the exact lower-case text counts
  EXPECT_EQ(inspect().status, "installed");
}

TEST(InstalledRuntimeMarker, LenientOptionalFields) {
  // An optional field of the wrong type, here a number and an object, reads as absent just like
  // null and does not fail the parse. Unknown keys are ignored, and strings keep their spaces.
  auto m = catalog::marker::parse_marker(
      R"({"version":"1","exe_relpath":"e","verify_state":3,"previous_version":null,"last_verify_error":{},"extra":1,"last_install_phase":" ready "})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_FALSE(m->verify_state);
  EXPECT_FALSE(m->previous_version);
  EXPECT_FALSE(m->last_verify_error);
  EXPECT_EQ(m->last_install_phase, " ready ");
  // Version is not optional: without it the parse fails.
  EXPECT_EQ(testing::error_of(catalog::marker::parse_marker("{}")), "local runtime marker 缺少 version");
}

}  // namespace
}  // namespace kerno::engine::runtime::integrity::inspect
