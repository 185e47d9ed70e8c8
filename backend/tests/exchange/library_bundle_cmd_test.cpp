/*
 * Checks export of a whole library, preview and import of bundles, and the return of file names
 * changed by an import that was cut short. The tests build real zip files in temporary folders,
 * pass them through the command functions, then compare the result with database rows, audio files
 * and the staging folder. Preview and apply work as a pair: preview numbers the name conflicts
 * "c0", "c1" and so on, and apply expects a choice for each of those ids. Error texts are compared
 * whole, so a changed wording in the program breaks these tests.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/bundle_fixture.hpp"
#include "exchange/library_bundle_cmd.hpp"
#include "exchange/name_conflict.hpp"
#include "exchange/project_bundle/archive.hpp"

namespace fs = std::filesystem;
namespace lb = kerno::exchange::library_bundle_cmd;
namespace nc = kerno::exchange::name_conflict;
using kerno::Json;
using kerno::testing::Library;
using kerno::testing::TempDir;
using namespace kerno::testing::bundles;

namespace {

// A missing folder and an empty one both count as clean-up done, since the code may remove the
// folder itself or only its content. The error_code overloads keep a file system error from
// throwing; a folder that cannot be read makes is_empty return false, so the check fails rather
// than passes.
bool no_staging_left(Library& lib) {
  std::error_code ec;
  const fs::path dir = lib.root() / "bundle-staging";
  return !fs::exists(dir, ec) || fs::is_empty(dir, ec);
}

// Each row is {conflict id, action} or {conflict id, action, new name}. The first two are read
// without a check, so a shorter row is undefined behaviour. Without a third value the name stays
// nullopt, which differs from an empty name: a rename then falls back on the suggested one.
std::vector<nc::BundleFileNameResolution> resolutions(const std::vector<std::vector<std::string>>& rows) {
  std::vector<nc::BundleFileNameResolution> out;
  for (const auto& r : rows) out.push_back({r[0], r[1], r.size() > 2 ? std::optional<std::string>(r[2]) : std::nullopt});
  return out;
}

// A library bundle whose manifest lists `projects` ({original_id, name, entry}); each entry in
// `nested` is (entry name, staged file) packed as is.
void library_zip(const fs::path& path, const Json& projects, const std::vector<std::pair<std::string, fs::path>>& nested,
                 bool with_lexicon = true) {
  // The flag with_lexicon only sets includes_lexicon in the manifest; no lexicon.json is packed
  // here. A caller that leaves it true gets a bundle which promises a lexicon it does not hold, as
  // the import test below needs.
  Json entries = Json::array();
  for (const auto& [entry, file] : nested) entries.push_back({{"name", entry}, {"file", file.string()}});
  Json manifest = {{"kind", "kerno_library_bundle"},
                   {"version", 1},
                   {"exported_at_ms", 1},
                   {"projects", projects},
                   {"includes_lexicon", with_lexicon}};
  entries.push_back({{"name", "manifest.json"}, {"text", manifest.dump(2)}});
  craft_zip(path, entries);
}

}  // namespace

TEST(LibraryBundleExport, NestsEveryProjectWithAudioAndListsTheOthersAsSkipped) {
  Library lib;
  TempDir out;
  // An empty library has to give an error instead of a bundle without projects.
  auto empty = lb::export_library_bundle_to_path(lib.state(), out.path() / "none.zip", std::nullopt, std::nullopt, {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().code(), "export_project_bundle");
  EXPECT_EQ(empty.error().message(), "导出项目包失败: 内容库中没有可导出的项目。");

  // The numbers 1, 9 and 5 set the order: the project with 9 must come before the one with 1 in
  // the archive, although it is created later.
  const std::string older = lib.project("旧", 1);
  const std::string newer = lib.project("新", 9);
  const std::string textual = lib.project("文本", 5);
  lib.file(older, "o.wav", "wav");
  const std::string open_file = lib.file(newer, "n.wav", "wav");
  lib.segments(open_file, {"存"});
  lib.file(textual, "t.txt");

  // The stored text of the open file is "存" while the caller passes "未存" for it. Both the project
  // id and the file id go along with the segments, so the export can tell which file's stored text
  // to replace.
  kerno::storage::types::SegmentDto edited;
  edited.text = "未存";
  edited.end_sec = 1;
  const fs::path zip = out.path() / "all.zip";
  auto written = lb::export_library_bundle_to_path(lib.state(), zip, newer, open_file, {edited});
  ASSERT_TRUE(written) << written.error().message();
  // zipinfo -1 prints one entry name per line in archive order, so this fixes the order too:
  // nested projects first, then the manifest and the lexicon. The test needs that program at this
  // path.
  EXPECT_EQ(lines_of(kerno::testing::run_process({"/usr/bin/zipinfo", "-1", zip.string()}).out),
            (std::vector<std::string>{"projects/" + newer + ".zip", "projects/" + older + ".zip", "manifest.json",
                                      "lexicon.json"}));
  auto archive = kerno::exchange::project_bundle::BundleArchive::open(zip);
  ASSERT_TRUE(archive);
  const Json manifest = Json::parse(*kerno::exchange::project_bundle::read_zip_bytes(*archive, "manifest.json"));
  EXPECT_EQ(manifest["kind"], "kerno_library_bundle");
  EXPECT_EQ(manifest["projects"][0], (Json{{"original_id", newer}, {"name", "新"}, {"entry", "projects/" + newer + ".zip"}}));
  // The project with only a text file is not dropped silently; it is listed as its name followed
  // by its id in full-width brackets.
  EXPECT_EQ(manifest["skipped_project_ids"], Json::array({"文本（" + textual + "）"}));
  EXPECT_EQ(manifest["includes_lexicon"], true);
  EXPECT_TRUE(no_staging_left(lib));

  // The open file's unsaved text travels, and the whole bundle comes back into a fresh library.
  Library fresh;
  auto imported = nc::apply_exchange_bundle_inner(fresh.state(), zip, {});
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(imported->imported_count, 2u);
  EXPECT_TRUE(imported->failed_labels.empty());
  // The project handed back is the last one imported: the manifest lists "新" first and "旧" second.
  EXPECT_EQ(imported->project.name, "旧");
  EXPECT_EQ(fresh.one("SELECT text FROM segments s JOIN files f ON f.id = s.file_id WHERE f.name = 'n.wav'"), "未存");
  EXPECT_TRUE(no_staging_left(fresh));
}

TEST(ExchangePreview, NamesTakenInTheLibraryOrTwiceInTheBundleGetNumberedSuggestions) {
  Library lib;
  const std::string project = lib.project("本地");
  const std::string taken = lib.file(project, "a.wav", "wav");
  TempDir dir;
  const fs::path zip = dir.path() / "p.zip";
  // The name "a.wav" occurs at positions 0 and 2 and is also in the library, while "b.wav" at
  // position 1 is free. The expected ids are therefore c0 and c2, with no c1.
  project_bundle_zip(zip, "src", "来源", {{"f1", "a.wav"}, {"f2", "b.wav"}, {"f3", "a.wav"}});

  auto preview = nc::preview_exchange_bundle_at(lib.state(), zip);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ(preview->kind, "kerno_project_bundle");
  const Json wire = *preview;
  // Both conflicts point at the same library file. The second suggestion builds on the first, "a
  // (2).wav", and adds " (3)", so that accepting both suggestions never produces one name twice.
  EXPECT_EQ(wire["conflicts"], Json::parse(R"([
    {"id": "c0", "incomingName": "a.wav", "suggestedName": "a (2).wav", "existingFileId": ")" + taken +
                                            R"(", "existingProjectId": ")" + project +
                                            R"(", "existingProjectName": "本地", "sourceProjectLabel": "来源", "sourceKey": "src"},
    {"id": "c2", "incomingName": "a.wav", "suggestedName": "a (2) (3).wav", "existingFileId": ")" + taken +
                                            R"(", "existingProjectId": ")" + project +
                                            R"(", "existingProjectName": "本地", "sourceProjectLabel": "来源", "sourceKey": "src"}
  ])"));
  // The preview's fields must keep the order they are written in. With sorted keys "conflicts"
  // would come first, not "zipPath".
  EXPECT_EQ(wire.begin().key(), "zipPath");

  // Twice in the bundle and not in the library: the first keeps its name, the second gets " (3)".
  Library empty;
  auto inside = nc::preview_exchange_bundle_at(empty.state(), zip);
  ASSERT_TRUE(inside);
  ASSERT_EQ(inside->conflicts.size(), 2u);
  EXPECT_EQ(inside->conflicts[0].suggested_name, "a.wav");
  EXPECT_EQ(inside->conflicts[1].suggested_name, "a (3).wav");
  EXPECT_FALSE(inside->conflicts[0].existing_file_id);
}

TEST(ExchangeApply, ChoicesAreCheckedBeforeAnythingChanges) {
  Library lib;
  const std::string project = lib.project("本地");
  lib.file(project, "a.wav", "wav");
  lib.file(project, "b (2).wav", "wav");
  TempDir dir;
  const fs::path zip = dir.path() / "p.zip";
  project_bundle_zip(zip, "src", "来源", {{"f1", "a.wav"}, {"f2", "b.wav"}, {"f3", "b.wav"}, {"f4", "a.wav"}});
  // Conflicts: c0 a.wav (library), c1 b.wav, c2 b.wav (bundle only), c3 a.wav (library).
  struct Case {
    std::vector<std::vector<std::string>> choices;
    const char* message;
  };
  // Each row breaks one rule: a choice for every conflict, an action spelled exactly, overwrite
  // only where a library file holds the name, one overwrite per name, distinct rename targets, and
  // no target already in use. Targets are compared after trimming, so " x.wav " and "x.wav"
  // collide.
  const Case cases[] = {
      {{{"c0", "overwrite"}, {"c1", "rename"}}, "尚有文件名冲突未选择处理方式（共 4 项），请先完成确认。"},
      {{{"c0", "Overwrite"}, {"c1", "rename"}, {"c2", "rename"}, {"c3", "rename"}}, "未知的冲突处理方式：Overwrite"},
      {{{"c0", "rename"}, {"c1", "overwrite"}, {"c2", "rename"}, {"c3", "rename"}},
       "「b.wav」无库内占用文件，不能覆盖，请选择重命名。"},
      {{{"c0", "overwrite"}, {"c1", "rename"}, {"c2", "rename"}, {"c3", "overwrite"}},
       "多个冲突项覆盖后仍使用同名「a.wav」，请改为重命名。"},
      {{{"c0", "rename", " x.wav "}, {"c1", "rename"}, {"c2", "rename"}, {"c3", "rename", "x.wav"}},
       "重命名目标「x.wav」重复，请为每项选择不同名称。"},
      {{{"c0", "rename"}, {"c1", "rename", "b (2).wav"}, {"c2", "rename"}, {"c3", "rename"}},
       "文件名「b (2).wav」仍被占用，请另选名称或覆盖该文件。"},
  };
  // The cases share one library, so a refused import that still changed something would show up
  // here at once. The counts cover both halves: no new project and the same two file names.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto result = nc::apply_exchange_bundle_inner(lib.state(), zip, resolutions(c.choices));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "import_project_bundle");
    EXPECT_EQ(result.error().message(), std::string("导入项目包失败: ") + c.message);
    EXPECT_EQ(lib.one("SELECT COUNT(*) FROM projects"), "1");
    EXPECT_EQ(lib.one("SELECT group_concat(name, '|') FROM (SELECT name FROM files ORDER BY name)"), "a.wav|b (2).wav");
  }

  // This mixes all forms of choice. c0 replaces the library's "a.wav", c1 takes its suggested name
  // "b.wav", c2 is trimmed to "c.wav" and c3 takes the suggested "a (2) (3).wav". With the
  // untouched "b (2).wav" that makes five files.
  auto done = nc::apply_exchange_bundle_inner(
      lib.state(), zip, resolutions({{"c0", "overwrite"}, {"c1", "rename"}, {"c2", "rename", " c.wav "}, {"c3", "rename"}}));
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->imported_count, 1u);
  EXPECT_EQ(lib.one("SELECT group_concat(name, '|') FROM (SELECT name FROM files ORDER BY name)"),
            "a (2) (3).wav|a.wav|b (2).wav|b.wav|c.wav");
  // The file list alone cannot tell whether "a.wav" was replaced, so its project is checked: it
  // must belong to the imported one.
  EXPECT_EQ(lib.one("SELECT p.name FROM files f JOIN projects p ON p.id = f.project_id WHERE f.name = 'a.wav'"), "来源");
  EXPECT_TRUE(no_staging_left(lib));
}

TEST(ExchangeApply, AnOverwrittenFileStaysWhenItsReplacementFailsToImport) {
  Library lib;
  const std::string project = lib.project("本地");
  const std::string keep = lib.file(project, "a.wav", "wav");
  TempDir dir;
  const fs::path zip = dir.path() / "broken.zip";
  const std::string id = "5b0b6f6e-1f1e-4c6e-9a51-2f0d8f1d2c3b";
  craft_zip(zip, bundle_entries(id, {{"name", "audio/" + id + ".wav"}, {"text", "RIFF"}}, true));  // lexicon missing

  // The preview succeeds although the lexicon is missing, so the failure comes only in apply,
  // after the overwrite was chosen.
  auto preview = nc::preview_exchange_bundle_at(lib.state(), zip);
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->conflicts.size(), 1u);
  auto result = nc::apply_exchange_bundle_inner(lib.state(), zip, resolutions({{"c0", "overwrite"}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "bundle_missing_entry");
  // The same id proves that the old row survived under its own name, not that a new file took its
  // place. The audio on disk is checked apart from the row, because the two could be lost
  // separately.
  EXPECT_EQ(lib.one("SELECT id FROM files WHERE name = 'a.wav'"), keep);
  EXPECT_TRUE(fs::exists(lib.root() / lib.audio_path(keep)));
  EXPECT_EQ(lib.one("SELECT COUNT(*) FROM files"), "1");
}

TEST(LibraryBundleImport, AnUnsafeNestedPathFailsAloneAndLeavesNoStaging) {
  TempDir dir;
  const fs::path first = dir.path() / "first.zip", second = dir.path() / "second.zip", third = dir.path() / "third.zip";
  project_bundle_zip(first, "p1", "一号", {{"f1", "one.wav"}});
  project_bundle_zip(second, "p2", "二号", {{"f2", "two.wav"}});
  project_bundle_zip(third, "p3", "  ", {{"f3", "three.wav"}});
  const fs::path zip = dir.path() / "all.zip";
  // Only the second entry lies outside "projects/", and only that one fails. The odd "../p3" in
  // original_id does not stop the third project, and neither does its blank name.
  library_zip(zip,
              Json::array({{{"original_id", "p1"}, {"name", "一号"}, {"entry", "projects/p1.zip"}},
                           {{"original_id", "p2"}, {"name", "二号"}, {"entry", "elsewhere/p2.zip"}},
                           {{"original_id", "../p3"}, {"name", "  "}, {"entry", "projects/p3.zip"}}}),
              {{"projects/p1.zip", first}, {"elsewhere/p2.zip", second}, {"projects/p3.zip", third}});
  Library lib;
  auto preview = nc::preview_exchange_bundle_at(lib.state(), zip);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ(preview->kind, "kerno_library_bundle");
  EXPECT_TRUE(preview->conflicts.empty());
  EXPECT_TRUE(no_staging_left(lib));

  auto result = nc::apply_exchange_bundle_inner(lib.state(), zip, {});
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->imported_count, 2u);
  EXPECT_EQ(result->failed_labels, std::vector<std::string>{"二号（路径不安全）"});
  // The missing lexicon, promised by the manifest, becomes a warning beside a successful result
  // and does not undo the two imported projects.
  EXPECT_EQ(result->lexicon_warning, "词表未能读取：项目包缺少 lexicon.json: specified file not found in archive");
  EXPECT_EQ(result->project.files.at(0).name, "three.wav");
  const Json wire = *result;
  EXPECT_EQ(wire["failedCount"], 1);
  EXPECT_EQ(lib.one("SELECT group_concat(name, '|') FROM (SELECT name FROM files ORDER BY name)"), "one.wav|three.wav");
  EXPECT_TRUE(no_staging_left(lib));

  // Every project failing: nothing imported, and the error counts them.
  const fs::path bad = dir.path() / "bad.zip";
  // The entry path is well placed but no such file is packed. With no project imported the whole
  // call fails, whereas one success above was enough to report failures as labels.
  library_zip(bad, Json::array({{{"original_id", "p2"}, {"name", "二号"}, {"entry", "projects/x"}}}), {}, false);
  auto none = nc::apply_exchange_bundle_inner(lib.state(), bad, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "导入项目包失败: 整库包未能导入任何项目（失败 1 个）。");
  EXPECT_TRUE(no_staging_left(lib));
}

TEST(ExchangeBundleOverwrite, FilesSetAsideByAnImportThatNeverEndedGetTheirNamesBack) {
  Library lib;
  const std::string p = lib.project("P");
  const std::string a = lib.file(p, "a.wav"), b = lib.file(p, "b ~x.wav"), c = lib.file(p, "c.wav");
  const std::string lone = lib.file(p, "lone ~" + a);  // another file's id in its name: not a stand-in
  // This gives the three files the form that an import leaves when it stops halfway: the name, "
  // ~" and the file's id.
  lib.sql("UPDATE files SET name = name || ' ~' || id WHERE id IN (?1, ?2, ?3)", a, b, c);
  lib.file(p, "c.wav");  // taken since: that one keeps its stand-in
  auto conn = lib.conn();
  auto restored = nc::restore_set_aside_names(*conn, {});
  ASSERT_TRUE(restored) << restored.error();
  // Two of the four candidates come back, a and b. c stays as it is because its name is in use
  // again, and lone because the id in its name is not its own.
  EXPECT_EQ(*restored, 2u);
  auto name_of = [&](const std::string& id) { return lib.one("SELECT name FROM files WHERE id = '" + id + "'"); };
  EXPECT_EQ(name_of(a), "a.wav");
  EXPECT_EQ(name_of(b), "b ~x.wav");
  EXPECT_EQ(name_of(c), "c.wav ~" + c);
  EXPECT_EQ(name_of(lone), "lone ~" + a);
}
