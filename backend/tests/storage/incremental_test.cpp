// The migration chain over fresh, old and damaged databases.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "storage/bootstrap.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "utils/uuid.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// Tables as an early release wrote them: no later columns, no unique file names.
constexpr const char* kOldLayout = R"SQL(
CREATE TABLE projects (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL);
CREATE TABLE files (id TEXT PRIMARY KEY NOT NULL, project_id TEXT NOT NULL, name TEXT NOT NULL,
  file_type TEXT NOT NULL, audio_path TEXT, created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL);
CREATE TABLE segments (id INTEGER PRIMARY KEY AUTOINCREMENT, file_id TEXT NOT NULL, idx INTEGER NOT NULL,
  start_sec REAL NOT NULL DEFAULT 0, end_sec REAL NOT NULL DEFAULT 0, text TEXT NOT NULL DEFAULT '');
CREATE TABLE glossary_terms (id INTEGER PRIMARY KEY AUTOINCREMENT, term TEXT NOT NULL COLLATE NOCASE UNIQUE,
  created_at_ms INTEGER NOT NULL);
INSERT INTO projects VALUES ('p1', 'P1', 1, 1), ('p2', 'P2', 1, 1);
)SQL";

// Sorting by type and name keeps the order of creation out of the comparison. Automatic indexes
// have a NULL sql, and without the coalesce the whole entry would become NULL and group_concat
// would skip it unnoticed.
std::string schema_of(const fs::path& db) {
  return query_text(db,
                    "SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), char(10)) "
                    "FROM (SELECT * FROM sqlite_master ORDER BY type, name)");
}

// Names are sorted because ALTER TABLE appends a column at the end, so a migrated table can hold
// the same columns as a fresh one in another order.
std::string column_set(const fs::path& db, const std::string& table) {
  return query_text(db, "SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('" + table +
                            "') ORDER BY name)");
}

