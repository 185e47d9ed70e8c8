// Seeding the model pack into the model cache: staging, merge, marker, skip, refusals,
// rollback and the progress events.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "engine/model_seed.hpp"
#include "engine/model_seed/copy.hpp"
#include "engine/model_seed/marker.hpp"
#include "engine/pack_fixture.hpp"
#include "utils/stop_request.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using namespace engine::model_seed;

// Seeds a small pack into an empty models folder within the test's own process and checks the
// result, the files and the recorded events. A seed validates the pack, copies it to a staging
// folder, checks that copy, merges it into the live cache and then writes the marker. The failure
// tests break one of these steps and look at what is left, since a failed seed must not leave a
// marker that claims success. Several tests seed more than once on the same folders, so their
// steps depend on the state left by the ones before.
const std::regex kLocalTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)");

// The pack and the data root are separate temporary folders, so a test can damage either one
// alone.
class Seed : public ::testing::Test {
 protected:
  void SetUp() override { write_pack(pack_.path()); }
  fs::path models() const { return data_.path() / "models"; }
  fs::path live_model() const { return models() / "modelscope" / "models" / kPackHubId; }
  // One entry for each progress event, repeats included, so the tests can count reports. The name
  // is checked first because log events carry a plain string, which has no `phase` to look up.
  std::vector<std::string> phases() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : recorder_.events())
      if (name == "bundled-asr-models-seed-progress") out.push_back(payload["phase"].get<std::string>());
    return out;
  }
  std::vector<std::string> log_events() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : recorder_.events())
      if (name == "bundled-asr-models-seed-log") out.push_back(payload.get<std::string>());
    return out;
  }
  auto seed() { return seed_bundled_asr_models_at(models(), pack_.path(), &recorder_.app()); }

  TempDir pack_;
  TempDir data_;
  RecordingApp recorder_;
};

TEST_F(Seed, CopiesOnceThenSkipsWithTheSameTime) {
  // Stands for the remains of a seed that was killed; the staging folder must be empty after the
  // next one.
  write_file(models() / kStagingDirName / "left-by-a-killed-seed" / "model.pt", "partial");
  auto first = seed();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, "seeded");
  // 4113 bytes in three files, 4096 of them in `model.pt`.
  EXPECT_EQ(first->imported_bytes, 4096u + 12u + 5u);
  EXPECT_EQ(first->bundle_id, "default-paraformer-v1");
  EXPECT_FALSE(first->skipped_reseed);
  EXPECT_TRUE(std::regex_match(first->seeded_at, kLocalTime)) << first->seeded_at;
  EXPECT_EQ(read_file(live_model() / "model.pt").size(), 4096u);
  EXPECT_TRUE(fs::is_empty(models() / kStagingDirName));
  // Each of the three small files gives one copy report, at its end; the merge sends one report
  // more than there are files.
  EXPECT_EQ(phases(), (std::vector<std::string>{"validate", "copy", "copy", "copy", "merge", "merge", "merge", "merge"}));

  const Json marker = Json::parse(read_file(models() / ".kerno-bundled-seed.json"));
  // `Json` keeps its keys in insertion order, so comparing the dumps also checks the order of keys
  // in the file.
  EXPECT_EQ(marker.dump(), Json({{"bundle_id", "default-paraformer-v1"}, {"kerno_version", "1.0.0"},
                                 {"pack_version", 1}, {"seeded_at", first->seeded_at}})
                               .dump());
  EXPECT_NE(read_file(models() / ".kerno-bundled-seed.json").find("\n  \"bundle_id\""), std::string::npos);

  auto second = seed();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->status, "skipped_reseed");
  EXPECT_EQ(second->imported_bytes, 0u);
  EXPECT_EQ(second->seeded_at, first->seeded_at);
  EXPECT_TRUE(second->skipped_reseed);
}

TEST_F(Seed, ABrokenPackOrCacheFailsWithItsMessage) {
  const std::string missing = std::string("复制后仍缺少完整模型：") + kPackHubId + "（请确认安装包未损坏）。";
  // The staged copy is checked for completeness before the merge, so a required file missing from
  // the pack never reaches the live cache.
  fs::remove(pack_model_dir(pack_.path()) / "config.yaml");
  auto broken = seed();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), missing);
  EXPECT_FALSE(fs::exists(live_model())) << "a failed staged copy leaves the live cache untouched";

  write_pack(pack_.path());
  ASSERT_TRUE(seed());
  // The marker still matches the pack, but the cache is now incomplete. The seed reports that
  // instead of quietly copying again.
  fs::remove(live_model() / "en-us" / "mdef");
  auto incomplete = seed();
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error(), missing) << "a matching marker over an incomplete cache is not reseeded";

  // The marker lacks `seeded_at`. The cache is still incomplete from the step above, yet the error
  // is about the marker, so the marker is read first.
  write_file(models() / ".kerno-bundled-seed.json", R"({"bundle_id":"default-paraformer-v1","pack_version":1})");
  auto bad_marker = seed();
  ASSERT_FALSE(bad_marker);
  EXPECT_TRUE(bad_marker.error().starts_with("seed marker 格式无效: ")) << bad_marker.error();

  // A well-formed marker for another bundle does lead to a new copy, which also restores the file
  // removed above.
  write_file(models() / ".kerno-bundled-seed.json",
             R"({"bundle_id":"older-pack","pack_version":1,"seeded_at":"2020-01-01T00:00:00+00:00"})");
  auto reseeded = seed();
  ASSERT_TRUE(reseeded) << reseeded.error();
  EXPECT_EQ(reseeded->status, "seeded");
}

