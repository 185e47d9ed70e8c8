// Renaming, metadata, deletion and the removal of project folders.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "storage/media_base/dir.hpp"
#include "storage/peak_paths.hpp"
#include "storage/project_delete_cmd.hpp"
#include "storage/project_metadata_cmd.hpp"
#include "storage/removal.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage {
namespace {

namespace fs = std::filesystem;
using testing::DbFixture;
using testing::query_text;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Drives renaming, metadata edits, project deletion and folder removal against a throwaway data
// root, then checks what is left in the database, on disk and in the log. Commands that change
// rows are checked by a separate query as well as by their answer. Project folders can lie under
// two bases, the data root and a media base named in a preference file, so the deletion tests set
// that preference before they delete. The removal functions are also called directly with ids and
// links that would lead outside projects/, and the link targets are checked to have survived.
std::string log_of(const DbFixture& f) { return read_file(f.root() / "logs" / "desktop.log"); }

TEST(RenameProject, TrimsAndRefusesBlankOrUnknown) {
  DbFixture f;
  std::string id = kerno::utils::uuid::new_v4();
  f.add_project(id, "旧名");
  // The padding around the new name is dropped before it is stored, so both the answer and the row
  // hold the bare name.
  auto renamed = project_metadata_cmd::rename_project(f.state(), id, "  新名 ");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->name, "新名");
  EXPECT_GT(renamed->updated_at_ms, 1);

  const std::tuple<std::string, std::string, std::string, std::string> refusals[] = {
      {id, " \t", "empty_project_name", "项目名称不能为空。"},
      {"nope", "x", "project_not_found_by_id", "项目不存在：nope"},
  };
  // The blank name goes with a valid id and the unknown id with a valid name, so each refusal has
  // a single cause.
  for (const auto& [pid, name, code, message] : refusals) {
    auto r = project_metadata_cmd::rename_project(f.state(), pid, name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().code(), code);
    EXPECT_EQ(r.error().message(), message);
  }
  // The table holds one row, so the query needs no filter; it shows that the refused renames left
  // the earlier name in place.
  EXPECT_EQ(query_text(f.state().db_path, "SELECT name FROM projects"), "新名");
}

TEST(UpdateProjectMetadata, WritesAllFiveFields) {
  DbFixture f;
  f.add_project("p", "P");
  auto full = project_metadata_cmd::update_project_metadata(f.state(), "p", "甲", "2024-01-02", "北京", "访谈", "乙");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->location, "北京");
  // An update replaces all five fields rather than merging: the values set by the first call are
  // cleared by a missing argument and equally by a blank one, here the date "   ". The narrator is
  // trimmed.
  auto partial = project_metadata_cmd::update_project_metadata(f.state(), "p", " 丙 ", "   ", std::nullopt,
                                                               std::nullopt, std::nullopt);
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->narrator, "丙");
  EXPECT_FALSE(partial->recorded_at || partial->location || partial->subject || partial->transcriber);
  // COALESCE yields the word NULL for a real SQL NULL; a blank date stored as an empty string
  // would come back empty and fail here.
  EXPECT_EQ(query_text(f.state().db_path, "SELECT COALESCE(recorded_at, 'NULL') FROM projects"), "NULL");
  auto unknown = project_metadata_cmd::update_project_metadata(f.state(), "q", "x", {}, {}, {}, {});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code(), "project_not_found_by_id");
}

// A project with a file, a segment, an edit-log entry and a media folder.
std::string stored_project(DbFixture& f, const fs::path& media_base) {
  // The file row has the fixed id 'f', so this helper fits one call per database.
  std::string id = kerno::utils::uuid::new_v4();
  f.add_project(id, "P");
  f.add_file("f", id, "F", "paired", "projects/" + id + "/f.wav");
  f.sql("INSERT INTO segments (file_id, idx, text, uid) VALUES ('f', 0, 't', 'u')");
  f.sql("INSERT INTO edit_log (project_id, at_ms, kind, detail) VALUES (?1, 1, 'k', 'd')", id);
  write_file(f.root() / "projects" / id / "f.wav", "RIFF");
  // With the default media base both paths are the same file, which the line above has already
  // written.
  if (media_base != f.root()) write_file(media_base / "projects" / id / "f.wav", "RIFF");
  return id;
}

