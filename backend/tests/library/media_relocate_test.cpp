// Changing the media base directory: preference-only changes, relocation of every medium,
// refusals, resuming after a failure, and relinking media copied by the user.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/warm.hpp"
#include "library/media_relocate.hpp"
#include "storage/peak_paths.hpp"
#include "support/library_fixture.hpp"

namespace kerno::library::media_relocate {
namespace {

namespace fs = std::filesystem;
using testing::Library;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

struct Relocation {
  Library lib;
  TempDir target, sources;
  base::AppHandle app{base::AppConfig{}};
  // Resolved once because the preference and stored absolute paths hold the canonical form, which
  // can differ from the temporary path as given. It must stay declared after target, since members
  // are initialized in declaration order.
  fs::path dest = fs::canonical(target.path());

  // A nullopt target asks for the default base, the library root. With relocate false the call
  // asks for a change of preference alone.
  std::expected<storage::media_base::dir::MediaBaseDirInfo, std::string> commit(const std::optional<fs::path>& to,
                                                                      bool relocate = true) {
    return commit_media_base_dir_change_inner(to ? std::optional<std::string>(to->string()) : std::nullopt,
                                              relocate, app, lib.state());
  }
  std::string pref() { return read_file(lib.root() / "prefs" / "media_base_dir.txt"); }
  // Holds the target folder while a relocation is unfinished, so its presence marks a failed run
  // and its absence a completed or refused one.
  fs::path allow_file() { return lib.root() / "prefs" / "media_base_relocate_allow.txt"; }
  std::string log() { return read_file(lib.root() / "logs" / "desktop.log"); }
};

TEST(MediaBaseChange, ALibraryWithoutMediaOnlyRewritesThePreference) {
  Relocation r;
  r.lib.file(r.lib.project("P"), "notes");
  // The trailing space must be trimmed before the folder is looked up; the answer and the
  // preference below hold the path without it.
  auto info = set_media_base_dir_pref(r.app, r.lib.state(), r.target.path().string() + " ");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(Json(*info).dump(), Json({{"mediaBaseDir", r.dest.string()},
                                      {"isCustom", true},
                                      {"appDataRoot", r.lib.root().string()},
                                      {"unavailable", false}})
                                    .dump());
  EXPECT_EQ(r.pref(), r.dest.string() + "\n");
  // Going back to the default keeps the preference file and leaves only a newline in it.
  auto back = r.commit(std::nullopt, false);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->is_custom);
  EXPECT_EQ(r.pref(), "\n");
  EXPECT_EQ(r.commit(r.lib.root() / "missing").error(), "媒体基准目录不存在或不是文件夹。");
}

TEST(MediaBaseChange, RelocationMovesMediaPeaksAndTheRestOfEachProjectFolder) {
  Relocation r;
  std::string p = r.lib.project("P"), q = r.lib.project("Q");
  std::string wav = r.lib.file(p, "a", "wav");
  // The upper-case extension shows that the name is rebuilt on the move: WAV on the old side
  // becomes .wav on the new one.
  std::string upper = r.lib.file(q, "b", "WAV");
  std::string bare = r.lib.file(q, "c");
  // This medium has no extension, so the file is written by hand and the row pointed at it. It
  // arrives as <id>.dat.
  write_file(r.lib.project_dir(q) / bare, "raw");
  r.lib.sql("UPDATE files SET file_type = 'paired', audio_path = ?1 WHERE id = ?2", "projects/" + q + "/" + bare, bare);
  fs::path peaks = r.lib.project_dir(p) / "peaks";
  write_file(storage::peak_paths::peak_file_path(peaks, wav, 2), "L2");
  // No row refers to this file; it can only arrive if the rest of the project folder is carried
  // along with the media.
  write_file(r.lib.project_dir(p) / "cover.jpg", "jpg");

  // As soon as a row has a medium, changing the preference alone would leave its relative path
  // pointing into the wrong base, so the call is refused.
  EXPECT_EQ(set_media_base_dir_pref(r.app, r.lib.state(), r.target.path().string()).error(),
            "库中已有媒体文件，必须搬迁到新位置，不能仅改路径。");
  EXPECT_EQ(Json(*managed_media_summary(r.lib.state())).dump(),
            R"({"fileCount":3,"projectCount":2,"needsRelocate":true})");

  auto info = r.commit(r.target.path());
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->media_base_dir, r.dest.string());
  for (const auto& [id, project, leaf] : {std::tuple{wav, p, wav + ".wav"}, std::tuple{upper, q, upper + ".wav"},
                                          std::tuple{bare, q, bare + ".dat"}}) {
    std::string stored = "projects/" + project + "/" + leaf;
    EXPECT_EQ(r.lib.audio_path(id), stored);
    EXPECT_TRUE(fs::is_regular_file(r.dest / stored)) << stored;
  }
  // Peak files are found by file id and level, so the same helper must find this one under the new
  // project folder.
  EXPECT_EQ(read_file(storage::peak_paths::peak_file_path(r.dest / "projects" / p / "peaks", wav, 2)), "L2");
  EXPECT_EQ(read_file(r.dest / "projects" / p / "cover.jpg"), "jpg");
  EXPECT_FALSE(fs::exists(r.lib.project_dir(p)));
  EXPECT_EQ(r.pref(), r.dest.string() + "\n");
  EXPECT_FALSE(fs::exists(r.allow_file()));
  // The count reaches 3 only if the relocation stamped each of the three rows with a newer time.
  EXPECT_EQ(r.lib.one("SELECT COUNT(*) FROM files WHERE updated_at_ms > 1"), "3");