TEST_F(Seed, ASymlinkInThePackFailsBeforeTheLiveCacheIsTouched) {
  TempDir outside;
  fs::create_symlink(outside.path(), pack_model_dir(pack_.path()) / "linked");
  auto refused = seed();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "内置模型包含符号链接（" + (pack_model_dir(pack_.path()) / "linked").string() + "），请重新安装应用。");
  // The folder has to exist for this check, because `is_empty` throws on a missing path: it was
  // created, but nothing was put in it.
  EXPECT_TRUE(fs::is_empty(models() / "modelscope"));
}

TEST_F(Seed, ALinkInTheLiveCacheIsNeverWrittenThrough) {
  TempDir outside;
  write_file(outside.path() / "victim", "keep");
  fs::create_directories(live_model());
  // The link sits where the merge wants to write `config.yaml`. The pack is intact, so staging
  // succeeds and the refusal comes only in the merge, which then rolls back and logs it.
  fs::create_symlink(outside.path() / "victim", live_model() / "config.yaml");
  auto refused = seed();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "目标路径为符号链接，拒绝写入。");
  EXPECT_EQ(read_file(outside.path() / "victim"), "keep");
  EXPECT_FALSE(fs::exists(models() / ".kerno-bundled-seed.json"));
  EXPECT_EQ(log_events().size(), 1u);
  EXPECT_TRUE(log_events().at(0).starts_with("ERROR bundled seed merge rollback: ")) << log_events().at(0);
}

TEST_F(Seed, ASecondSeedWhileOneRunsIsRefused) {
  {
    // This same thread holds the lock, so a seed that waited for it would hang here; the call has
    // to return the busy message at once. The inner scope frees the lock before the two threads
    // start.
    std::lock_guard running(seed_lock());
    auto busy = seed();
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "内置语音模型正在准备中，请稍候。");
  }
  EXPECT_FALSE(fs::exists(models())) << "a refused seed touches nothing";

  // Two at once on a larger pack: exactly one copies; the other is refused or finds it done.
  write_pack(pack_.path(), 24 << 20);
  // Each thread writes only its own result, and both are read after the joins, so they need no
  // lock.
  std::expected<BundledAsrModelsSeedResult, std::string> a, b;
  std::thread t1([&] { a = seed(); });
  std::thread t2([&] { b = seed(); });
  t1.join();
  t2.join();
  int seeded = 0;
  // Three outcomes are allowed, but only one seed may copy. The other is refused while the first
  // still runs, or finds the marker and skips.
  for (const auto* r : {&a, &b}) {
    if (*r && (*r)->status == "seeded") ++seeded;
    else if (*r) EXPECT_EQ((*r)->status, "skipped_reseed");
    else EXPECT_EQ(r->error(), "内置语音模型正在准备中，请稍候。");
  }
  EXPECT_EQ(seeded, 1);
}

TEST_F(Seed, ProgressEveryEightMegabytesAndAtTheEndOfAFile) {
  const auto model = pack_model_dir(pack_.path());
  // Drops the default model tree so that one 20 MiB file is all there is to copy and its reports
  // can be listed exactly.
  fs::remove_all(pack_.path() / "modelscope");
  fs::create_directories(model);
  write_file(model / "model.pt", std::string(20 << 20, 'w'));
  write_file(pack_.path() / "manifest.json", std::string(R"({"pack_version":1,"bundle_id":"default-paraformer-v1",
      "models":[{"hub_id":")") + kPackHubId + R"(","required_files":["model.pt"],"min_weight_bytes":1}]})");
  ASSERT_TRUE(seed());
  std::vector<std::uint64_t> copied;
  // Log payloads are strings, so the object test has to come before the lookup of `phase`.
  for (const auto& [name, payload] : recorder_.events())
    if (payload.is_object() && payload["phase"] == "copy") copied.push_back(payload["copiedBytes"].get<std::uint64_t>());
  // One report at 8 MiB, one at 16 MiB and a last one at 20 MiB, where the file ends short of the
  // next full step.
  EXPECT_EQ(copied, (std::vector<std::uint64_t>{8 << 20, 16 << 20, 20 << 20}));
  const Json last = recorder_.events().back().second;
  EXPECT_EQ(last.dump(), R"({"phase":"merge","copiedBytes":20971520,"totalBytes":20971520,"percent":100})");
}

