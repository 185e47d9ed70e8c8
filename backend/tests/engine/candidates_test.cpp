// Which engine executables a launch tries, and the environment it gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/bundled/candidates.hpp"
#include "engine/bundled/launch.hpp"
#include "engine/bundled/process_env.hpp"
#include "engine/runtime/catalog/marker.hpp"
#include "engine/supervisor.hpp"
#include "storage/db_state.hpp"
#include "support/test_support.hpp"

namespace kerno::engine::bundled {
namespace {

namespace fs = std::filesystem;

// Lays out engine files in temporary folders and checks which of them a launch would try, in which
// order, and to which source an executable is assigned. Nothing is started: a candidate is judged
// by its place, file type and size, so files filled with "x" will do. This helper gives the path
// expected below a root, which the tests for shipped engines share. The last test covers the
// environment, where inherited variables are filtered and the settings of the launch are added.
fs::path engine_in(const fs::path& root) { return root / "bundled-asr" / "kerno-asr-sidecar" / "kerno-asr-sidecar"; }

TEST(EngineCandidates, OnlyRegularFilesAboveOneKibibyte) {
  testing::TempDir dir;
  struct Case {
    const char* root;
    long size;  // -1: a directory in its place; -2: nothing
    bool counts;
  };
  // The limit is exclusive: 1024 bytes are too few and 1025 are enough.
  const Case cases[] = {{"small", 1024, false}, {"enough", 1025, true}, {"empty", 0, false},
                        {"folder", -1, false},  {"missing", -2, false}};
  std::vector<fs::path> roots;
  for (const auto& c : cases) {
    fs::path root = dir.path() / c.root;
    roots.push_back(root);
    if (c.size >= 0) testing::write_file(engine_in(root), std::string(static_cast<std::size_t>(c.size), 'x'));
    // A directory with the name of the executable exists on disk, so a mere check for existence
    // would accept it.
    if (c.size == -1) fs::create_directories(engine_in(root));
    SCOPED_TRACE(c.root);
    EXPECT_EQ(candidates::counts_as_engine_executable(engine_in(root)), c.counts);
  }
  // Of the five roots only "enough" qualifies; the others are left out without an error.
  EXPECT_EQ(candidates::bundled_sidecar_candidates_from_roots(roots), std::vector<fs::path>{engine_in(roots[1])});
}

TEST(EngineCandidates, RootOrderKeptAndDuplicatesDropped) {
  testing::TempDir dir;
  const fs::path a = dir.path() / "a";
  const fs::path b = dir.path() / "b";
  for (const auto& root : {a, b}) testing::write_file(engine_in(root), std::string(2048, 'x'));
  // The first mention of a root decides its place, so b, a, b gives b and then a.
  EXPECT_EQ(candidates::bundled_sidecar_candidates_from_roots({b, a, b}),
            (std::vector<fs::path>{engine_in(b), engine_in(a)}));

  std::vector<fs::path> list = {"/x/y"};
  candidates::push_unique(list, "/x/y");
  // Whole paths are compared, so a path that merely begins with a stored one is still added.
  candidates::push_unique(list, "/x/y/z");
  EXPECT_EQ(list, (std::vector<fs::path>{"/x/y", "/x/y/z"}));
}

// The CUDA build has its own folder and file name and follows the same size limit. A missing file
// simply counts as not present.
TEST(EngineCandidates, CudaEngineInTheDataRootCountsBySize) {
  testing::TempDir dir;
  const fs::path exe = dir.path() / "bundled-asr" / "kerno-asr-sidecar-cuda" / "kerno-asr-sidecar-cuda.exe";
  EXPECT_FALSE(candidates::app_data_cuda_sidecar_present(dir.path()));
  testing::write_file(exe, std::string(1024, 'x'));
  EXPECT_FALSE(candidates::app_data_cuda_sidecar_present(dir.path()));
  testing::write_file(exe, std::string(1025, 'x'));
  EXPECT_TRUE(candidates::app_data_cuda_sidecar_present(dir.path()));
}

TEST(EngineCandidates, HealthyInstalledRuntimeComesLastAndOnlyWithTheDatabaseState) {
  testing::TempDir dir;
  base::AppConfig config;
  config.resource_dir = dir.path() / "resources";
  base::AppHandle app{config};
  const fs::path shipped = engine_in(dir.path() / "resources");
  testing::write_file(shipped, std::string(2048, 'x'));
  const fs::path installed = dir.path() / "local_runtime" / "asr-sidecar" / "1.2.0" / "rt" / "engine";
  testing::write_file(installed, std::string(2048, 'x'));
  // Support files the inspection expects beside the engine. Without them the runtime would be
  // judged corrupt and never offered.
  for (const char* support : {"_internal/ffmpeg", "_internal/ffprobe", "_internal/funasr/version.txt"})
    testing::write_file(installed.parent_path() / support, "x");
  // The marker names the version and the engine's path relative to the version folder, so
  // "rt/engine" has to match the file written above.
  ASSERT_TRUE(runtime::catalog::marker::write_marker_with_state(dir.path(), "1.2.0", "rt/engine", "ok",
                                                                      std::nullopt, std::nullopt, "ready"));
  // The data root comes from the database state. Until that is registered the installed runtime
  // cannot be located, and the shipped engine is the only candidate.
  EXPECT_EQ(candidates::bundled_sidecar_candidates_for_launch(app), std::vector<fs::path>{shipped});

  // The pool is null, so the search has to manage with the directory alone and without a database
  // connection.
  app.manage(std::make_shared<DbState>(DbState{dir.path(), dir.path() / "kerno.sqlite3", nullptr}));
  EXPECT_EQ(candidates::bundled_sidecar_candidates_for_launch(app), (std::vector<fs::path>{shipped, installed}));
  EXPECT_TRUE(candidates::bundled_sidecar_resources_present(app));

  // A runtime the inspection finds corrupt is never launched.
  fs::remove(installed.parent_path() / "_internal" / "ffprobe");
  // The marker still says "ready", so the result depends on inspecting the files again at this
  // call.
  EXPECT_EQ(candidates::bundled_sidecar_candidates_for_launch(app), std::vector<fs::path>{shipped});
}

TEST(EngineSource, InstalledRuntimeOnlyForItsOwnExecutableOrFolder) {
  testing::TempDir dir;
  const fs::path installed = dir.path() / "local_runtime" / "asr-sidecar" / "1.2.0" / "kerno-asr-sidecar";
  // Lies in a subfolder of the installed engine's folder, which is enough to count as part of that
  // runtime.
  const fs::path beside = installed.parent_path() / "bin" / "kerno-asr-sidecar";
  const fs::path shipped = engine_in(dir.path() / "resources");
  for (const auto& p : {installed, beside, shipped}) testing::write_file(p, std::string(2048, 'x'));
  using supervisor::ExecutableSource;
  EXPECT_EQ(launch::executable_source_for(installed, installed), ExecutableSource::LrcInstalled);
  EXPECT_EQ(launch::executable_source_for(beside, installed), ExecutableSource::LrcInstalled);
  EXPECT_EQ(launch::executable_source_for(shipped, installed), ExecutableSource::BundledMedia);
  // Without an installed runtime to compare with, even a path under local_runtime is reported as
  // bundled.
  EXPECT_EQ(launch::executable_source_for(installed, std::nullopt), ExecutableSource::BundledMedia);
}

TEST(EngineEnvironment, SecretsDroppedSettingsOnTop) {
  // Mixes variables to be kept with ones that carry secrets in different ways: by name, as with
  // tokens and passwords, or inside the value, as with the proxy and database addresses. ASR_PORT
  // and KERNO_LOCAL_TOKEN are also set by the launch, so the inherited values must not survive
  // beside the new ones.
  const std::vector<std::string> base = {
      "HOME=/home/u",
      "PATH=/usr/bin",
      "KERNO_POSTPROCESS_API_KEY=sk-live-1",
      "KERNO_POSTPROCESS_API_KEY_ID=key-2",
      "OPENAI_API_KEY=sk-3",
      "AWS_SECRET_ACCESS_KEY=abc",
      "GITHUB_TOKEN=ghp_x",
      "DB_PASSWORD=pw",
      "KERNO_LOCAL_TOKEN=from-shell",
      "ASR_PORT=9999",
      "KERNO_ASR_SCRIPT_SEGMENTS=1",
      "DEEPGRAM_KEY=dg",
      "OPENAI_KEY=sk-4",
      "BEARER=b",
      "SESSION_COOKIE=c",
      "API_PASS=p",
      "KERNO_SESSION_COOKIE=c2",
      "HTTPS_PROXY=http://user:pw@proxy:3128",
      "DATABASE_URL=postgres://user:pw@db/kerno",
      "DISPLAY=:0",
      "LANG=zh_CN.UTF-8",
      "LC_ALL=C.UTF-8",
      "TMPDIR=/tmp/u",
  };
  auto env = process_env::engine_environment(base, {{"ASR_PORT", "8741"}, {"KERNO_LOCAL_TOKEN", "kerno-new"}});
  // Sorted because the order of the variables is not part of what is checked.
  std::sort(env.begin(), env.end());
  // DISPLAY holds no secret and is missing all the same, so a variable is not passed on merely for
  // being harmless. KERNO_ASR_SCRIPT_SEGMENTS stays while other names with the KERNO_ prefix go,
  // so the prefix alone does not decide.
  EXPECT_EQ(env, (std::vector<std::string>{"ASR_PORT=8741", "HOME=/home/u", "KERNO_ASR_SCRIPT_SEGMENTS=1",
                                           "KERNO_LOCAL_TOKEN=kerno-new", "LANG=zh_CN.UTF-8", "LC_ALL=C.UTF-8",
                                           "PATH=/usr/bin", "TMPDIR=/tmp/u"}));
}

}  // namespace
}  // namespace kerno::engine::bundled