TEST(ProjectDelete, RemovesRowsAndFoldersUnderTheDataRootAndTheMediaBase) {
  DbFixture f;
  TempDir custom;
  // The preference file holds the folder as one line; the trailing line feed must not become part
  // of the path.
  write_file(f.root() / media_base::dir::kMediaBasePrefFile, custom.path().string() + "\n");
  std::string id = stored_project(f, custom.path());
  // A neighbouring project's folder in the same media base, to show that deletion takes the one
  // id's folder and not the whole of projects/.
  write_file(custom.path() / "projects" / "other" / "keep.wav", "RIFF");

  ASSERT_TRUE(project_delete_cmd::project_delete_inner(f.state(), id).has_value());
  // The database holds this one project, so a plain count of zero per table proves that its
  // dependent rows went too.
  for (const char* table : {"projects", "files", "segments", "edit_log"})
    EXPECT_EQ(query_text(f.state().db_path, fmt::format("SELECT COUNT(*) FROM {}", table)), "0") << table;
  EXPECT_FALSE(fs::exists(f.root() / "projects" / id));
  EXPECT_FALSE(fs::exists(custom.path() / "projects" / id));
  EXPECT_TRUE(fs::exists(custom.path() / "projects" / "other" / "keep.wav"));

  // A second deletion is an error, not a silent success: the row is already gone, and that decides
  // the answer.
  auto again = project_delete_cmd::project_delete_inner(f.state(), id);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code(), "project_not_found");
  EXPECT_EQ(again.error().message(), "项目不存在或已被删除。");
}

// A link in place of the project folder does not stop the deletion: the rows go and the call
// succeeds, while the link and its target stay and a warning is logged.
TEST(ProjectDelete, LinkedFoldersStayAndAreLogged) {
  DbFixture f;
  TempDir custom, elsewhere;
  write_file(f.root() / media_base::dir::kMediaBasePrefFile, custom.path().string() + "\n");
  std::string id = kerno::utils::uuid::new_v4();
  f.add_project(id, "P");
  write_file(elsewhere.path() / "keep.wav", "RIFF");
  // Both bases get a link to the same outside folder, so following either one would destroy
  // keep.wav.
  for (const fs::path& base : {f.root(), custom.path()}) {
    fs::create_directories(base / "projects");
    fs::create_directory_symlink(elsewhere.path(), base / "projects" / id);
  }

  ASSERT_TRUE(project_delete_cmd::project_delete_inner(f.state(), id).has_value());
  EXPECT_EQ(query_text(f.state().db_path, "SELECT COUNT(*) FROM projects"), "0");
  EXPECT_TRUE(fs::is_symlink(f.root() / "projects" / id));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "keep.wav"));
  std::string line = fmt::format("WARN project_storage_cleanup project_id={} 拒绝删除：项目目录为符号链接，请先移除链接。", id);
  std::string log = log_of(f);
  auto first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  // The search resumes after the first match, so the identical warning must occur twice, once for
  // the data root and once for the media base.
  EXPECT_NE(log.find(line, first + line.size()), std::string::npos) << "one line per base";
}

