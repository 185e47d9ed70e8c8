// Glossary commands: writes with trimming, the NOCASE duplicate, the correction guard,
// listing with search, batches by id list and the batch insert.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "glossary/glossary_cmd.hpp"
#include "support/db_fixture.hpp"
#include "utils/json.hpp"

namespace kerno::glossary::glossary_cmd {
namespace {

using testing::DbFixture;

// Gives each test its own database fixture and short helpers for adding, listing and dumping
// terms. The commands are called directly on the fixture's state, and terms() then reads the table
// with plain SQL, so a check doesn't depend on the listing command.
class Glossary : public ::testing::Test {
 protected:
  // Dumps the table in id order as term:flag pairs, such as "Foo:1 baz:0"; an empty table gives an
  // empty string.
  std::string terms() {
    return testing::query_text(db.state().db_path,
                               "SELECT group_concat(term || ':' || hotword_enabled, ' ') FROM "
                               "(SELECT term, hotword_enabled FROM glossary_terms ORDER BY id)");
  }
  // ASSERT macros can't be used in a function that returns a value, so a refusal is reported as a
  // failure and -1 stands for the id.
  std::int64_t add(const std::string& term, const std::string& aliases = "") {
    auto r = glossary_add(db.state(), term, aliases, std::nullopt, std::nullopt, std::nullopt);
    if (!r) ADD_FAILURE() << r.error();
    return r ? r->id : -1;
  }
  // An error comes back as the listing itself, so it shows up in the caller's comparison.
  std::string listed(std::optional<std::string> search) {
    auto list = glossary_list(db.state(), std::move(search));
    if (!list) return list.error();
    std::string out;
    for (const auto& t : *list) out += (out.empty() ? "" : " ") + t.term;
    return out;
  }
  DbFixture db;
};

TEST_F(Glossary, AddTrimsAndAnswersTheTermInKeyOrder) {
  // The optional arguments are aliases, domain, note and the hotword flag. The two left out here
  // come back as an empty domain and an enabled flag.
  auto added = glossary_add(db.state(), " Foo ", std::string(" a, b "), std::nullopt, std::string(" n "), std::nullopt);
  ASSERT_TRUE(added) << added.error();
  const Json j = *added;
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Comparing the whole key list pins both the names and their order in the reply.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "term", "aliases", "domain", "note", "createdAtMs", "updatedAtMs",
                                            "hotwordEnabled"}));
  EXPECT_EQ(j["term"], "Foo");
  EXPECT_EQ(j["aliases"], "a, b");
  EXPECT_EQ(j["domain"], "");
  EXPECT_EQ(j["note"], "n");
  EXPECT_EQ(j["hotwordEnabled"], true);
  EXPECT_EQ(j["createdAtMs"], j["updatedAtMs"]);

  struct Case {
    std::string term;
    // U+3000 is the full-width space, so the last case needs trimming that goes beyond ASCII
    // blanks.
    std::string error;
  } cases[] = {{"FOO", kTermExists}, {" foo\t", kTermExists}, {" \u3000 ", kTermEmpty}};
  for (const auto& c : cases) {
    // The flag is false here, yet the dump at the end still shows Foo:1: a refused duplicate
    // leaves the stored row as it was.
    auto r = glossary_add(db.state(), c.term, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(r) << c.term;
    EXPECT_EQ(r.error(), c.error) << c.term;
  }
  // NOCASE folds only ASCII letters.
  add("É");
  add("é");
  EXPECT_EQ(terms(), "Foo:1 É:1 é:1");
}

