// The storage commands through the real executable.
#include <gtest/gtest.h>

#include <tuple>

#include "support/db_fixture.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// Runs the real executable against a temporary home and compares its exit code and its exact
// standard output, so argument parsing and JSON output are covered along with the queries. Each
// invoke works on the same home, which lets a test change the database or a preference file
// between two calls. Answers, including error texts, are expected as one JSON value and a line
// feed.
TEST(StorageCommands, ProjectListAndLoad) {
  TempDir home;
  auto empty = invoke(home.path(), "project_list");
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");

  // The rows go straight into the database under this home, after the call above has run the
  // program there once; the INSERTs need tables that already exist.
  fs::path db = data_root_for(home.path()) / "kerno.sqlite3";
  exec_on(db,
          "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p1', '访谈', 3, 4);"
          "INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
          "VALUES ('f1', 'p1', '记录.txt', 'text', 5, 6);");
  // project id (none: "project_list"), then the exit code and the answer.
  const std::tuple<std::optional<std::string>, int, std::string> cases[] = {
      {std::nullopt, 0, R"([{"id":"p1","name":"访谈","file_count":1,"updated_at_ms":4}])"},
      {R"({"projectId":"p1"})", 0,
       R"({"id":"p1","name":"访谈","files":[{"id":"f1","name":"记录.txt","file_type":"text","updated_at_ms":6,)"
       R"("duration_sec":null,"segment_count":0,"draft_count":0,"first_proof_count":0,"finalized_count":0,)"
       R"("import_source_size":null,"media_missing":false}],"created_at_ms":3,"updated_at_ms":4})"},
      {R"({"projectId":"unknown"})", 1, R"("Query returned no rows")"},
      {"{}", 1,
       R"("invalid args `projectId` for command `project_load`: command project_load missing required key projectId")"},
  };
  for (const auto& [args, exit_code, out] : cases) {
    // A case without arguments selects project_list, any other project_load; failures give exit
    // code 1 and a JSON string on standard output, so the same comparison serves both.
    auto r = invoke(home.path(), args ? "project_load" : "project_list", args);
    EXPECT_EQ(r.exit_code, exit_code) << args.value_or("") << r.err;
    EXPECT_EQ(r.out, out + "\n") << args.value_or("");
  }
}

TEST(StorageCommands, MediaBaseDirInfo) {
  TempDir home;
  fs::path root = data_root_for(home.path());
  auto r = invoke(home.path(), "get_media_base_dir_info");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The path is pasted in without JSON escaping, so the expectation holds for temporary paths free
  // of quotes and backslashes.
  EXPECT_EQ(r.out, R"({"mediaBaseDir":")" + root.string() + R"(","isCustom":false,"appDataRoot":")" + root.string() +
                       R"(","unavailable":false})" + "\n");

  // This folder is not created. The answer must still name it as the custom base and flag it
  // unavailable, not fall back to the data root.
  std::string missing = (home.path() / "unplugged").string();
  write_file(root / "prefs" / "media_base_dir.txt", missing + "\n");
  r = invoke(home.path(), "get_media_base_dir_info");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, R"({"mediaBaseDir":")" + missing + R"(","isCustom":true,"appDataRoot":")" + root.string() +
                       R"(","unavailable":true})" + "\n");
}

}  // namespace
}  // namespace kerno::testing