  // The folder that already is the base: nothing moves, paths stay relative.
  ASSERT_TRUE(r.commit(r.target.path()));
  EXPECT_EQ(r.lib.audio_path(wav), "projects/" + p + "/" + wav + ".wav");

  // Back to the default.
  auto home = r.commit(std::nullopt);
  ASSERT_TRUE(home) << home.error();
  EXPECT_FALSE(home->is_custom);
  EXPECT_EQ(r.pref(), "\n");
  // The stored value has the same form as before, but now resolves against the library root again.
  EXPECT_TRUE(fs::is_regular_file(r.lib.root() / r.lib.audio_path(upper)));
  EXPECT_EQ(r.lib.audio_path(upper), "projects/" + q + "/" + upper + ".wav");
}

TEST(MediaBaseChange, NestedTargetsAreRefusedAndNothingMoves) {
  Relocation r;
  std::string p = r.lib.project("P");
  std::string f = r.lib.file(p, "a", "wav");
  std::string stored = r.lib.audio_path(f);
  // The folder has to exist, or the refusal would be the one for a missing folder and not the one
  // for its position.
  fs::create_directories(r.lib.root() / "projects" / "spare");
  EXPECT_EQ(r.commit(r.lib.root() / "projects" / "spare").error(),
            "所选文件夹位于当前媒体库的 projects 文件夹之内，不能作为媒体存放目录。请选择其他文件夹。");
  EXPECT_EQ(r.commit(r.lib.project_dir(p)).error(),
            "所选文件夹位于当前媒体库的 projects 文件夹之内，不能作为媒体存放目录。请选择其他文件夹。");

  // A library inside the projects folder of the target.
  fs::path inner = r.target.path() / "projects" / "library";
  fs::create_directories(inner);
  ASSERT_TRUE(r.commit(inner));
  std::string moved = r.lib.audio_path(f);
  EXPECT_EQ(r.commit(r.target.path()).error(),
            "当前媒体库位于所选文件夹的 projects 文件夹之内，不能搬迁到该位置。请选择其他文件夹。");
  EXPECT_EQ(r.lib.audio_path(f), moved);
  EXPECT_TRUE(fs::is_regular_file(fs::canonical(inner) / moved));
  EXPECT_FALSE(fs::exists(r.allow_file()));
  EXPECT_EQ(r.pref(), fs::canonical(inner).string() + "\n");
  // Both values are relative to the base in use at the time, so a move between bases leaves the
  // text of the column unchanged.
  EXPECT_EQ(stored, moved);
}

TEST(MediaBaseChange, FoldersHoldingTheDatabaseOrKeysAreRefused) {
  Relocation r;
  std::string f = r.lib.file(r.lib.project("P"), "a", "wav");
  const std::string stored = r.lib.audio_path(f);
  const std::string pref_before = r.pref();
  fs::create_directories(r.lib.root() / "secrets" / "postprocess");
  // The last entry spells the secrets folder with a detour through "..", so a plain comparison of
  // the given text would not recognise it.
  const fs::path refused[] = {"/", r.lib.root().parent_path(), r.lib.root() / "secrets",
                              r.lib.root() / "secrets" / "postprocess", r.lib.root() / "secrets" / ".." / "secrets"};
  // One fixture serves every folder because a refusal must leave row, preference and medium as
  // they were; a change by one entry would show up here.
  for (const fs::path& folder : refused) {
    SCOPED_TRACE(folder.string());
    auto result = r.commit(folder);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "所选文件夹是根目录、密钥文件夹或包含数据库与密钥的文件夹，不能作为媒体存放目录。请选择其他文件夹。");
    EXPECT_EQ(r.lib.audio_path(f), stored);
    EXPECT_EQ(r.pref(), pref_before);
    EXPECT_TRUE(fs::is_regular_file(r.lib.root() / stored));
  }
}

