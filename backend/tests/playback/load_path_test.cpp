// The load step that follows a container repair to a new file: the stored audio path of
// the files that named the old one moves along, and a repair nobody refers to is refused.
#include <gtest/gtest.h>

#include "native_audio/commands.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace commands = native_audio::commands;

// Both files exist on disk with different contents, and project p1 is there for the file rows.
// `db` has to stay the first member: members initialise in declaration order, and both paths call
// `db.root()`.
struct Repaired {
  DbFixture db;
  std::filesystem::path old_path = db.root() / "take.m4a";
  std::filesystem::path new_path = db.root() / "take.wav";
  Repaired() {
    write_file(old_path, "old");
    write_file(new_path, "new");
    db.add_project("p1", "项目");
  }
  // Reads the row straight from the database file, so the checks see what was really stored. The
  // id is pasted into the SQL, so pass plain literals only.
  std::string stored(const std::string& id) {
    return query_text(db.state().db_path, "SELECT audio_path FROM files WHERE id = '" + id + "'");
  }
};

TEST(LoadPathUpdate, MovesEveryFileThatNamedTheOldPath) {
  Repaired r;
  // f1 stores the canonical absolute path, while f2 holds a bare name for another recording and
  // must come through unchanged.
  const auto old_text = std::filesystem::canonical(r.old_path).string();
  r.db.add_file("f1", "p1", "take.m4a", "audio_only", old_text);
  r.db.add_file("f2", "p1", "other.m4a", "audio_only", std::string("other.m4a"));
  ASSERT_TRUE(commands::move_stored_audio_path(r.db.state(), "take.m4a", r.old_path, r.new_path).has_value());
  EXPECT_EQ(r.stored("f1"), std::filesystem::canonical(r.new_path).string());
  EXPECT_EQ(r.stored("f2"), "other.m4a");
}

TEST(LoadPathUpdate, ARepairThatMatchesNoRecordIsRefusedAndLogged) {
  Repaired r;
  // The row shares the name take.m4a, but its audio path points elsewhere, so the name alone must
  // not count as a match.
  r.db.add_file("f1", "p1", "take.m4a", "audio_only", std::string("elsewhere.m4a"));
  auto moved = commands::move_stored_audio_path(r.db.state(), "take.m4a", r.old_path, r.new_path);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), "音频已重封装为 WAV，但数据库路径未更新（未匹配到记录）。请重新导入该文件。");
  const auto log = read_file(r.db.root() / "logs" / "desktop.log");
  EXPECT_NE(log.find("audio_normalize path_update unmatched old=take.m4a new=take.wav"), std::string::npos) << log;
  EXPECT_EQ(r.stored("f1"), "elsewhere.m4a");
}

TEST(LoadPathUpdate, TheRepairSeamKeepsThePathToday) {
  DbFixture db;
  // a.wav is never created here; the same path comes back regardless.
  EXPECT_EQ(commands::repair_container_for_playback(db.root() / "a.wav", db.state()).value(), db.root() / "a.wav");
}

}  // namespace
}  // namespace kerno::testing
