// The start-up settling of set-aside files, driven by real starts (`kerno --invoke`): a record
// that a running import holds locked is left alone, and the records folder is not trusted.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kerno_test_paths.hpp"
#include "support/background_process.hpp"
#include "support/invoke_fixture.hpp"
#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::Json;

// A library with one file "tone" under its stand-in name, as an overwrite import leaves it.
struct SetAsideLibrary : kerno::testing::InvokeHome {
  std::string file_id;

  SetAsideLibrary() {
    const Json project = ok("create_empty_project", {{"name", "P"}});
    ok("create_empty_text_file", {{"projectId", project["id"]}, {"name", "tone"}});
    file_id = one("SELECT id FROM files WHERE name = 'tone'");
    one("UPDATE files SET name = 'tone ~' || id");
  }

  fs::path records() const { return root / "pending-overwrites"; }
  std::string record_text() const { return Json::array({{{"id", file_id}, {"name", "tone"}}}).dump(); }
  std::string name() const { return one("SELECT name FROM files WHERE id = '" + file_id + "'"); }

  // One start of the program; false when it never answered within the test's time-out.
  bool start() const {
    kerno::testing::Env with = env;
    with.try_emplace("XDG_DATA_HOME", home.path().string());
    with.try_emplace("KERNO_SKIP_BUNDLED_ASR", "1");
    kerno::testing::BackgroundProcess kerno({KERNO_BINARY, "--invoke", "project_list", "{}"}, with);
    return kerno.read_line(std::chrono::seconds(60)).has_value();
  }
};

TEST(OverwriteSetAside, ASecondStartLeavesTheFilesOfARunningImportAlone) {
  SetAsideLibrary lib;
  fs::create_directories(lib.records());
  const fs::path record = lib.records() / "running.json";
  kerno::testing::write_file(record, lib.record_text());
  // The running import holds its record locked.
  int held = ::open(record.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(lib.start());
  EXPECT_EQ(lib.name(), "tone ~" + lib.file_id);
  EXPECT_TRUE(fs::exists(record));

  // Once the import is gone, the next start settles it: no file took the name, so it comes back.
  ::close(held);
  ASSERT_TRUE(lib.start());
  EXPECT_EQ(lib.name(), "tone");
  EXPECT_FALSE(fs::exists(record));
}

TEST(OverwriteSetAside, StartsDoNotTrustTheRecordsFolder) {
  struct Case {
    const char* name;
    std::function<void(SetAsideLibrary&, const fs::path& outside)> prepare;
    std::function<void(SetAsideLibrary&, const fs::path& outside)> check;
  };
  const Case cases[] = {
      {"a pipe named as a record",
       [](SetAsideLibrary& lib, const fs::path&) {
         fs::create_directories(lib.records());
         ASSERT_EQ(::mkfifo((lib.records() / "pipe.json").c_str(), 0600), 0);
       },
       [](SetAsideLibrary& lib, const fs::path&) {
         EXPECT_EQ(lib.name(), "tone");  // the stand-in name still comes back
         EXPECT_NE(lib.log().find("WARN bundle_overwrite_records record skipped: not a regular file"), std::string::npos)
             << lib.log();
       }},
      {"a records folder that is a link",
       [](SetAsideLibrary& lib, const fs::path& outside) {
         kerno::testing::write_file(outside / "keep.json", lib.record_text());
         fs::create_directories(lib.root);
         fs::create_directory_symlink(outside, lib.records());
       },
       [](SetAsideLibrary& lib, const fs::path& outside) {
         EXPECT_EQ(kerno::testing::read_file(outside / "keep.json"), lib.record_text());
         EXPECT_NE(lib.log().find("WARN bundle_overwrite_records folder refused"), std::string::npos) << lib.log();
       }},
      {"an oversized record",
       [](SetAsideLibrary& lib, const fs::path&) {
         fs::create_directories(lib.records());
         kerno::testing::write_file(lib.records() / "big.json", lib.record_text() + std::string(2 << 20, ' '));
       },
       [](SetAsideLibrary& lib, const fs::path&) {
         EXPECT_TRUE(fs::exists(lib.records() / "big.json"));
         EXPECT_NE(lib.log().find("WARN bundle_overwrite_records record skipped: too large"), std::string::npos)
             << lib.log();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetAsideLibrary lib;
    kerno::testing::TempDir outside;
    c.prepare(lib, outside.path());
    ASSERT_TRUE(lib.start()) << "the start waited";
    c.check(lib, outside.path());
  }
}

}  // namespace