TEST(MediaBaseChange, MediaOutsideTheLibraryAreCopiedNotMoved) {
  Relocation r;
  std::string p = r.lib.project("P");
  std::string f = r.lib.file(p, "a");
  // The sources folder lies outside the library root, and the row names the file by its absolute
  // path.
  fs::path own = fs::canonical(r.sources.path()) / "Interview.MP3";
  testing::write_silent_wav(own);
  r.lib.sql("UPDATE files SET file_type = 'paired', audio_path = ?1 WHERE id = ?2", own.string(), f);

  ASSERT_TRUE(r.commit(r.target.path()));
  // The user's own recording must survive. Only the copy is named after the file id, with the
  // extension lowered from MP3 to mp3.
  EXPECT_TRUE(fs::is_regular_file(own));
  EXPECT_EQ(r.lib.audio_path(f), "projects/" + p + "/" + f + ".mp3");
  EXPECT_EQ(read_file(r.dest / r.lib.audio_path(f)), read_file(own));
}

TEST(MediaBaseChange, AMissingMediumStopsTheSwitchAndALaterAttemptResumes) {
  Relocation r;
  std::string p = r.lib.project("P");
  std::string gone = r.lib.file(p, "a", "wav"), kept = r.lib.file(p, "b", "wav");
  fs::path medium = r.lib.root() / r.lib.audio_path(gone);
  fs::path aside = r.sources.path() / "aside.wav";
  // The row still names the medium, but the file is gone from its place, which makes exactly one
  // of the two media unresolvable.
  fs::rename(medium, aside);

  auto failed = r.commit(r.target.path());
  ASSERT_FALSE(failed);
  // A result of 0 from rfind with start 0 means the message begins with this text; what follows
  // contains a path and is not compared.
  EXPECT_EQ(failed.error().rfind("搬迁未完成（媒体基准未切换）：无法解析音频（" + gone + "）：无法解析音频文件路径: ", 0), 0u)
      << failed.error();
  EXPECT_NE(failed.error().find("（目标布局亦无匹配文件）"), std::string::npos);
  EXPECT_FALSE(fs::exists(r.lib.root() / "prefs" / "media_base_dir.txt"));
  EXPECT_EQ(read_file(r.allow_file()), r.dest.string() + "\n");
  // The base has not been switched, so a relative path would still be looked up in the old folder.
  // The medium that did move is therefore stored with its absolute path.
  EXPECT_EQ(r.lib.audio_path(kept), (r.dest / "projects" / p / (kept + ".wav")).string());
  EXPECT_NE(r.log().find("WARN media_base_relocate file=" + gone + ": "), std::string::npos);
  EXPECT_NE(r.log().find("WARN media_base_relocate failed: "), std::string::npos);

  fs::rename(aside, medium);
  // The retry has two different jobs: it moves the medium that was missing, and turns the absolute
  // path of the one already moved back into a relative one.
  ASSERT_TRUE(r.commit(r.target.path()));
  for (const auto& id : {gone, kept}) EXPECT_EQ(r.lib.audio_path(id), "projects/" + p + "/" + id + ".wav");
  EXPECT_FALSE(fs::exists(r.allow_file()));
}

TEST(MediaBaseChange, ATranscriptionInFlightRefusesARelocation) {
  Relocation r;
  std::string p = r.lib.project("P");
  // The counter belongs to the process and not to the fixture, so it is lowered again before the
  // first check, and nothing in between may return early.
  engine::warm::inc_transcribe_in_flight();
  // The project has no media yet, so nothing has to move and a running transcription is no
  // obstacle.
  auto empty_change = r.commit(r.target.path());
  std::string f = r.lib.file(p, "a", "wav");
  auto refused = r.commit(std::nullopt);
  engine::warm::dec_transcribe_in_flight();
  EXPECT_TRUE(empty_change);
  EXPECT_EQ(refused.error(), "正在转写，请结束后再搬迁媒体库。");
  EXPECT_EQ(r.lib.audio_path(f), "projects/" + p + "/" + f + ".wav");
}

