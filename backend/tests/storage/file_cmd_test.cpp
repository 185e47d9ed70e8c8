// Listing, loading, renaming, deleting, copying and moving files, and the media a
// deleted project leaves to others.
#include <gtest/gtest.h>

#include "storage/file_cmd.hpp"
#include "storage/peak_paths.hpp"
#include "storage/project_delete_cmd.hpp"
#include "support/library_fixture.hpp"

namespace kerno::storage::file_cmd {
namespace {

namespace fs = std::filesystem;
using testing::Library;
using testing::read_file;
using testing::write_file;

// Turns success into an empty string, so a case table can hold success and failure in the same
// column.
std::string error_of(const std::expected<void, std::string>& r) { return r ? "" : r.error(); }

// Peak level 0 and the metadata of a file, as the waveform code writes them.
void write_peaks(const fs::path& peaks_dir, const std::string& file_id) {
  // The contents are mere markers, not real peak data. Later tests read them back to see which
  // file ended up where.
  write_file(peak_paths::peak_file_path(peaks_dir, file_id, 0), "L0");
  write_file(peak_paths::peak_meta_path(peaks_dir, file_id), "{}");
}

TEST(FileCommands, ListAndLoad) {
  Library lib;
  // An unknown project gives an empty list and not an error.
  EXPECT_EQ(list_files(lib.state(), "unknown")->size(), 0u);
  std::string p = lib.project("P");
  std::string f = lib.file(p, "a.wav", "wav");
  auto listed = list_files(lib.state(), p);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, f);
  // Listing does not measure anything: the duration stays empty until the file is loaded.
  EXPECT_FALSE((*listed)[0].duration_sec);

  // Loading probes the medium and answers with the stored duration.
  auto loaded = load_file(lib.state(), f);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded->duration_sec);
  EXPECT_NEAR(*loaded->duration_sec, 1.0, 0.05);
  EXPECT_EQ(lib.one("SELECT duration_sec FROM files"), "1.0");

  // A medium that no longer resolves is not an error.
  fs::remove(lib.root() / lib.audio_path(f));
  EXPECT_TRUE(load_file(lib.state(), f));
  // Unlike a missing medium, a missing row is an error, and the database's text is passed on
  // unchanged.
  EXPECT_EQ(load_file(lib.state(), "missing").error(), "Query returned no rows");
}