// The query must name its column v. Values are joined with the unit separator, a character the
// test data does not contain, so commas and bars inside JSON details survive. NULL values are
// skipped, and a single empty string cannot be told from no rows: both give an empty vector.
std::vector<std::string> column_values(const fs::path& db, const std::string& sql) {
  std::string joined = query_text(db, "SELECT group_concat(v, char(31)) FROM (" + sql + ")");
  std::vector<std::string> out;
  std::size_t start = 0;
  // joined never changes, so the condition only guards the empty case and the break ends the loop.
  // For two values a and b, the first cut is at 1 and start moves to 2; the next find returns
  // npos, and substr then takes the rest.
  while (!joined.empty()) {
    auto cut = joined.find('\x1f', start);
    out.push_back(joined.substr(start, cut - start));
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  return out;
}

// The pool is dropped on return, so each call stands for one complete start, and a failed one
// hands back its error text.
std::expected<void, std::string> start(const fs::path& db) {
  auto pool = storage::bootstrap::bootstrap_db_at(db);
  if (!pool) return std::unexpected(pool.error());
  return {};
}

TEST(Migrations, StartingTwiceThroughTheProgramLeavesTheSchemaAlone) {
  TempDir home;
  ASSERT_EQ(invoke(home.path(), "project_list").exit_code, 0);
  fs::path db = data_root_for(home.path()) / "kerno.sqlite3";
  std::string first = schema_of(db);
  ASSERT_EQ(invoke(home.path(), "project_list").exit_code, 0);
  // The second run goes through the whole program again and must neither add, drop nor rewrite a
  // schema object.
  EXPECT_EQ(schema_of(db), first);
  // schema_of puts a space after each name, so searching with that space keeps a longer index name
  // from passing for a shorter one.
  for (const char* index : {"idx_segments_file_uid", "idx_files_name_unique", "idx_glossary_terms_created",
                            "idx_glossary_terms_hotword", "idx_correction_memory_hits", "idx_edit_log_snapshots_file"})
    EXPECT_NE(first.find(std::string("index ") + index + " "), std::string::npos) << index;
}

TEST(Migrations, OldLayoutGainsEveryColumnAndKeepsItsRows) {
  TempDir fresh_dir, old_dir;
  fs::path fresh = fresh_dir.path() / "kerno.sqlite3";
  fs::path old = old_dir.path() / "kerno.sqlite3";
  // The fresh database serves as the reference, so a column added to the schema without a
  // migration for old tables shows up as a difference below.
  ASSERT_TRUE(start(fresh));
  exec_on(old, kOldLayout);
  exec_on(old,
          "INSERT INTO files VALUES ('f1', 'p1', 'a.wav', 'paired', NULL, 1, 1);"
          "INSERT INTO segments (file_id, idx, text) VALUES ('f1', 0, 'x'), ('f1', 1, 'y');"
          "INSERT INTO glossary_terms (term, created_at_ms) VALUES ('Kerno', 77);");
  ASSERT_TRUE(start(old));

  for (const char* table : {"projects", "files", "segments", "edit_log", "glossary_terms", "correction_memory",
                            "edit_log_snapshots"})
    EXPECT_EQ(column_set(old, table), column_set(fresh, table)) << table;

  // finalize_via is spelled out as NULL because one NULL operand would make the whole joined value
  // NULL, and the row would vanish from the list.
  EXPECT_EQ(column_values(old, "SELECT text_stage || '|' || annotation || '|' || frozen || '|' || "
                               "coalesce(finalize_via, 'NULL') || '|' || low_confidence || '|' || detail AS v "
                               "FROM segments ORDER BY idx"),
            (std::vector<std::string>{"auto_transcribe||0|NULL|0|", "auto_transcribe||0|NULL|0|"}));
  // Each old row needs a uid of its own; a constant column default would give both rows the same
  // one.
  auto uids = column_values(old, "SELECT uid AS v FROM segments ORDER BY idx");
  ASSERT_EQ(uids.size(), 2u);
  EXPECT_TRUE(utils::uuid::is_canonical(uids[0]) && utils::uuid::is_canonical(uids[1]));
  EXPECT_NE(uids[0], uids[1]);
  // The term was created at 77 and had no update time, so the migration takes the creation time
  // over, and hotwords start enabled.
  EXPECT_EQ(query_text(old, "SELECT updated_at_ms || '|' || hotword_enabled FROM glossary_terms"), "77|1");

  std::string schema = schema_of(old);
  // Another start must keep the generated uids, not just the schema: a uid that is already filled
  // stays as it is.
  ASSERT_TRUE(start(old));
  EXPECT_EQ(schema_of(old), schema);
  EXPECT_EQ(column_values(old, "SELECT uid AS v FROM segments ORDER BY idx"), uids);
}

TEST(Migrations, BlankSegmentUidsAreFilledAtEveryStart) {
  DbFixture db;
  db.add_project("p", "P");
  db.add_file("f", "p", "a.wav", "paired", std::nullopt);
  struct Case {
    std::string stored;
    bool kept;
  };
  // Blank means empty or made of spaces, which is what SQLite's trim removes by default. A tab
  // therefore counts as a real uid, and the spaces around a kept value are preserved.
  const std::vector<Case> cases = {{"", false}, {"   ", false}, {" keep me ", true}, {"\t", true}, {"u-1", true}};
  for (std::size_t i = 0; i < cases.size(); ++i)
    db.sql("INSERT INTO segments (file_id, idx, uid) VALUES ('f', ?1, ?2)", static_cast<std::int64_t>(i),
           cases[i].stored);
  ASSERT_TRUE(start(db.state().db_path));
  auto uids = column_values(db.state().db_path, "SELECT uid AS v FROM segments ORDER BY idx");
  ASSERT_EQ(uids.size(), cases.size());
  std::set<std::string> fresh;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    if (cases[i].kept) {
      EXPECT_EQ(uids[i], cases[i].stored);
    } else {
      EXPECT_TRUE(utils::uuid::is_canonical(uids[i])) << uids[i];
      fresh.insert(uids[i]);
    }
  }
  // Two of the five rows were blank; one uid shared between them would leave a single element in
  // the set.
  EXPECT_EQ(fresh.size(), 2u);
}