TEST(MediaBaseChange, AnUnreachableFolderIsRelinkedToACopyOfItsTree) {
  Relocation r;
  TempDir old_home, copy_home;
  // The base is a subfolder, so it can be removed completely while its TempDir still exists.
  fs::path old_base = old_home.path() / "media";
  fs::create_directories(old_base);
  std::string p = r.lib.project("P");
  std::string found = r.lib.file(p, "a", "MP3"), lost = r.lib.file(p, "b", "wav");
  ASSERT_TRUE(r.commit(old_base));
  fs::path copy = fs::canonical(copy_home.path());
  fs::create_directories(copy / "projects" / p);
  // Only one of the two media reaches the copy. The other exists nowhere once the old base is
  // removed.
  fs::copy_file(old_base / r.lib.audio_path(found), copy / "projects" / p / (found + ".mp3"));
  fs::remove_all(old_base);
  std::string lost_path = r.lib.audio_path(lost);

  // With the old base gone nothing can be moved, so rows are matched to files already lying in the
  // copy. A medium without a match does not stop the switch, unlike one missing from a base that
  // is still reachable.
  auto info = r.commit(copy);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->media_base_dir, copy.string());
  EXPECT_EQ(r.lib.audio_path(found), "projects/" + p + "/" + found + ".mp3");
  EXPECT_EQ(r.lib.audio_path(lost), lost_path);
  EXPECT_NE(r.log().find("WARN media_base source unavailable, relinking best-effort: 已配置的媒体基准目录不可用："),
            std::string::npos);
}

TEST(MediaBaseChange, AMediumSharedByTwoRowsMovesOnceForBoth) {
  Relocation r;
  std::string p = r.lib.project("P");
  std::string a = r.lib.file(p, "a"), b = r.lib.file(p, "b");
  fs::path shared = r.lib.root() / "library" / "take.wav";
  testing::write_silent_wav(shared);
  // Without a WHERE clause the update points both rows at the same file, which lies inside the
  // library and is therefore moved, not copied.
  r.lib.sql("UPDATE files SET file_type = 'paired', audio_path = ?1", shared.string());

  ASSERT_TRUE(r.commit(r.target.path()));
  // The file takes the id of the first row and the second row is given the same path. A separate
  // move for the second row would find the source already gone.
  std::string stored = "projects/" + p + "/" + a + ".wav";
  EXPECT_EQ(r.lib.audio_path(a), stored);
  EXPECT_EQ(r.lib.audio_path(b), stored);
  EXPECT_TRUE(fs::is_regular_file(r.dest / stored));
  EXPECT_FALSE(fs::exists(shared));
}

TEST(MediaBaseMoves, FoldersMergeAndFilesOfTheSameNameAreReplaced) {
  TempDir dir;
  write_file(dir.path() / "src" / "p" / "a.wav", "new");
  write_file(dir.path() / "src" / "p" / "peaks" / "x.dat", "peaks");
  write_file(dir.path() / "dst" / "p" / "a.wav", "old");
  write_file(dir.path() / "dst" / "p" / "only-here.txt", "stays");
  // Both sides have a.wav, so the source's "new" replaces "old"; peaks exists only in the source
  // and only-here.txt only in the target, and both end up in the merged folder.
  ASSERT_TRUE(move_path(dir.path() / "src" / "p", dir.path() / "dst" / "p"));
  EXPECT_EQ(read_file(dir.path() / "dst" / "p" / "a.wav"), "new");
  EXPECT_EQ(read_file(dir.path() / "dst" / "p" / "peaks" / "x.dat"), "peaks");
  EXPECT_EQ(read_file(dir.path() / "dst" / "p" / "only-here.txt"), "stays");
  EXPECT_FALSE(fs::exists(dir.path() / "src" / "p"));
  // A source that does not exist is nothing to move.
  EXPECT_FALSE(move_path_once(dir.path() / "none", dir.path() / "dst" / "none"));
}

TEST(MediaBaseMoves, BusyFilesAndLeaves) {
  // Busy means the file is in use, as with EBUSY and ETXTBSY, in the generic or the system
  // category. A missing file or a denied permission does not count.
  struct Busy {
    std::error_code error;
    bool busy;
  } cases[] = {
      {std::error_code(EBUSY, std::generic_category()), true},
      {std::error_code(ETXTBSY, std::system_category()), true},
      {std::error_code(ENOENT, std::generic_category()), false},
      {std::error_code(EACCES, std::generic_category()), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sharing_violation(c.error), c.busy) << c.error.message();
  // The leaf is the file id plus the lowered extension, or .dat without one. A name such as
  // .hidden is all stem to std::filesystem, so it counts as having no extension.
  EXPECT_EQ(dest_audio_leaf("f", "/x/Take.M4A"), "f.m4a");
  EXPECT_EQ(dest_audio_leaf("f", "/x/take"), "f.dat");
  EXPECT_EQ(dest_audio_leaf("f", "/x/.hidden"), "f.dat");
}

}  // namespace
}  // namespace kerno::library::media_relocate
