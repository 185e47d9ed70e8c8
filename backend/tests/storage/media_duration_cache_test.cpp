// Remembered media durations: reused while the medium's size and modification time are
// unchanged, probed again when either changes, and used by file loads.
#include <gtest/gtest.h>

#include <chrono>

#include "storage/file_cmd.hpp"
#include "storage/media_duration_cache.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::storage::media_duration_cache {
namespace {

namespace fs = std::filesystem;

TEST(MediaDuration, ProbesOnlyWhenTheMediumChanged) {
  testing::DbFixture db;
  db.add_project("p", "P");
  db.add_file("f", "p", "a.wav", "paired", "projects/p/a.wav");
  fs::path medium = db.root() / "projects/p/a.wav";
  testing::write_silent_wav(medium, 2.0);
  auto conn = db.conn();
  auto first = medium_duration(*conn, "f", medium);
  ASSERT_TRUE(first);
  EXPECT_NEAR(*first, 2.0, 0.01);
  // A remembered value that is not the medium's shows that no probe ran.
  db.sql("UPDATE media_durations SET duration_sec = 7.25");
  EXPECT_EQ(medium_duration(*conn, "f", medium), 7.25);
  auto loaded = file_cmd::load_file(db.state(), "f");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->duration_sec, 7.25);

  // Same size, later modification time: probed again.
  fs::last_write_time(medium, fs::last_write_time(medium) + std::chrono::seconds(5));
  auto touched = medium_duration(*conn, "f", medium);
  ASSERT_TRUE(touched);
  EXPECT_NEAR(*touched, 2.0, 0.01);
  // Another size: probed again, and the load stores the new duration.
  testing::write_silent_wav(medium, 3.0);
  auto reloaded = file_cmd::load_file(db.state(), "f");
  ASSERT_TRUE(reloaded) << reloaded.error();
  ASSERT_TRUE(reloaded->duration_sec);
  EXPECT_NEAR(*reloaded->duration_sec, 3.0, 0.01);

  // A medium that cannot be read is not remembered; a deleted file takes its row along.
  fs::remove(medium);
  EXPECT_EQ(medium_duration(*conn, "g", medium), std::nullopt);
  db.sql("DELETE FROM files WHERE id = 'f'");
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT count(*) FROM media_durations"), "0");
}

}  // namespace
}  // namespace kerno::storage::media_duration_cache