// A folder that does not exist counts as success, since there is nothing left to remove, whereas
// an empty, "." or climbing id is refused because it would name projects/ itself or something
// above it.
TEST(RemoveProjectStorageDir, RefusesWhatIsNotAProjectFolder) {
  TempDir dir;
  fs::path root = dir.path() / "root";
  std::string id = kerno::utils::uuid::new_v4();
  std::string linked_projects = kerno::utils::uuid::new_v4();
  fs::create_directories(root / "projects" / id);
  // This folder is a real project-like folder outside projects/, used further down as the target
  // of a link.
  write_file(root / "elsewhere" / linked_projects / "a.wav", "RIFF");

  struct Case {
    std::string label;
    fs::path root;
    std::string id;
    std::optional<std::string> error;
  } cases[] = {
      {"missing folder", root, kerno::utils::uuid::new_v4(), std::nullopt},
      {"climbing id", root, "../../x", "拒绝删除：项目目录路径无效。"},
      {"empty id", root, "", "拒绝删除：项目目录路径无效。"},
      {"dot id", root, ".", "拒绝删除：项目目录路径无效。"},
      {"a project folder", root, id, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = removal::remove_project_storage_dir(c.root, c.id);
    EXPECT_EQ(r.has_value(), !c.error.has_value()) << c.label;
    // The texts are compared when both sides hold an error; a mismatch between success and failure
    // is already reported by the line above.
    if (!r && c.error) EXPECT_EQ(r.error(), *c.error) << c.label;
  }
  // The last case of the table succeeded, and this shows it really removed the folder instead of
  // just reporting success.
  EXPECT_FALSE(fs::exists(root / "projects" / id));

  // "projects" linked out of the root, and to another folder inside it.
  fs::path inner = dir.path() / "inner_root";
  fs::create_directories(inner);
  // The id is well formed, but inner_root/projects/<id> resolves to root/elsewhere/<id>, outside
  // inner_root, so the check has to look at the resolved path.
  fs::create_directory_symlink(root / "elsewhere", inner / "projects");
  auto out_of_root = removal::remove_project_storage_dir(inner, linked_projects);
  ASSERT_FALSE(out_of_root.has_value());
  EXPECT_EQ(out_of_root.error(), "拒绝删除：项目目录不在应用数据根之下。");

  fs::path looped = dir.path() / "looped";
  fs::create_directories(looped / "other" / linked_projects);
  // Here the resolved path looped/other/<id> is still inside the root, so a check against the root
  // alone would let it through; the second check, against projects/, refuses it.
  fs::create_directory_symlink(looped / "other", looped / "projects");
  auto outside_projects = removal::remove_project_storage_dir(looped, linked_projects);
  ASSERT_FALSE(outside_projects.has_value());
  EXPECT_EQ(outside_projects.error(), "拒绝删除：项目目录不在 projects/ 之下。");
  EXPECT_TRUE(fs::exists(root / "elsewhere" / linked_projects / "a.wav"));
  EXPECT_TRUE(fs::exists(looped / "other" / linked_projects));
}

// The cleanup works from the ids and the relative path alone: no project or file row is added
// here.
TEST(CleanupDeletedFileStorage, RemovesPeaksMediumAndAnEmptyFolder) {
  DbFixture f;
  std::string pid = kerno::utils::uuid::new_v4();
  std::string lone = kerno::utils::uuid::new_v4(), shared = kerno::utils::uuid::new_v4(), other = kerno::utils::uuid::new_v4();
  fs::path media = f.root() / "projects" / pid;
  fs::path peaks = media / "peaks";
  // Another file's peak data in the same folder must survive, so peaks are to be matched by file
  // id and not cleared as a folder.
  write_file(peaks / fmt::format("{}.meta.json", other), "{}");
  // Levels 0 to 3, together with the metadata and lock files below, make up the peak files
  // expected to go for one file id.
  for (int level = 0; level < 4; ++level) write_file(peak_paths::peak_file_path(peaks, shared, level), "x");
  write_file(peak_paths::peak_meta_path(peaks, shared), "{}");
  write_file(peak_paths::peak_lock_path(peaks, shared), "");
  write_file(media / (shared + ".wav"), "RIFF");

  removal::cleanup_deleted_file_storage(f.state(), pid, shared, "projects/" + pid + "/" + shared + ".wav");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(peaks)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{other + ".meta.json"});
  EXPECT_FALSE(fs::exists(media / (shared + ".wav")));
  EXPECT_TRUE(fs::exists(media)) << "the peaks folder keeps it";

  fs::path lone_dir = f.root() / "projects" / kerno::utils::uuid::new_v4();
  write_file(lone_dir / (lone + ".wav"), "RIFF");
  // The medium's path is passed relative to the data root, in the same form as the literal path
  // above. The folder held nothing else, so it goes as well.
  removal::cleanup_deleted_file_storage(f.state(), lone_dir.filename().string(), lone,
                                                fs::relative(lone_dir / (lone + ".wav"), f.root()).string());
  EXPECT_FALSE(fs::exists(lone_dir));
}

}  // namespace
}  // namespace kerno::storage
