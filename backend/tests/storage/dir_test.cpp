// Media base directory, its preference files, and stored audio paths against the roots of trust.
#include <gtest/gtest.h>

#include <system_error>

#include "storage/media_base/dir.hpp"
#include "support/test_support.hpp"

namespace kerno::storage::media_base::dir {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The tests compare whole message strings, so changing one punctuation mark in the resolver's text
// breaks them. This message is for a path that itself lies outside the roots. The next one is for
// a path inside a root whose link target is not.
constexpr const char* kOutside = "拒绝读取：音频文件不在媒体基准目录或应用数据根之下。";
constexpr const char* kSymlinkOutside = "拒绝读取：符号链接目标不在媒体基准目录或应用数据根之下。";
constexpr const char* kNotRegular = "音频文件不存在或不是普通文件";
// The part after the colon is the system's own text for ENOENT, so the expectation depends on the
// untranslated error message.
const std::string kNotFound = "无法解析音频文件路径: No such file or directory";

using Result = std::expected<fs::path, std::string>;
// Canonicalises while the case table is being built, so the file must already exist or
// fs::canonical throws. It also keeps the comparison valid if the temporary folder is itself
// reached through a link.
Result ok(const fs::path& p) { return fs::canonical(p); }
Result err(std::string text) { return std::unexpected(std::move(text)); }

// A data root with media, a folder, links in and out, and a file outside every root.
struct Library {
  // Declaration order matters: root, media and outside are initialised from these two folders, and
  // members are initialised in the order they are declared.
  TempDir root_dir, outside_dir;
  fs::path root = root_dir.path();
  fs::path media = root / "projects" / "p";
  fs::path outside = outside_dir.path() / "outside.wav";
  // Nothing creates projects/p before the first write, so write_file has to make the parent
  // folders. Both links sit side by side in media, and only their targets differ: one stays under
  // root, the other leaves for the second temporary folder.
  Library() {
    write_file(media / "f.wav", "RIFF");
    write_file(outside, "RIFF");
    fs::create_directories(media / "dir");
    fs::create_symlink(media / "f.wav", media / "in_link.wav");
    fs::create_symlink(outside, media / "out_link.wav");
  }
  // Writes the text as it is, bypassing write_media_base_pref, so a case can store blanks or a
  // folder that does not exist, which that writer would normalise or refuse.
  void prefer(const std::string& text) { write_file(root / kMediaBasePrefFile, text); }
};

// With no preference file present, the data root itself is the media base.
TEST(MediaBaseDir, ResolvesStoredPathsUnderTheDefaultBase) {
  Library lib;
  struct Case {
    std::string stored;
    Result expected;
  };
  // Surrounding blanks and one leading backslash are dropped before the lookup, but a leading
  // slash makes the path absolute. "/projects/p/f.wav" is therefore looked up from the filesystem
  // root and reported as not found, not as outside: the path has to resolve before it is checked
  // against the roots.
  const Case cases[] = {
      {"projects/p/f.wav", ok(lib.media / "f.wav")},
      {"  projects/p/f.wav \n", ok(lib.media / "f.wav")},
      {"\\projects/p/f.wav", ok(lib.media / "f.wav")},
      {(lib.media / "f.wav").string(), ok(lib.media / "f.wav")},
      {"projects/p/in_link.wav", ok(lib.media / "f.wav")},
      {"projects/p/out_link.wav", err(kSymlinkOutside)},
      {lib.outside.string(), err(kOutside)},
      {"projects/p/dir", err(kNotRegular)},
      {"projects/p/missing.wav", err(kNotFound)},
      {"/projects/p/f.wav", err(kNotFound)},
      {" \t", err("音频路径为空")},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_audio_path(lib.root, c.stored), c.expected) << c.stored;
}

TEST(MediaBaseDir, CustomBaseAndRelocationAllowRoot) {
  Library lib;
  TempDir custom_dir, allow_dir;
  fs::path custom = custom_dir.path();
  write_file(custom / "projects/p/c.wav", "RIFF");
  write_file(allow_dir.path() / "projects/p/moved.wav", "RIFF");
  write_file(allow_dir.path() / "loose.wav", "RIFF");
  // The message repeats the stored relative path, so this text fits only cases that store
  // projects/p/c.wav.
  const std::string unusable_relative =
      "已配置的媒体基准目录不可用，无法解析相对路径：projects/p/c.wav。请在「偏好设置 → 内容库位置」重新连接或恢复默认。";

  struct Case {
    const char* title;
    // An empty optional in pref or allow means that the file does not exist for that case, which
    // differs from an existing file with blank text.
    std::optional<std::string> pref;
    std::optional<fs::path> allow;
    std::string stored;
    Result expected;
  };
  // A custom base replaces the data root for relative paths: f.wav exists under the old base, yet
  // the lookup does not fall back to it. Absolute paths under the data root stay accepted even
  // while the custom base is gone. The allow root serves both purposes, as a further place to find
  // relative paths and as a root that absolute ones may lie under.
  const Case cases[] = {
      {"relative under the custom base", custom.string() + "\n", {}, "projects/p/c.wav", ok(custom / "projects/p/c.wav")},
      {"absolute under the data root still trusted", custom.string(), {}, (lib.media / "f.wav").string(),
       ok(lib.media / "f.wav")},
      {"relative file only under the old base", custom.string(), {}, "projects/p/f.wav", err(kNotFound)},
      {"custom base unplugged", (custom / "gone").string(), {}, "projects/p/c.wav", err(unusable_relative)},
      {"custom base unplugged, absolute under the data root", (custom / "gone").string(), {},
       (lib.media / "f.wav").string(), ok(lib.media / "f.wav")},
      {"relative found under the allow root", {}, allow_dir.path(), "projects/p/moved.wav",
       ok(allow_dir.path() / "projects/p/moved.wav")},
      {"absolute under the allow root", {}, allow_dir.path(), (allow_dir.path() / "loose.wav").string(),
       ok(allow_dir.path() / "loose.wav")},
      {"allow root naming a missing folder is ignored", {}, allow_dir.path() / "gone",
       (allow_dir.path() / "loose.wav").string(), err(kOutside)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Both files are cleared first because the cases share one library, and a preference from the
    // previous round would change the result. fs::remove merely returns false when there is
    // nothing to delete.
    fs::remove(lib.root / kMediaBasePrefFile);
    fs::remove(lib.root / kRelocateAllowFile);
    if (c.pref) lib.prefer(*c.pref);
    if (c.allow) write_file(lib.root / kRelocateAllowFile, c.allow->string() + "\n");
    EXPECT_EQ(resolve_audio_path(lib.root, c.stored), c.expected);
  }
}

TEST(MediaBaseDir, InfoAndProjectDirFollowThePreference) {
  Library lib;
  TempDir custom_dir;
  // The custom folder is canonicalised before its text goes into the expected values, whereas the
  // data root is expected back exactly as it was passed in.
  fs::path custom = fs::canonical(custom_dir.path());
  std::string root = lib.root.string();
  struct Case {
    std::optional<std::string> pref;
    // Aggregate order is media base, custom flag, data root, unavailable flag, as the wire check
    // at the end of this test shows.
    MediaBaseDirInfo info;
    std::expected<fs::path, std::string> project_dir;
  };
  const std::string missing = (custom / "gone").string();
  // A missing file and a blank one both mean the default base. A configured folder that has
  // disappeared is still reported as the base, with both flags true, and the project folder
  // becomes an error instead of silently falling back to the data root.
  const Case cases[] = {
      {std::nullopt, {root, false, root, false}, lib.root / "projects" / "p1"},
      {"\n", {root, false, root, false}, lib.root / "projects" / "p1"},
      {"  " + custom.string() + "\n", {custom.string(), true, root, false}, custom / "projects" / "p1"},
      {missing + "\n",
       {missing, true, root, true},
       std::unexpected("已配置的媒体基准目录不可用：" + missing +
                       "。请在「偏好设置 → 内容库位置」重新选择，或恢复默认。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pref.value_or("(no file)"));
    fs::remove(lib.root / kMediaBasePrefFile);
    if (c.pref) lib.prefer(*c.pref);
    Json got = get_media_base_dir_info(lib.root);
    Json expected = c.info;
    // Comparing dumps makes key order count as well as values.
    EXPECT_EQ(got.dump(), expected.dump());
    // The project p1 has no folder anywhere, so a successful answer is a computed path and does
    // not require the folder to exist.
    EXPECT_EQ(media_project_dir(lib.root, "p1"), c.project_dir);
  }
  Json wire = MediaBaseDirInfo{"m", true, "r", false};
  EXPECT_EQ(wire.dump(), R"({"mediaBaseDir":"m","isCustom":true,"appDataRoot":"r","unavailable":false})");
}

TEST(MediaBaseDir, WritesThePreferenceFiles) {
  Library lib;
  TempDir chosen;
  fs::path canonical = fs::canonical(chosen.path());
  fs::path pref = lib.root / kMediaBasePrefFile;

  // The blanks and the trailing "/." must vanish: what gets stored is the canonical path plus a
  // newline, and no temporary file may stay beside it.
  ASSERT_TRUE(write_media_base_pref(lib.root, "  " + chosen.path().string() + "/. "));
  EXPECT_EQ(read_file(pref), canonical.string() + "\n");
  EXPECT_FALSE(fs::exists(pref.string() + ".tmp"));
  EXPECT_EQ(read_media_base_pref_raw(lib.root), canonical.string());

  // Blank input resets the preference. The file stays and holds a lone newline, which reads back
  // as an empty string and resolves to the data root.
  ASSERT_TRUE(write_media_base_pref(lib.root, " "));
  EXPECT_EQ(read_file(pref), "\n");
  EXPECT_EQ(read_media_base_pref_raw(lib.root), "");
  EXPECT_EQ(resolve_media_base(lib.root), lib.root);

  // An existing path is not enough; a regular file is refused as a base.
  EXPECT_EQ(write_media_base_pref(lib.root, lib.outside.string()),
            std::unexpected(std::string("媒体基准目录不存在或不是文件夹。")));

  fs::path allow = lib.root / kRelocateAllowFile;
  ASSERT_TRUE(write_relocate_allow_root(lib.root, chosen.path()));
  EXPECT_EQ(read_file(allow), canonical.string() + "\n");
  EXPECT_EQ(read_relocate_allow_root(lib.root), canonical);
  // Passing nullopt deletes the file, unlike the blank preference above. Doing it again with
  // nothing left to delete still succeeds.
  ASSERT_TRUE(write_relocate_allow_root(lib.root, std::nullopt));
  EXPECT_FALSE(fs::exists(allow));
  EXPECT_TRUE(write_relocate_allow_root(lib.root, std::nullopt));
  EXPECT_EQ(read_relocate_allow_root(lib.root), std::nullopt);
}

TEST(MediaBaseDir, StoredFormOfAMedium) {
  Library lib;
  struct Case {
    fs::path medium;
    std::expected<std::string, std::string> expected;
  };
  const fs::path missing = lib.media / "none.wav";
  // A medium under the base is stored relative to it, and a link is stored as its target, so
  // in_link.wav becomes projects/p/f.wav. Anything outside keeps its canonical absolute path. The
  // base itself would leave an empty relative part and is refused.
  const Case cases[] = {
      {lib.media / "f.wav", "projects/p/f.wav"},
      {lib.media / "in_link.wav", "projects/p/f.wav"},
      {lib.outside, fs::canonical(lib.outside).string()},
      {lib.root, std::unexpected(std::string("音频路径无效（相对段为空）"))},
      {missing, std::unexpected("无法规范化音频路径 (" + missing.string() + "): No such file or directory")},
  };
  for (const auto& c : cases) EXPECT_EQ(persist_audio_storage_path(lib.root, c.medium), c.expected) << c.medium;
  // The medium exists here, so the error can only come from the base, which has its own message.
  EXPECT_EQ(persist_audio_storage_path(lib.root / "gone", lib.media / "f.wav"),
            std::unexpected(std::string("无法规范化媒体基准目录: No such file or directory")));
}

TEST(MediaBaseDir, AbsoluteCheckWithoutRoots) {
  Library lib;
  struct Case {
    std::string path;
    Result expected;
  };
  // No root is consulted: the link leading out of the library, refused by resolve_audio_path, is
  // followed here to its target. The path must still be absolute, exist and name a regular file.
  const Case cases[] = {
      {lib.outside.string(), ok(lib.outside)},
      {" " + (lib.media / "out_link.wav").string(), ok(lib.outside)},
      {"projects/p/f.wav", err("不是绝对路径")},
      {(lib.media / "dir").string(), err(kNotRegular)},
      {(lib.media / "none.wav").string(), err(kNotFound)},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_absolute_existing_for_relocate(c.path), c.expected) << c.path;
}

TEST(MediaBaseDir, AccessErrorTexts) {
  // Stands in for a platform error that has no errno value, so the mapping can be tested on a
  // system without cloud placeholders.
  struct CloudCategory : std::error_category {
    const char* name() const noexcept override { return "cloud"; }
    std::string message(int) const override { return "The Cloud file provider is not running"; }
  };
  // An error_code keeps a pointer to its category, so the category must outlive each code made
  // from it; static storage ensures that.
  static CloudCategory cloud;
  EXPECT_EQ(map_access_io_error(std::error_code(1, cloud)),
            "音频尚未完整下载到本机（网盘「按需」占位）。请在文件资源管理器中对该文件或文件夹选择「始终保留在此设备」，"
            "待同步完成后再试。");
  // An ordinary error keeps the general prefix followed by the system's text.
  EXPECT_EQ(map_access_io_error(std::make_error_code(std::errc::permission_denied)),
            "无法解析音频文件路径: Permission denied");
}

}  // namespace
}  // namespace kerno::storage::media_base::dir
