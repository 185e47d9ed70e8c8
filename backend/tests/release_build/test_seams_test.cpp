// A build without the test seams (any build but the test build) ignores every test variable:
// runtime manifests are checked with the release key, dialogs go to the desktop's provider and
// nothing is recorded, an overwrite import settles without waiting, the page gets no script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "engine/runtime/manifest/build_settings.hpp"
#include "exchange/overwrite_set_aside.hpp"
#include "platform/dialogs.hpp"
#include "support/library_fixture.hpp"
#include "support/test_support.hpp"
#include "utils/test_seams.hpp"

namespace {

namespace fs = std::filesystem;
namespace dialogs = kerno::platform::dialogs;
namespace build_settings = kerno::engine::runtime::manifest::build_settings;
using kerno::testing::TempDir;

// Sets a variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

TEST(TestSeamsIgnored, TheGateReadsNoVariable) {
  EXPECT_FALSE(kerno::utils::test_seams::honoured());
  for (const char* name : {"KERNO_TEST_PAGE_SCRIPT", "KERNO_TEST_DIALOG_ANSWERS", "KERNO_TEST_DIALOG_RECORD",
                           "KERNO_TEST_HOLD_OVERWRITE_SETTLE", "KERNO_TEST_HOLD_BUNDLE_PROBE",
                           "KERNO_TEST_HOLD_SEED_MERGE", "KERNO_TEST_HOLD_PROVENANCE_BACKFILL",
                           "KERNO_TEST_LOCAL_RUNTIME_PUBKEY"}) {
    ScopedEnv set(name, "1");
    EXPECT_EQ(kerno::utils::test_seams::env(name), nullptr) << name;
  }
}

TEST(TestSeamsIgnored, RuntimeManifestsAreCheckedWithTheReleaseKey) {
  ScopedEnv key(build_settings::kTestPublicKeyEnv, std::string(64, 'a'));
  EXPECT_EQ(build_settings::trusted_manifest_key_hex(), build_settings::release_public_key_hex());
}

TEST(TestSeamsIgnored, DialogsGoToTheProviderAndAreNotRecorded) {
  TempDir dir;
  const fs::path answers = dir.path() / "answers.json";
  const fs::path record = dir.path() / "record.jsonl";
  kerno::testing::write_file(answers, R"({"open": ["/from/test"], "save": "/from/test"})");
  ScopedEnv answer("KERNO_TEST_DIALOG_ANSWERS", answers.string());
  ScopedEnv recorded("KERNO_TEST_DIALOG_RECORD", record.string());
  dialogs::set_provider({[](const dialogs::OpenDialogOptions&) { return std::vector<fs::path>{"/from/desktop"}; },
                         [](const dialogs::SaveDialogOptions&) { return std::optional<fs::path>("/from/desktop"); }});
  EXPECT_EQ(dialogs::show_open({}), std::vector<fs::path>{"/from/desktop"});
  EXPECT_EQ(dialogs::show_save({}), fs::path("/from/desktop"));
  dialogs::set_provider({});
  EXPECT_FALSE(fs::exists(record));
}

TEST(TestSeamsIgnored, AnOverwriteSettlesWithoutBeingHeld) {
  kerno::testing::Library lib;
  const std::string file = lib.file(lib.project("P"), "a.wav");
  const fs::path held = lib.root() / "held";
  ScopedEnv hold("KERNO_TEST_HOLD_OVERWRITE_SETTLE", held.string());
  kerno::exchange::overwrite_set_aside::SetAside set_aside(lib.state());
  ASSERT_TRUE(set_aside.hide({file}));
  auto settled = std::async(std::launch::async, [&] { set_aside.settle(false); });
  // A build honouring the seam creates the marker and waits while it exists: release it then.
  const bool done = kerno::testing::wait_until(
      [&] { return fs::exists(held) || settled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      std::chrono::seconds(60));
  const bool was_held = fs::exists(held);
  fs::remove(held);
  settled.wait();
  EXPECT_TRUE(done);
  EXPECT_FALSE(was_held);
  EXPECT_EQ(lib.one("SELECT name FROM files WHERE id = '" + file + "'"), "a.wav");
}

}  // namespace