TEST_F(Glossary, UpdateRenamesKeepsOrReadsTheFlagAndRefusesCollisions) {
  const auto foo = add("foo"), bar = add("bar");
  // Turned off by SQL so that the update below without a flag has a value other than the default
  // to keep.
  db.sql("UPDATE glossary_terms SET hotword_enabled = 0 WHERE id = ?1", bar);
  // "FOO" equals "foo" under NOCASE, but the only row it collides with is the one being renamed,
  // so the update goes through.
  auto renamed = glossary_update(db.state(), foo, "FOO", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->term, "FOO");
  EXPECT_TRUE(renamed->hotword_enabled);

  auto kept = glossary_update(db.state(), bar, "baz", std::string("b"), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_FALSE(kept->hotword_enabled);

  struct Case {
    const char* name;
    std::int64_t id;
    std::string term;
    std::optional<bool> flag;
    // A missing id gives two different errors. Without a flag the stored one has to be read first,
    // and that read finds no row; with a flag the answer is kTermNotFound.
    std::string error;
  } cases[] = {
      {"another row's term", bar, "Foo", true, kTermExists},
      {"missing id with the flag", 999, "x", true, kTermNotFound},
      {"missing id without the flag", 999, "x", std::nullopt, "Query returned no rows"},
      {"blank term", foo, "  ", true, kTermEmpty},
  };
  for (const auto& c : cases) {
    auto r = glossary_update(db.state(), c.id, c.term, std::nullopt, std::nullopt, std::nullopt, c.flag);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // None of the refused updates may have changed a row, so the dump shows just the two successful
  // ones.
  EXPECT_EQ(terms(), "FOO:1 baz:0");
}

TEST_F(Glossary, ListSearchesTermsAndAliasesInNocaseOrder) {
  add("beta");
  add("Alpha", "Gamma-ray");
  add("50%off");
  add("delta");
  struct Case {
    std::optional<std::string> search;
    // A blank search lists everything, and so does "%", which works as a wildcard and not as the
    // literal sign in "50%off". "gamma" finds Alpha through its alias. "_ta" needs some character
    // before "ta", which beta and delta have.
    std::string listed;
  } cases[] = {
      {std::nullopt, "50%off Alpha beta delta"},
      {"   ", "50%off Alpha beta delta"},
      {"%", "50%off Alpha beta delta"},
      {"gamma", "Alpha"},
      {" ALPHA ", "Alpha"},
      {"_ta", "beta delta"},  // "_" keeps its LIKE meaning
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.search), c.listed) << c.search.value_or("<none>");
}

TEST_F(Glossary, DeleteOneAndBatchesByIds) {
  const auto a = add("a1"), b = add("b1"), c = add("c1");
  EXPECT_TRUE(glossary_delete(db.state(), a));
  // The row is already gone, so the second delete reports it as not found.
  EXPECT_EQ(glossary_delete(db.state(), a).error(), kTermNotFound);

  // An empty id list is a valid request that touches nothing, not an error.
  auto empty = glossary_delete_batch(db.state(), {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(Json(*empty), Json::parse(R"({"requested":0,"affected":0})"));

  // A known old stamp in each row shows afterwards which rows the batch really wrote.
  db.sql("UPDATE glossary_terms SET updated_at_ms = 1");
  // requested counts the ids as sent, repeats and unknown ones included, so 3; affected counts
  // changed rows, so 1.
  auto flags = glossary_set_hotword_batch(db.state(), {c, c, 999}, false);
  ASSERT_TRUE(flags) << flags.error();
  EXPECT_EQ(flags->requested, 3u);
  EXPECT_EQ(flags->affected, 1u);
  EXPECT_EQ(terms(), "b1:1 c1:0");
  EXPECT_NE(testing::query_text(db.state().db_path, "SELECT updated_at_ms FROM glossary_terms WHERE term = 'c1'"), "1");
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT updated_at_ms FROM glossary_terms WHERE term = 'b1'"), "1");

  auto removed = glossary_delete_batch(db.state(), {b, c});
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->affected, 2u);
  EXPECT_EQ(terms(), "");
}

// Statements the connection runs, with their count of bare placeholders.
int trace_statement(unsigned, void* ctx, void* stmt, void*) {
  // The context is the vector given to sqlite3_trace_v2. sqlite3_sql returns the text with its
  // placeholders unexpanded, which is what lets the test count them.
  auto* seen = static_cast<std::vector<std::string>*>(ctx);
  seen->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

TEST_F(Glossary, IdBatchesRunInSlicesOf500) {
  // Rows go into an empty table, so they get the ids 1 to 1200 that the list below assumes.
  for (int i = 0; i < 1200; ++i)
    db.sql("INSERT INTO glossary_terms (term, created_at_ms) VALUES (?1, 1)", "t" + std::to_string(i));
  std::vector<std::int64_t> ids;
  for (std::int64_t i = 1; i <= 1200; ++i) ids.push_back(i);
  auto conn = db.conn();
  std::vector<std::string> seen;
  // Tracing covers this one connection, so the inserts above and the checks below stay out of the
  // record.
  sqlite3_trace_v2(conn->raw(), SQLITE_TRACE_STMT, trace_statement, &seen);
  auto affected = execute_ids_in_chunks(*conn, "UPDATE glossary_terms SET note = ?1 WHERE id IN",
                                        {storage::Value(std::string("n"))}, ids);
  // Switched off before the checks, so the callback can't write to the vector any more.
  sqlite3_trace_v2(conn->raw(), 0, nullptr, nullptr);
  ASSERT_TRUE(affected) << affected.error();
  EXPECT_EQ(*affected, 1200u);
  // 1200 ids make slices of 500, 500 and 200, and no further statement runs on the connection.
  ASSERT_EQ(seen.size(), 3u);
  std::vector<std::size_t> sizes;
  // One question mark belongs to ?1 in the SET part and isn't an id: 501 marks mean a slice of
  // 500.
  for (const auto& sql : seen) sizes.push_back(std::count(sql.begin(), sql.end(), '?') - 1);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 200}));
  EXPECT_TRUE(seen[2].ends_with(",?) ")) << seen[2];
  EXPECT_TRUE(seen[2].starts_with("UPDATE glossary_terms SET note = ?1 WHERE id IN (?,?")) << seen[2];
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT count(*) FROM glossary_terms WHERE note = 'n'"), "1200");

  // The same number of ids through the public command: the counts have to be summed over the
  // slices.
  auto deleted = glossary_delete_batch(db.state(), ids);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->requested, 1200u);
  EXPECT_EQ(deleted->affected, 1200u);
}