TEST(FileCommands, RenameChecksTheWholeLibrary) {
  Library lib;
  std::string a = lib.project("A"), b = lib.project("B");
  std::string f = lib.file(a, "one");
  lib.file(b, "taken");
  struct Case {
    // The last case is trimmed before it is compared, so " taken " collides with "taken", although
    // that file is in the other project.
    std::string id, name, error;
  } cases[] = {
      {f, "   ", "文件名不能为空。"},
      {"no-such-file", "x", "文件不存在。"},
      {f, " taken ", "该名称已存在。"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(rename_file(lib.state(), c.id, c.name)), c.error) << c.name;
  EXPECT_EQ(lib.one("SELECT name FROM files WHERE id = '" + f + "'"), "one");

  // Names are compared with regard to case, so "Taken" is free although "taken" exists, and the
  // trimmed form is what gets stored.
  EXPECT_EQ(error_of(rename_file(lib.state(), f, "  Taken ")), "");
  EXPECT_EQ(lib.one("SELECT name FROM files WHERE id = '" + f + "'"), "Taken");
  // Projects start with the time 1 in this fixture. A rename must update the project that owns the
  // file and leave the other one alone.
  EXPECT_NE(lib.one("SELECT updated_at_ms FROM projects WHERE id = '" + a + "'"), "1");
  EXPECT_EQ(lib.one("SELECT updated_at_ms FROM projects WHERE id = '" + b + "'"), "1");
  // Its own name is not taken by itself.
  EXPECT_EQ(error_of(rename_file(lib.state(), f, "Taken")), "");
}

TEST(FileCommands, DeleteRemovesSegmentsMediaAndTheEmptiedFolder) {
  Library lib;
  std::string p = lib.project("P");
  std::string f = lib.file(p, "a", "wav");
  lib.segments(f, {"x", "y"});
  // This history row belongs to the project and not to the file, so it has to survive the deletion
  // below.
  lib.sql("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, 1, 'save_segments', '{}')", p);

  EXPECT_EQ(error_of(delete_file_inner(lib.state(), f)), "");
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM files"), "0");
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM segments"), "0");
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM edit_log"), "1");
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM projects"), "1");
  // The medium was the last thing in the project's folder, so the folder goes with it while the
  // project's row stays.
  EXPECT_FALSE(fs::exists(lib.project_dir(p)));

  // A peaks folder keeps the project folder in place; a medium already gone is no error.
  std::string g = lib.file(p, "b", "wav");
  // The peak files of g are removed, but the peaks folder itself remains, so the project folder is
  // not empty and must be kept.
  write_peaks(lib.project_dir(p) / "peaks", g);
  fs::remove(lib.root() / lib.audio_path(g));
  EXPECT_EQ(error_of(delete_file_inner(lib.state(), g)), "");
  EXPECT_TRUE(fs::is_directory(lib.project_dir(p) / "peaks"));
  EXPECT_FALSE(fs::exists(peak_paths::peak_meta_path(lib.project_dir(p) / "peaks", g)));

  // Deleting the same file twice is reported as an error, not treated as already done.
  EXPECT_EQ(error_of(delete_file_inner(lib.state(), f)), "Query returned no rows");
}

TEST(FileCopy, NumberedNameNewUidsAndIndependentMedia) {
  Library lib;
  std::string p = lib.project("P"), q = lib.project("Q");
  std::string f = lib.file(p, "a.wav", "wav");
  lib.segments(f, {"first", "second", "third"});
  // Gives the source known values so the test can tell which ones a copy inherits: the checksum
  // and size carry over, the duration does not.
  lib.sql("UPDATE files SET duration_sec = 1, import_content_sha256 = 'abc', import_source_size = 7 WHERE id = ?1", f);
  write_peaks(lib.project_dir(p) / "peaks", f);

  auto copied = copy_file_to_project(lib.state(), f, q);
  ASSERT_TRUE(copied) << copied.error();
  Json wire = *copied;
  EXPECT_EQ(wire.dump(), Json({{"fileId", copied->file_id}, {"finalName", "a (2).wav"}, {"renamed", true}}).dump());
  const std::string& c = copied->file_id;
  EXPECT_EQ(lib.one("SELECT group_concat(idx || ':' || start_sec || ':' || text, '|') FROM (SELECT * FROM segments "
                    "WHERE file_id = '" + c + "' ORDER BY idx)"),
            "0:0.0:first|1:1.0:second|2:2.0:third");
  // Three segments in each file make six distinct uids, so a copied segment does not share its uid
  // with the original.
  EXPECT_EQ(lib.one("SELECT COUNT(DISTINCT uid) FROM segments"), "6");
  // In SQL, joining NULL to text gives NULL, so without IFNULL the empty duration would wipe out
  // the whole line.
  EXPECT_EQ(lib.one("SELECT IFNULL(duration_sec, 'none') || ' ' || import_content_sha256 || ' ' || "
                    "import_source_size || ' ' || project_id FROM files WHERE id = '" + c + "'"),
            "none abc 7 " + q);
  // Medium and peaks are both named after the new file id, which keeps them apart from those of
  // the source.
  EXPECT_EQ(lib.audio_path(c), "projects/" + q + "/" + c + ".wav");
  EXPECT_EQ(read_file(peak_paths::peak_meta_path(lib.project_dir(q) / "peaks", c)), "{}");

  // Either copy can go without taking the other's medium.
  ASSERT_EQ(error_of(delete_file_inner(lib.state(), f)), "");
  EXPECT_TRUE(fs::is_regular_file(lib.root() / lib.audio_path(c)));
  // The copy is named after its direct source: "a (2).wav" is taken by c, so another number is
  // added to the whole stem. The result is "a (2) (2).wav", although "a.wav" is free again by now.
  auto again = copy_file_to_project(lib.state(), c, p);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->final_name, "a (2) (2).wav");
  ASSERT_EQ(error_of(delete_file_inner(lib.state(), c)), "");
  EXPECT_TRUE(fs::is_regular_file(lib.root() / lib.audio_path(again->file_id)));
}

TEST(FileCopy, AMediumOutsideTheManagedFoldersIsCopiedToo) {
  Library lib;
  std::string p = lib.project("P"), q = lib.project("Q");
  std::string f = lib.file(p, "a");
  // The file is inside the data root but not under projects, and the row refers to it by absolute
  // path. A copy must still land in the destination project's folder, under the new id, while the
  // source keeps its path.
  fs::path outside = lib.root() / "library" / "take.wav";
  write_file(outside, "outside medium");
  lib.sql("UPDATE files SET file_type = 'paired', audio_path = ?1 WHERE id = ?2", outside.string(), f);

  auto copied = copy_file_to_project(lib.state(), f, q);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(lib.audio_path(copied->file_id), "projects/" + q + "/" + copied->file_id + ".wav");
  EXPECT_EQ(read_file(lib.root() / lib.audio_path(copied->file_id)), "outside medium");
  EXPECT_EQ(lib.audio_path(f), outside.string());
}