TEST(Migrations, SharedFileNamesBecomeUniqueInCreationOrder) {
  struct File {
    const char* id;
    const char* project;
    const char* name;
    int created;
  };
  struct Case {
    const char* title;
    std::vector<File> files;
    std::map<std::string, std::string> names;     // id -> final name
    std::vector<std::string> log;                 // "project|detail", in entry order
  };
  // In the first case f3 is the oldest at 1000 and keeps a.wav, f2 at 2000 becomes a (2).wav and
  // f1 at 3000 becomes a (3).wav, whatever the ids or the order of insertion. The numbering runs
  // across projects, because names are unique in the whole library. In the third case a (2).wav
  // belongs to f2, so f3 goes straight to number 3.
  const Case cases[] = {
      {"three a.wav in two projects",
       {{"f3", "p1", "a.wav", 1000}, {"f1", "p2", "a.wav", 3000}, {"f2", "p1", "a.wav", 2000}},
       {{"f3", "a.wav"}, {"f2", "a (2).wav"}, {"f1", "a (3).wav"}},
       {R"(p1|{"file_id":"f2","new_name":"a (2).wav","old_name":"a.wav"})",
        R"(p2|{"file_id":"f1","new_name":"a (3).wav","old_name":"a.wav"})"}},
      {"equal creation instants: the smaller id keeps the name",
       {{"fb", "p1", "n.txt", 5}, {"fa", "p1", "n.txt", 5}},
       {{"fa", "n.txt"}, {"fb", "n (2).txt"}},
       {R"(p1|{"file_id":"fb","new_name":"n (2).txt","old_name":"n.txt"})"}},
      {"a numbered name already taken is skipped",
       {{"f1", "p1", "a.wav", 1}, {"f2", "p1", "a (2).wav", 2}, {"f3", "p2", "a.wav", 3}},
       {{"f1", "a.wav"}, {"f2", "a (2).wav"}, {"f3", "a (3).wav"}},
       {R"(p2|{"file_id":"f3","new_name":"a (3).wav","old_name":"a.wav"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    fs::path db = dir.path() / "kerno.sqlite3";
    exec_on(db, kOldLayout);
    // Every row gets 9 as its update time, which lets the check further down notice a changed
    // timestamp.
    for (const auto& f : c.files)
      exec_on(db, fmt::format("INSERT INTO files VALUES ('{}', '{}', '{}', 'paired', NULL, {}, 9)", f.id, f.project,
                              f.name, f.created));
    auto started = start(db);
    ASSERT_TRUE(started) << started.error();
    for (const auto& [id, name] : c.names)
      EXPECT_EQ(query_text(db, "SELECT name FROM files WHERE id = '" + id + "'"), name) << id;
    // Each rename leaves one entry under the project of the renamed file; files that keep their
    // name get none.
    EXPECT_EQ(column_values(db, "SELECT project_id || '|' || detail AS v FROM edit_log "
                                "WHERE kind = 'migration_dedupe_file_name' ORDER BY id"),
              c.log);
    // A rename by the migration does not count as an edit, so updated_at_ms stays at 9.
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM files WHERE updated_at_ms != 9"), "0");
    // Once names are unique, a further start has nothing to rename and must not log again.
    started = start(db);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM edit_log"), std::to_string(c.log.size()));
  }
}

TEST(Migrations, UnresolvableDataStopsTheStartWithItsText) {
  struct Case {
    const char* title;
    const char* rows;
    const char* error;
  };
  // Two blank names collide, but a blank name has no stem to number, so the start fails with the
  // text for an empty name. In the second case the uids are equal but not blank, so the repair of
  // blank uids leaves them alone and the unique constraint refuses them. The old layout declares
  // no foreign keys, which is why segments may point to a file that does not exist.
  const Case cases[] = {
      {"shared blank file name", "INSERT INTO files VALUES ('f1', 'p1', '  ', 'paired', NULL, 1, 1), "
                                 "('f2', 'p1', '  ', 'paired', NULL, 2, 1);",
       "文件名不能为空。"},
      {"two segments of one file with one uid",
       "ALTER TABLE segments ADD COLUMN uid TEXT;"
       "INSERT INTO segments (file_id, idx, uid) VALUES ('f', 0, 'u'), ('f', 1, 'u');",
       "UNIQUE constraint failed: segments.file_id, segments.uid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    fs::path db = dir.path() / "kerno.sqlite3";
    exec_on(db, kOldLayout);
    exec_on(db, c.rows);
    auto r = start(db);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // Whichever step fails, the unique index on file names must not be left behind.
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_files_name_unique'"), "0");
  }
}

}  // namespace
}  // namespace kerno::testing

namespace kerno::testing {
namespace {

// Segments written before the text index existed, or while a trigger was missing, are
// indexed at the next start; a complete index is left as it is.
TEST(Migrations, TextIndexIsBuiltFromTheSchemaAndRebuiltWhenDamaged) {
  TempDir dir;
  fs::path db = dir.path() / "kerno.sqlite3";
  exec_on(db, kOldLayout);
  // The two segments get ids 1 and 2, and these are the rowids that the searches below report.
  exec_on(db, "INSERT INTO files VALUES ('f', 'p1', 'f.txt', 'text', NULL, 1, 1);"
              "INSERT INTO segments (file_id, idx, text) VALUES ('f', 0, '旧的讨论记录'), ('f', 1, 'Old notes')");
  // The inner double quotes make the text an FTS5 phrase. Without a match group_concat yields
  // NULL, which is read back as an empty string.
  auto matches = [&](const std::string& phrase) {
    return query_text(db, "SELECT group_concat(rowid) FROM segments_fts WHERE segments_fts MATCH '\"" + phrase + "\"'");
  };
  ASSERT_TRUE(start(db));
  // The phrase lies in the middle of text without spaces, so the index must find parts of a run of
  // characters. The next search shows that case is ignored.
  EXPECT_EQ(matches("讨论记"), "1");
  EXPECT_EQ(matches("old"), "2");
  std::string schema = schema_of(db);
  ASSERT_TRUE(start(db));
  EXPECT_EQ(schema_of(db), schema);

  // Rows written while the update trigger was gone are picked up by the rebuild.
  exec_on(db, "DROP TRIGGER segments_fts_update; UPDATE segments SET text = '新的内容' WHERE id = 2");
  // With its trigger gone, the update changed the segment but not the index, which still holds the
  // old words.
  ASSERT_TRUE(start(db));
  // The rebuild has to remove the stale entry as well as add the new one.
  EXPECT_EQ(matches("old"), "");
  EXPECT_EQ(matches("新的内"), "2");
  // An equal schema also proves that the dropped trigger is back.
  EXPECT_EQ(schema_of(db), schema);
  // FTS5 answers this special insert with an error if it finds the index corrupt.
  exec_on(db, "INSERT INTO segments_fts(segments_fts) VALUES ('integrity-check')");
  // Blank uids are still repaired at each start.
  exec_on(db, "UPDATE segments SET uid = ' ' WHERE id = 1");
  // The index is complete at this start, so the uid repair must not depend on a rebuild being due.
  ASSERT_TRUE(start(db));
  EXPECT_EQ(query_text(db, "SELECT count(*) FROM segments WHERE trim(uid) = '' OR uid IS NULL"), "0");
}

}  // namespace
}  // namespace kerno::testing