TEST_F(Glossary, BatchInsertCountsDuplicatesAndWrongForms) {
  auto r = glossary_add_batch(db.state(), {"Term", "TERM", "", "Second"}, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  // "TERM" repeats "Term" from the same batch. The blank entry is counted in parsed only, so the
  // other counters add up to 3 of 4.
  EXPECT_EQ(Json(*r), Json::parse(R"({"parsed":4,"added":2,"skippedDup":1,"skippedWrongForm":0})"));

  // Makes 公式 a known wrong form; the batch below skips and counts it, where a single add would be
  // refused.
  db.sql("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) "
         "VALUES ('公式', '公司', 1, 1)");
  auto guarded = glossary_add_batch(db.state(), {" 公式 ", "third", "term"}, false);
  ASSERT_TRUE(guarded) << guarded.error();
  EXPECT_EQ(Json(*guarded), Json::parse(R"({"parsed":3,"added":1,"skippedDup":1,"skippedWrongForm":1})"));
  // The false flag applies to the newly added third alone; Term keeps its 1 although "term" came
  // up again.
  EXPECT_EQ(terms(), "Term:1 Second:1 third:0");

  // Any other database error leaves nothing of the batch.
  db.sql("CREATE TRIGGER refuse_x BEFORE INSERT ON glossary_terms WHEN new.term = 'x' "
         "BEGIN SELECT RAISE(ABORT, 'refused x'); END");
  // "fourth" is acceptable and comes before the failing "x", so its absence from the dump shows
  // that the whole batch was undone.
  auto failed = glossary_add_batch(db.state(), {"fourth", "x"}, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "refused x");
  EXPECT_EQ(terms(), "Term:1 Second:1 third:0");
}

TEST_F(Glossary, TermsAndFieldsHaveALengthLimit) {
  // Half the term limit, so in the field cases nothing but the field can be too long.
  const std::string term_at_limit(kMaxTermChars / 2, 'a');
  // Each 词 takes three bytes in UTF-8, so a limit counted in bytes would refuse this term of 200
  // characters.
  const std::string cjk_at_limit = [] {
    std::string out;
    for (std::size_t i = 0; i < kMaxTermChars; ++i) out += "词";
    return out;
  }();
  const std::string field_over(kMaxFieldChars + 1, 'f');
  struct Case {
    const char* name;
    std::string term, aliases, note;
    std::string error;  // empty: stored
  } cases[] = {
      {"a term of 200 characters in 600 bytes", cjk_at_limit, "", "", ""},
      {"a term of 201 characters", cjk_at_limit + "x", "", "", kTermTooLong},
      {"aliases over the limit", term_at_limit, field_over, "", kFieldTooLong},
      {"a note over the limit", term_at_limit + "n", "", field_over, kFieldTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto added = glossary_add(db.state(), c.term, c.aliases, std::nullopt, c.note, std::nullopt);
    if (c.error.empty()) {
      ASSERT_TRUE(added) << added.error();
      continue;
    }
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), c.error);
  }
  const std::string before = terms();
  // Unlike a duplicate, an over-long term fails the whole batch: "fine" isn't stored, and the
  // message gets a sentence saying that nothing was written.
  auto batch = glossary_add_batch(db.state(), {"fine", std::string(kMaxTermChars + 1, 'b')}, std::nullopt);
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error(), std::string(kTermTooLong) + "本次导入未写入任何术语。");
  EXPECT_EQ(terms(), before);
}