TEST(FileDelete, ASharedMediumOutlivesTheRowThatIsDeleted) {
  Library lib;
  std::string p = lib.project("P");
  std::string f = lib.file(p, "a"), g = lib.file(p, "b");
  fs::path shared = lib.root() / "library" / "take.wav";
  testing::write_silent_wav(shared);
  // There is no WHERE clause, so both rows now refer to the same file.
  lib.sql("UPDATE files SET file_type = 'paired', audio_path = ?1", shared.string());

  ASSERT_EQ(error_of(delete_file_inner(lib.state(), g)), "");
  EXPECT_TRUE(fs::exists(shared));
  // The last row that refers to it takes it along.
  ASSERT_EQ(error_of(delete_file_inner(lib.state(), f)), "");
  EXPECT_FALSE(fs::exists(shared));
}

// A medium in a deleted project's folder that rows of other projects still use (left so
// by a relocation's shared-media step) moves to the first such project with every row.
TEST(ProjectDelete, KeepsAMediumOtherProjectsStillUse) {
  Library lib;
  std::string p = lib.project("P"), q = lib.project("Q"), r = lib.project("R");
  std::string f = lib.file(p, "a", "wav");
  std::string own = lib.file(p, "own", "wav");
  std::string stored = lib.audio_path(f);
  // Replaces the audio with recognisable text, so the test can confirm later that this very file
  // was kept.
  write_file(lib.root() / stored, "shared medium");
  std::string g = lib.file(q, "b"), h = lib.file(r, "c");
  // One row stores the relative path and the other the absolute path of the same file. The
  // deletion has to recognise both as users of the medium, or one of them would lose it.
  lib.sql("UPDATE files SET file_type = 'paired', audio_path = ?1 WHERE id = ?2", stored, g);
  lib.sql("UPDATE files SET file_type = 'paired', audio_path = ?1 WHERE id = ?2", (lib.root() / stored).string(), h);

  ASSERT_TRUE(project_delete_cmd::project_delete_inner(lib.state(), p).has_value());
  EXPECT_FALSE(fs::exists(lib.project_dir(p)));
  std::string kept = lib.audio_path(g);
  // The ids are generated, so either remaining project may come first and both places are
  // accepted. The file name keeps the id of the deleted row f.
  EXPECT_TRUE(kept == "projects/" + q + "/" + f + ".wav" || kept == "projects/" + r + "/" + f + ".wav") << kept;
  // The row that held an absolute path must end with the same relative path as the other.
  EXPECT_EQ(lib.audio_path(h), kept);
  EXPECT_EQ(read_file(lib.root() / kept), "shared medium");
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM files WHERE id IN ('" + f + "', '" + own + "')"), "0");
}

TEST(FileCopy, AFailedTransactionRemovesTheCopiedMediumAndPeaks) {
  Library lib;
  std::string p = lib.project("P"), q = lib.project("Q");
  std::string f = lib.file(p, "a", "wav");
  lib.segments(f, {"x"});
  write_peaks(lib.project_dir(p) / "peaks", f);
  // The trigger fires on the first segment inserted, which is why the source needs at least one
  // segment. It makes the transaction fail partway through the copy.
  lib.sql("CREATE TRIGGER no_copies BEFORE INSERT ON segments BEGIN SELECT RAISE(ABORT, 'copy refused'); END");

  auto copied = copy_file_to_project(lib.state(), f, q);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "copy refused");
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM files"), "1");
  // The peaks folder in the destination shows that files had been placed there before the failure.
  // Empty folders may remain, but no file may, at any depth.
  ASSERT_TRUE(fs::is_directory(lib.project_dir(q) / "peaks"));
  for (const auto& entry : fs::recursive_directory_iterator(lib.project_dir(q)))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  EXPECT_TRUE(fs::is_regular_file(lib.root() / lib.audio_path(f)));
}