TEST_F(Seed, NoPackIsASkipThatChangesNothing) {
  // No database is opened: this route needs only the data root, so the pool can stay null.
  const DbState state{.app_data_root = data_.path(), .db_path = {}, .pool = nullptr};
  auto skipped = seed_from_pack(recorder_.app(), state, std::nullopt);
  ASSERT_TRUE(skipped);
  Json j = *skipped;
  // Skipping for want of a pack still answers with the full set of fields, left empty or zero, and
  // with `skippedReseed` true.
  EXPECT_EQ(j.dump(), R"({"status":"skipped_no_bundle","importedBytes":0,"modelsRoot":"","modelscopeCache":"",)"
                      R"("packVersion":0,"bundleId":"","seededAt":"","skippedReseed":true})");
  EXPECT_FALSE(fs::exists(models()));
  const std::string log = read_file(data_.path() / "logs" / "desktop.log");
  // The desktop log's secret filter masks the status word itself ("sk..." looks like a key).
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\tWARN bundled seed: \S+ \(manifest\.json\+modelscope/ not in resource roots\)\n)")))
      << log;
}

// The program ends while a 20 MiB weight is copied, in the staged copy or in the merge into the live
// cache: the copy stops at its next buffer, the live cache is left as it was and no marker says
// done, so the next start seeds again. Each phase runs in a process of its own (the stop cannot be
// taken back).
class SeedAtProgramEnd : public Seed, public ::testing::WithParamInterface<const char*> {};

TEST_P(SeedAtProgramEnd, StopsAndLeavesTheLiveCacheAsItWas) {
  write_pack(pack_.path(), 20 << 20);
  const std::string phase = GetParam();
  // The stop is raised from inside the progress callback, at the first report of the chosen phase
  // with bytes copied. For the 20 MiB weight that is the 8 MiB report, with 12 MiB still to go, so
  // the copy is truly interrupted midway. `phase` is captured by value, and the object test keeps
  // `value()` away from string payloads, on which it would throw.
  recorder_.on_event = [phase](const std::string&, const Json& payload) {
    if (payload.is_object() && payload.value("phase", "") == phase && payload.value("copiedBytes", 0ull) > 0)
      utils::stop_request::request_stop();
  };
  auto stopped = seed();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), copy::kStoppedForExit);
  std::vector<std::string> left;
  // Only regular files count; empty folders may remain.
  for (const auto& e : fs::recursive_directory_iterator(models()))
    if (e.is_regular_file()) left.push_back(fs::relative(e.path(), models()).string());
  EXPECT_EQ(left, std::vector<std::string>{}) << "nothing of the stopped copy stays, not even the file it was writing";
  const auto copied = std::ranges::count(phases(), std::string("copy"));
  if (phase == "merge") {
    // Five reports are 8, 16 and 20 MiB for the weight and one for each of the two small files.
    EXPECT_EQ(copied, 5) << "the staged copy was whole before the merge began (three reports for the weight)";
    ASSERT_FALSE(log_events().empty());
    EXPECT_TRUE(log_events().at(0).starts_with("ERROR bundled seed merge rollback: ")) << log_events().at(0);
  } else {
    // The single report is the one that raised the stop.
    EXPECT_EQ(copied, 1) << "the copy went on after the stop";
    EXPECT_EQ(std::ranges::count(phases(), std::string("merge")), 0);
  }
}

// These strings are compared with the `phase` field of the events. A misspelt one would never
// raise the stop, and the seed would run to its end.
INSTANTIATE_TEST_SUITE_P(Phases, SeedAtProgramEnd, ::testing::Values("copy", "merge"));

TEST(SeedRollback, RemovesOnlyCreatedFilesAndTheirEmptyFolders) {
  TempDir root;
  fs::create_directories(root.path() / "kept");
  write_file(root.path() / "kept" / "old", "old");
  write_file(root.path() / "kept" / "new", "new");
  write_file(root.path() / "fresh" / "deep" / "a", "a");
  // The list names the files that a merge had created. `kept` survives because `old` is still in
  // it, while `deep` is empty once `a` is gone and is removed as well.
  engine::model_seed::copy::rollback_new_files({root.path() / "kept" / "new", root.path() / "fresh" / "deep" / "a"}, root.path());
  EXPECT_TRUE(fs::exists(root.path() / "kept" / "old"));
  EXPECT_FALSE(fs::exists(root.path() / "kept" / "new"));
  EXPECT_FALSE(fs::exists(root.path() / "fresh" / "deep"));
  EXPECT_TRUE(fs::exists(root.path() / "fresh")) << "only the directly holding folder goes";
  EXPECT_TRUE(fs::exists(root.path()));
}

}  // namespace
}  // namespace kerno::testing
