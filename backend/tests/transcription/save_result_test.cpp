// The save step of a run: the recovery file's name for any file id, and a result that is
// saved, or kept on disk, whatever the id looks like.
#include <gtest/gtest.h>

#include <set>

#include "support/db_fixture.hpp"
#include "transcription/save_result.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription::save_result {
namespace {

namespace fs = std::filesystem;

// Checks the save step of a transcription run: how a file id maps to a recovery file name, and
// what is left in the database and on disk after a save. On success the segments are in the table
// and no recovery file remains; when the insert is refused, the same segments can be read from the
// JSON file named in the error. These two segments serve all the save tests.
const Json kSegments = Json::parse(
    R"([{"start_sec":0.0,"end_sec":1.0,"text":"甲"},{"start_sec":1.0,"end_sec":2.0,"text":"乙"}])");

TEST(RecoveryFile, EveryIdNamesAFileInLogs) {
  const fs::path root = "/data";
  const std::string uuid = utils::uuid::new_v4();
  // An id made by new_v4 appears unchanged in the name; the ids below need not.
  EXPECT_EQ(recovery_file_path(root, uuid), root / "logs" / ("transcribe_recovery_" + uuid + ".json"));
  std::set<fs::path> names;
  // "a/b" and "a_b" are a pair: merely replacing the slash with an underscore would give both the
  // same file.
  const std::string ids[] = {"0F8FAD5B-D9CB-469F-A165-70867728950E", "../../etc/passwd", "a/b", "a_b", "", "录音 7",
                             std::string(300, 'x')};
  for (const std::string& id : ids) {
    fs::path path = recovery_file_path(root, id);
    EXPECT_EQ(path.parent_path(), root / "logs") << id;
    EXPECT_TRUE(path.filename().string().starts_with("transcribe_recovery_")) << id;
    // The 300-character id has to be shortened, since common file systems limit a name to 255
    // bytes.
    EXPECT_LE(path.filename().string().size(), 120u) << id;
    EXPECT_EQ(path.filename().string().find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."),
              std::string::npos)
        << id;
    names.insert(path);
  }
  // All seven must differ, or one failed run could overwrite the kept result of another.
  EXPECT_EQ(names.size(), 7u) << "distinct ids share a recovery file";
}

TEST(SaveResult, AnIdThatIsNoLowerCaseUuidStillSavesOrKeepsTheResult) {
  testing::DbFixture db;
  db.add_project(utils::uuid::new_v4(), "P");
  const std::string project = testing::query_text(db.state().db_path, "SELECT id FROM projects");
  for (const std::string id : {"0F8FAD5B-D9CB-469F-A165-70867728950E", "legacy/7"}) {
    db.add_file(id, project, "rec " + id, "text", std::nullopt);
    std::vector<std::string> warnings;
    auto saved = save_transcribe_result(db.state(), id, kSegments, warnings, nullptr);
    ASSERT_TRUE(saved) << id << ": " << saved.error();
    EXPECT_EQ(testing::query_text(db.state().db_path,
                                  "SELECT group_concat(text, '|') FROM segments WHERE file_id = '" + id + "'"),
              "甲|乙");
    EXPECT_FALSE(fs::exists(recovery_file_path(db.root(), id))) << id;
  }

  // Installed only after the two good saves. It makes each later insert into segments fail, and
  // its text "refused" becomes the start of the error.
  db.sql("CREATE TRIGGER refuse BEFORE INSERT ON segments BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<std::string> warnings;
  auto failed = save_transcribe_result(db.state(), "legacy/7", kSegments, warnings, nullptr);
  ASSERT_FALSE(failed);
  const fs::path recovery = recovery_file_path(db.root(), "legacy/7");
  EXPECT_EQ(failed.error(), "refused（未落库语段已写入 " + recovery.string() + "）");
  Json kept = Json::parse(testing::read_file(recovery));
  EXPECT_EQ(kept["file_id"], "legacy/7");
  ASSERT_EQ(kept["segments"].size(), 2u);
  EXPECT_EQ(kept["segments"][1]["text"], "乙");
}

TEST(SaveResult, AnUnwritableRecoveryFileDoesNotStopTheSave) {
  testing::DbFixture db;
  const std::string project = utils::uuid::new_v4(), file = utils::uuid::new_v4();
  db.add_project(project, "P");
  db.add_file(file, project, "rec", "text", std::nullopt);
  // A folder where the recovery file should go.
  fs::create_directories(recovery_file_path(db.root(), file) / "inside");
  std::vector<std::string> warnings;
  // A folder with content cannot be replaced by renaming a file over it, nor removed by a plain
  // delete. The recovery copy is therefore impossible, yet the database save must go through.
  auto saved = save_transcribe_result(db.state(), file, kSegments, warnings, nullptr);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT COUNT(*) FROM segments"), "2");
}

}  // namespace
}  // namespace kerno::transcription::save_result