TEST(FileMove, CarriesMediumAndPeaksAndKeepsTheId) {
  Library lib;
  std::string p = lib.project("P"), q = lib.project("Q");
  std::string f = lib.file(p, "a", "wav");
  lib.segments(f, {"x"});
  write_peaks(lib.project_dir(p) / "peaks", f);

  // Moving a file to the project it is already in succeeds without changing anything, as the
  // untouched time of 1 shows.
  auto same = move_file_to_project(lib.state(), f, p);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->renamed);
  EXPECT_EQ(lib.one("SELECT updated_at_ms FROM files"), "1");

  auto moved = move_file_to_project(lib.state(), f, q);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->file_id, f);
  // The file's own name does not count as taken by itself, so a move does not add a number.
  EXPECT_EQ(moved->final_name, "a");
  EXPECT_FALSE(moved->renamed);
  EXPECT_EQ(lib.one("SELECT project_id FROM files"), q);
  EXPECT_EQ(lib.audio_path(f), "projects/" + q + "/" + f + ".wav");
  EXPECT_TRUE(fs::is_regular_file(lib.root() / lib.audio_path(f)));
  EXPECT_FALSE(fs::exists(lib.project_dir(p) / (f + ".wav")));
  EXPECT_EQ(read_file(peak_paths::peak_file_path(lib.project_dir(q) / "peaks", f, 0)), "L0");
  // Segments refer to the file's id, which a move keeps, so they need no rewriting.
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM segments WHERE file_id = '" + f + "'"), "1");
}

TEST(FileMove, NeverReplacesAFileInTheDestination) {
  Library lib;
  std::string p = lib.project("P"), q = lib.project("Q");
  std::string f = lib.file(p, "a", "wav");
  std::string stored = lib.audio_path(f);
  // Occupies the exact path the move would use, since a moved medium keeps the name made from its
  // file id.
  write_file(lib.project_dir(q) / (f + ".wav"), "someone else's");

  auto moved = move_file_to_project(lib.state(), f, q);
  ASSERT_FALSE(moved);
  // The move has to fail on an existing target instead of overwriting it, as a plain POSIX rename
  // would. The source file and its row must then be as they were.
  EXPECT_EQ(moved.error(), "搬迁音频失败: File exists");
  EXPECT_EQ(read_file(lib.project_dir(q) / (f + ".wav")), "someone else's");
  EXPECT_TRUE(fs::is_regular_file(lib.root() / stored));
  EXPECT_EQ(lib.one("SELECT project_id || ' ' || audio_path FROM files"), p + " " + stored);
}

TEST(FileMove, AFailedTransactionPutsStorageBack) {
  Library lib;
  std::string p = lib.project("P"), q = lib.project("Q");
  std::string f = lib.file(p, "a", "wav");
  std::string stored = lib.audio_path(f);
  write_peaks(lib.project_dir(p) / "peaks", f);
  // The trigger is limited to updates of project_id, so it refuses the change that moves the row,
  // and the setup before it is unaffected.
  lib.sql("CREATE TRIGGER no_moves BEFORE UPDATE OF project_id ON files BEGIN SELECT RAISE(ABORT, 'move refused'); "
          "END");

  auto moved = move_file_to_project(lib.state(), f, q);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "move refused");
  // The medium and the peaks must be back under the source project, with no medium left in the
  // destination, so that files and database still agree.
  EXPECT_TRUE(fs::is_regular_file(lib.root() / stored));
  EXPECT_FALSE(fs::exists(lib.project_dir(q) / (f + ".wav")));
  EXPECT_EQ(read_file(peak_paths::peak_file_path(lib.project_dir(p) / "peaks", f, 0)), "L0");
  EXPECT_EQ(lib.one("SELECT project_id FROM files"), p);
}

TEST(FilePlacement, RefusedIdsAndMissingRows) {
  Library lib;
  std::string p = lib.project("P");
  std::string f = lib.file(p, "a");
  // A well-formed id without a row, so this case reaches the lookup instead of failing on the form
  // of the id.
  std::string unknown_project = utils::uuid::new_v4();
  struct Case {
    std::string file_id, dest, error;
  } cases[] = {
      {f, "../escape", "目标项目不存在。"},
      {f, unknown_project, "目标项目不存在。"},
      {"../../f", p, "文件不存在。"},
      {utils::uuid::new_v4(), p, "文件不存在。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(copy_file_to_project(lib.state(), c.file_id, c.dest).error(), c.error) << c.file_id << " " << c.dest;
    EXPECT_EQ(move_file_to_project(lib.state(), c.file_id, c.dest).error(), c.error) << c.file_id << " " << c.dest;
  }
  // None of the eight refused calls may have added or removed a row.
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM files"), "1");
}

}  // namespace
}  // namespace kerno::storage::file_cmd