TEST_F(Glossary, WritesRefuseKnownWrongFormsNamingTheRightOne) {
  // 公式 has two right forms: 公示 is the newer with 2 hits, 公司 the older with 5. The expected message
  // names 公司, so hits outweigh recency.
  db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, created_at_ms, updated_at_ms) VALUES "
         "('公式', '公示', 2, 1, 9), ('公式', '公司', 5, 1, 1), ('Kerno', 'KERNO', 1, 1, 1)");
  // Gives the update calls below an existing row, so that their refusal comes from the guard and
  // not from a missing id.
  const auto id = add("科诺");
  struct Case {
    const char* name;
    std::string term;
    std::string aliases;
    // The first alias list is split at its full-width comma to find 公式. In the second case "kerno"
    // matches the stored "Kerno" only when case is ignored, and the message then names no right
    // form.
    std::string error;
  } cases[] = {
      {"alias with the most-hit right form", "公司", "甲，公式",
       "「公式」是纠错记忆中的错形，不能写入转写词汇表。请使用正形「公司」作为主术语。"},
      {"wrong form only under case folding", "kerno", "",
       "「kerno」是纠错记忆中的错形，不能写入转写词汇表。请填写纠错记忆中的正形，勿将 ASR 错形写入术语表。"},
  };
  for (const auto& c : cases) {
    auto added = glossary_add(db.state(), c.term, c.aliases, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(added) << c.name;
    EXPECT_EQ(added.error(), c.error) << c.name;
    // Add and update have to refuse the same input with the same text.
    auto updated = glossary_update(db.state(), id, c.term, c.aliases, std::nullopt, std::nullopt, true);
    ASSERT_FALSE(updated) << c.name;
    EXPECT_EQ(updated.error(), c.error) << c.name;
  }
  EXPECT_EQ(terms(), "科诺:1");
}

TEST(GlossaryCommands, ThroughTheDispatcher) {
  // The calls share this home directory, so the row added by the first is there for the later
  // ones.
  testing::TempDir home;
  const std::map<std::string, std::optional<std::string>> env = {{"KERNO_SKIP_BUNDLED_ASR", "1"}};
  auto added = testing::invoke(home.path(), "glossary_add", R"({"term":" Foo "})", env);
  ASSERT_EQ(added.exit_code, 0) << added.out << added.err;
  // Only the start of the reply is compared, because the time stamps after it differ from run to
  // run.
  EXPECT_EQ(added.out.find(R"({"id":1,"term":"Foo","aliases":"","domain":"","note":"","createdAtMs":)"), 0u)
      << added.out;
  // A null flag is accepted like a missing one, so the call gets as far as the duplicate check.
  // The error is printed as a JSON string with exit code 1.
  auto dup = testing::invoke(home.path(), "glossary_add", R"({"term":"foo","hotwordEnabled":null})", env);
  EXPECT_EQ(dup.exit_code, 1);
  EXPECT_EQ(Json::parse(dup.out), Json(kTermExists));
  auto preview = testing::invoke(home.path(), "glossary_hotwords_preview", std::nullopt, env);
  ASSERT_EQ(preview.exit_code, 0) << preview.out;
  EXPECT_EQ(Json::parse(preview.out)["preview"], "Foo");
  auto batch = testing::invoke(home.path(), "glossary_delete_batch", R"({"ids":[1,1]})", env);
  EXPECT_EQ(Json::parse(batch.out), Json::parse(R"({"requested":2,"affected":1})"));
  // Ids have to be JSON numbers; the string "1" isn't converted but fails the call.
  auto bad = testing::invoke(home.path(), "glossary_set_hotword_batch", R"({"ids":["1"],"enabled":true})", env);
  EXPECT_EQ(bad.exit_code, 1);
}

}  // namespace
}  // namespace kerno::glossary::glossary_cmd
