// Lexicon bundles: the document's exact text and its checks, the export and its preview,
// the import's conflict table with preview and apply, and the commands with their dialogs.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <functional>

#include "base/handle.hpp"
#include "glossary/lexicon_bundle.hpp"
#include "glossary/lexicon_bundle/db.hpp"
#include "glossary/lexicon_bundle/importer.hpp"
#include "glossary/lexicon_bundle_cmd.hpp"
#include "kerno_test_paths.hpp"
#include "platform/dialogs.hpp"
#include "storage/pool.hpp"
#include "support/db_fixture.hpp"
#include "support/test_support.hpp"

namespace kerno::glossary::lexicon_bundle {
namespace {

namespace fs = std::filesystem;
using namespace lexicon_bundle::types;
using testing::DbFixture;
using testing::TempDir;

using Term = LexiconBundleGlossaryTerm;
using Rule = LexiconBundleCorrectionRule;

// The sample covers what the text form can get wrong: quotes, a line feed, a tab, a backslash and
// a control character, non-ASCII text, a negative time, and a term with empty texts and its flag
// off. A change here has to go together with the golden file.
LexiconBundleDocument golden_document() {
  return LexiconBundleDocument{
      .kind = kBundleKind,
      .version = 1,
      .exported_at_ms = 1765432100000,
      .exported_by = {"kerno-desktop", "团队 \"A\""},
      .glossary_terms = {{"Kerno", "科诺，kerno", "产品", "line1\nline2\t\\\x01", true}, {"é", "", "", "", false}},
      .correction_rules = {{"可诺", "Kerno", 4, true, -5}}};
}

TEST(LexiconBundleDocument, WritesTheGoldenTextAndReadsItBack) {
  const std::string golden = testing::read_file(std::string(KERNO_TEST_FIXTURES) + "/glossary/lexicon-bundle.golden.json");
  auto text = serialize_lexicon_bundle(golden_document());
  ASSERT_TRUE(text) << text.error();
  // The comparison is byte for byte, so indentation, key order and escaping are all part of the
  // format.
  EXPECT_EQ(*text, golden);
  auto read = parse_lexicon_bundle_json(golden);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, golden_document());

  // No label: "exported_by" holds "app" only; empty lists stay on their member's line.
  LexiconBundleDocument bare{kBundleKind, 1, 7, {"kerno-desktop", std::nullopt}, {}, {}};
  auto bare_text = serialize_lexicon_bundle(bare);
  ASSERT_TRUE(bare_text);
  EXPECT_EQ(*bare_text,
            "{\n  \"kind\": \"kerno_lexicon_bundle\",\n  \"version\": 1,\n  \"exported_at_ms\": 7,\n  \"exported_by\": "
            "{\n    \"app\": \"kerno-desktop\"\n  },\n  \"glossary_terms\": [],\n  \"correction_rules\": []\n}");
  // Reading the text back gives an equal document, so a missing label and empty lists survive the
  // round trip.
  EXPECT_EQ(parse_lexicon_bundle_json(*bare_text).value(), bare);

  LexiconBundleDocument broken = bare;
  // The byte 0xFF occurs in no valid UTF-8 text. The serializer has to hand this back as an error
  // result and not let an exception out.
  broken.glossary_terms.push_back({"\xFF"});
  auto refused = serialize_lexicon_bundle(broken);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("序列化词表包失败：")) << refused.error();
}

// The checks run in a fixed order: JSON syntax, forbidden top-level keys, structure, kind,
// version. Thus {"Api_Key":1} is refused for its key although kind is missing as well, and a
// document with both a wrong kind and a wrong version names the kind. The hit count 2147483648 is
// one more than a signed 32-bit integer can hold.
TEST(LexiconBundleDocument, ReaderChecksInOrderAndNamesTheFault) {
  // These are the required members without the braces, so doc can append further members and close
  // the object.
  const std::string head = R"("kind":"kerno_lexicon_bundle","version":1,"exported_at_ms":5,"exported_by":{"app":"a"})";
  auto doc = [&head](const std::string& more) { return "{" + head + more + "}"; };
  struct Case {
    const char* name;
    std::string text;
    std::string outcome;  // "ok: <terms>/<rules>" or the message (prefix match for parser texts)
  } cases[] = {
      {"minimal document", doc(""), "ok: 0/0"},
      {"a term of only its text takes the defaults", doc(R"(,"glossary_terms":[{"term":"x"}])"), "ok: 1/0 x|||1"},
      {"positional records", R"(["kerno_lexicon_bundle",1,5,["a",null],[["x","al"]],[["w","r",2,false,9]]])",
       "ok: 1/1 x|al||1"},
      {"unknown keys and Kind are ignored", doc(R"(,"Kind":"zz","extra":{"password":1})"), "ok: 0/0"},
      {"the last of a repeated key counts", R"({"kind":"zz",)" + head + "}", "ok: 0/0"},
      {"a label given as null is absent", R"({"kind":"kerno_lexicon_bundle","version":1,"exported_at_ms":5,)"
                                          R"("exported_by":{"app":"a","optionalLabel":null}})", "ok: 0/0"},
      {"password inside exported_by is not examined",
       R"({"kind":"kerno_lexicon_bundle","version":1,"exported_at_ms":5,"exported_by":{"app":"a","password":"p"}})",
       "ok: 0/0"},
      {"not JSON", "{\"kind\":", "词表包 JSON 无法解析："},
      {"a forbidden key in capitals", doc(R"(,"PASSWORD":"x")"), "词表包禁止包含字段「PASSWORD」（不得含语段或密钥）。"},
      {"the first forbidden key in byte order", doc(R"(,"segments":[],"api_key":"k")"),
       "词表包禁止包含字段「api_key」（不得含语段或密钥）。"},
      {"forbidden keys come before the structure", R"({"Api_Key":1})", "词表包禁止包含字段「Api_Key」（不得含语段或密钥）。"},
      {"a rule without its time", doc(R"(,"correction_rules":[{"before_text":"w","after_text":"r","hit_count":1,"accepted_as_rule":true}])"),
       "词表包结构无效：缺少字段 correction_rules[0].updated_at_ms"},
      {"null for a text", doc(R"(,"glossary_terms":[{"term":"x","aliases":null}])"),
       "词表包结构无效：glossary_terms[0].aliases 应为字符串，实际为null"},
      {"a fraction for an integer", doc(R"(,"correction_rules":[["w","r",1.5,true,1]])"),
       "词表包结构无效：correction_rules[0].hit_count 应为32 位整数，实际为小数 1.5"},
      {"an integer past 32 bits", doc(R"(,"correction_rules":[["w","r",2147483648,true,1]])"),
       "词表包结构无效：correction_rules[0].hit_count 超出32 位整数范围：2147483648"},
      {"a string for the version", R"({"kind":"kerno_lexicon_bundle","version":"1","exported_at_ms":5,"exported_by":{"app":"a"}})",
       "词表包结构无效：version 应为32 位整数，实际为字符串"},
      {"surplus positional values", R"(["kerno_lexicon_bundle",1,5,["a"],[],[],7])",
       "词表包结构无效：文档 的数组形式最多 6 项，实际 7 项"},
      {"missing kind", R"({"version":1,"exported_at_ms":5,"exported_by":{"app":"a"}})", "词表包结构无效：缺少字段 kind"},
      {"a kind with a trailing blank",
       R"({"kind":"kerno_lexicon_bundle ","version":1,"exported_at_ms":5,"exported_by":{"app":"a"}})",
       "不支持的 kind（期望 kerno_lexicon_bundle，实际 kerno_lexicon_bundle ）"},
      {"version 2", R"({"kind":"kerno_lexicon_bundle","version":2,"exported_at_ms":5,"exported_by":{"app":"a"}})",
       "不支持的 version（期望 1，实际 2）"},
      {"a wrong kind is reported before a wrong version", R"({"kind":"k","version":2,"exported_at_ms":5,"exported_by":{"app":"a"}})",
       "不支持的 kind（期望 kerno_lexicon_bundle，实际 k）"},
  };
  for (const auto& c : cases) {
    auto read = parse_lexicon_bundle_json(c.text);
    if (!read) {
      // A case that expects "ok" but is refused also fails here, since no error message begins
      // with its outcome.
      EXPECT_TRUE(read.error().starts_with(c.outcome)) << c.name << ": " << read.error();
      continue;
    }
    std::string got = fmt::format("ok: {}/{}", read->glossary_terms.size(), read->correction_rules.size());
    if (!read->glossary_terms.empty()) {
      const Term& t = read->glossary_terms[0];
      // Only the first term is shown, and its domain is left out. A term given as just
      // {"term":"x"} therefore ends in 1, the default of the hot-word flag.
      got += fmt::format(" {}|{}|{}|{}", t.term, t.aliases, t.note, t.hotword_enabled ? 1 : 0);
    }
    EXPECT_EQ(got, c.outcome) << c.name;
    // None of the accepted documents carries a label text; one of them gives it as null, which
    // must read the same as leaving it out.
    EXPECT_FALSE(read->exported_by.optional_label) << c.name;
  }
}

// A database with helpers to fill and show its glossary and correction memory.
struct LocalDb {
  // Both times are fixed at 1, and the defaults let a case name only the columns it compares.
  void term(const std::string& term, const std::string& aliases = "", bool hot = true, const std::string& domain = "",
            const std::string& note = "") {
    db.sql("INSERT INTO glossary_terms (term, aliases, domain, note, hotword_enabled, created_at_ms, updated_at_ms) "
           "VALUES (?1, ?2, ?3, ?4, ?5, 1, 1)",
           term, aliases, domain, note, hot);
  }
  // The update time is a parameter because it takes part in deciding which of two rules is the
  // stronger one.
  void rule(const std::string& before, const std::string& after, int hits, bool accepted, std::int64_t updated) {
    db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
           "updated_at_ms) VALUES (?1, ?2, ?3, ?4, 1, ?5)",
           before, after, hits, accepted, updated);
  }
  // term:aliases:domain:note:hot in id order.
  std::string terms() {
    // The subquery puts the rows in id order before they are joined. With no rows group_concat
    // yields NULL, which the cases expect to see as an empty string.
    return testing::query_text(db.state().db_path,
                               "SELECT group_concat(term || ':' || aliases || ':' || domain || ':' || note || ':' || "
                               "hotword_enabled, ' ') FROM (SELECT * FROM glossary_terms ORDER BY id)");
  }
  // before>after:hits:accepted:time, the time "t" when the import wrote it.
  std::string rules() {
    // The tests seed tiny times such as 10, so a value above 1000000000000 ms can only come from
    // the clock during an import. Showing it as "t" keeps the expected strings stable, and sorting
    // by text instead of id makes them independent of the insertion order.
    return testing::query_text(db.state().db_path,
                               "SELECT group_concat(before_text || '>' || after_text || ':' || hit_count || ':' || "
                               "accepted_as_rule || ':' || CASE WHEN updated_at_ms > 1000000000000 THEN 't' ELSE "
                               "updated_at_ms END, ' ') FROM (SELECT * FROM correction_memory ORDER BY before_text, "
                               "after_text)");
  }
  DbFixture db;
};

// Inheriting LocalDb lets the test bodies call term and rule directly, while the table test
// further down makes a separate LocalDb for each case.
class LexiconBundleDb : public ::testing::Test, protected LocalDb {};

TEST_F(LexiconBundleDb, ExportReadsTheStableRulesAndThePreviewCountsWhatIsLeftOut) {
  {
    auto conn = db.conn();
    // The label is only blanks, which has to come out as no label at all and not as an empty one.
    auto empty = build_lexicon_bundle_export(*conn, true, std::string("  "));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->glossary_terms.empty() && empty->correction_rules.empty());
    EXPECT_FALSE(empty->exported_by.optional_label);
    EXPECT_EQ(empty->exported_by.app, "kerno-desktop");
    EXPECT_EQ(Json(build_lexicon_bundle_export_preview(*conn, true).value()).dump(),
              R"({"glossaryCount":0,"rulesExportCount":0,"rulesAllDedupedCount":0,"excludedHit1Unaccepted":0,)"
              R"("excludedLearningUnaccepted":0,"duplicateBeforeGroupCount":0,"duplicateBeforeSamples":[]})");
  }
  // beta goes in before Alpha to show that the export sorts without regard to case, and the term
  // of two blanks must be missing from it.
  term("beta", " b ", false);
  term("  ");
  term("Alpha", "a");
  rule(" w ", "A", 5, false, 10);  // merged with the unpadded row: the stronger one stays
  rule("w", "B", 2, false, 20);
  rule("one", "hit", 1, true, 30);  // accepted: stable
  // Two hits without acceptance are too few for the stable export, while the five hits of " w "
  // are enough.
  rule("learn", "ing", 2, false, 40);
  // A negative hit count is exported as 0.
  rule("neg", "ative", -3, false, 50);
  // A rule that replaces a text by itself has no effect and is left out, however often it was hit.
  rule("same", "same", 9, true, 60);
  // Each of the seven groups holds two rows with one hit, and x is newer by one (70 against 69),
  // so x is the row that survives merging. Seven groups are also more than the five samples the
  // preview lists.
  for (int g = 0; g < 7; ++g)
    for (const char* after : {"x", "y"}) rule(fmt::format("dup{}", g), after, 1, false, after[0] == 'x' ? 70 : 69);

  // A connection is taken only after all rows are in, and the export and the preview below both
  // read through it.
  auto conn = db.conn();
  auto doc = build_lexicon_bundle_export(*conn, true, std::string(" 团队 "));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->exported_by.optional_label, "团队");
  ASSERT_EQ(doc->glossary_terms.size(), 2u);
  EXPECT_EQ(doc->glossary_terms[0], (Term{"Alpha", "a", "", "", true}));
  EXPECT_EQ(doc->glossary_terms[1], (Term{"beta", " b ", "", "", false}));
  std::string stable;
  for (const Rule& r : doc->correction_rules) stable += fmt::format("{}>{}:{} ", r.before_text, r.after_text, r.hit_count);
  // Stable rules pass either by acceptance, as one>hit with a single hit, or by their hits, as w>A
  // with five. The before text is exported trimmed.
  EXPECT_EQ(stable, "one>hit:1 w>A:5 ");

  auto all = build_lexicon_bundle_export(*conn, false, std::nullopt);
  ASSERT_TRUE(all);
  std::string every;
  for (const Rule& r : all->correction_rules) every += fmt::format("{}>{}:{} ", r.before_text, r.after_text, r.hit_count);
  // Eleven rules remain: seven dup groups, learn, neg, one and w. They are the same eleven that
  // the preview reports as rulesAllDedupedCount.
  EXPECT_EQ(every, "dup0>x:1 dup1>x:1 dup2>x:1 dup3>x:1 dup4>x:1 dup5>x:1 dup6>x:1 learn>ing:2 neg>ative:0 one>hit:1 w>A:5 ");

  // The count of 14 for single-hit rules is made of rows and not of groups, two for each of the
  // seven dup texts. The padded and the plain w are merged in the export but are not counted among
  // the seven duplicate groups.
  EXPECT_EQ(Json(build_lexicon_bundle_export_preview(*conn, true).value()).dump(),
            R"({"glossaryCount":2,"rulesExportCount":2,"rulesAllDedupedCount":11,"excludedHit1Unaccepted":14,)"
            R"("excludedLearningUnaccepted":2,"duplicateBeforeGroupCount":7,)"
            R"("duplicateBeforeSamples":["dup0","dup1","dup2","dup3","dup4"]})");
}

TEST(LexiconBundleRules, DedupeAndAliasMerge) {
  // Rules compete by their trimmed before text. All three b rows have two hits: y ties with x and
  // loses because it comes later, then z wins by being accepted although its time is the oldest.
  // The pair a>a and the row with an empty before text are dropped.
  const auto kept = db::dedupe_bundle_rules({{"b", "x", 2, false, 1},
                                                            {" b", "y", 2, false, 1},  // a tie: the first stays
                                                            {"b ", "z", 2, true, 0},   // accepted beats it
                                                            {"a", "a", 9, true, 9},
                                                            {"", "q", 9, true, 9},
                                                            {"ab", "c", -4, false, 3},
                                                            {"a", "c", 1, false, 2}});
  std::string got;
  for (const Rule& r : kept) got += fmt::format("{}>{}:{}:{} ", r.before_text, r.after_text, r.hit_count, r.updated_at_ms);
  // The result is sorted by the before text, whatever the input order, and the -4 hits of ab have
  // become 0.
  EXPECT_EQ(got, "a>c:1:2 ab>c:0:3 b>z:2:0 ");

  // The first argument stays exactly as typed, and only aliases it does not yet hold are appended,
  // here c but not a, which matches A.
  EXPECT_EQ(db::merge_alias_strings("A，b", "a; c"), "A，b，c");
  EXPECT_EQ(db::merge_alias_strings("", ""), "");
  // Separators already in the first text are left alone, and the full-width comma is used only for
  // what is appended. X, Y and Z repeat known aliases in another case, so just Ä is new.
  EXPECT_EQ(db::merge_alias_strings("x、y\nz", " ；X、Y\nZ;Ä"), "x、y\nz，Ä");
}

// The id has to equal a conflict id from the preview, such as "rule:w". The choice is kept as raw
// text so that cases can try padding, capitals and unknown words.
struct Choice {
  std::string id, choice;
};

// Each case runs the preview and then the apply on the same database. The two strings at the end
// show the tables afterwards, which for a failed apply must be the seeded state.
struct ImportCase {
  const char* name;
  // An empty function means the case starts from an empty database.
  std::function<void(LocalDb&)> local;
  std::vector<Term> terms;
  std::vector<Rule> rules;
  std::string preview;  // insertG/skipG insertR/skipR/autoR [conflict ids]
  std::vector<Choice> choices;
  std::string applied;  // insertedG/skippedG insertedR/mergedR/replacedR, or the error
  std::string terms_after;
  std::string rules_after;
};

// The ids keep the order in which the preview lists them; in the cases below the terms come before
// the rules.
std::string render(const LexiconBundleImportPreview& p) {
  std::string ids;
  for (const auto& c : p.conflicts) ids += (ids.empty() ? "" : " ") + c.id;
  return fmt::format("{}/{} {}/{}/{} [{}]", p.insert_glossary, p.skip_glossary, p.insert_rules, p.skip_rules,
                     p.auto_resolved_rules, ids);
}

// A bundle rule never replaces a differing local one without a choice, however strong it is.
// Against a local rule with 4 hits, a bundle rule with 4 or 5 hits is reported as a conflict;
// against a local 5, a bundle rule with 4 is skipped silently. Choices are trimmed and read
// without regard to case.
TEST(LexiconBundleImport, PreviewAndApplyFollowTheConflictTable) {
  // The term is hot and has a domain, so a case can differ from it in one field at a time.
  auto foo_a = [](LocalDb& t) { t.term("Foo", "a", true, "d"); };
  // With 4 hits, accepted, at time 10, this rule can be met by an equally strong or a stronger
  // bundle rule.
  auto tie = [](LocalDb& t) { t.rule("w", "x", 4, true, 10); };
  // Term ids use the trimmed, lower-cased term. SQLite's NOCASE folds ASCII letters only, so É and
  // é are different to the database, and the overwrite has to reach the row found through the
  // lower-cased key. Foo and FOO in one bundle both look new to the preview, but the second insert
  // breaks the unique constraint, and the rollback also takes back Zed and the rule.
  const std::vector<ImportCase> cases = {
      {"everything new", {}, {{"Foo", "a"}, {" Bar "}}, {{"w1", "r1", 1, false, 5}, {"w2", "r2", 3, true, 6}},
       "2/0 2/0/0 []", {}, "2/0 2/0/0", "Foo:a:::1 Bar::::1", "w1>r1:1:0:t w2>r2:3:1:t"},
      {"equal after trimming", foo_a, {{" Foo ", " a ", "d "}}, {}, "0/1 0/0/0 []", {}, "0/1 0/0/0", "Foo:a:d::1", ""},
      {"only the term's letter case differs", foo_a, {{"FOO", "a", "d"}}, {}, "0/1 0/0/0 []", {}, "0/1 0/0/0",
       "Foo:a:d::1", ""},
      {"the aliases' letter case differs", foo_a, {{"FOO", "A", "d"}}, {}, "0/1 0/0/0 [glossary:foo]",
       {{"glossary:foo", "bundle"}}, "1/0 0/0/0", "Foo:A:d::1", ""},
      {"a known wrong form is refused", [](LocalDb& t) { t.rule("wrong", "right", 1, false, 1); },
       {{"Wrong"}, {"ok", "WRONG"}}, {}, "0/2 0/0/0 []", {}, "0/2 0/0/0", "", "wrong>right:1:0:1"},
      {"equal rule strength is a conflict", tie, {}, {{"w", "y", 4, true, 10}}, "0/0 0/1/0 [rule:w]",
       {{"rule:w", " Use_Bundle "}}, "0/0 0/0/1", "", "w>y:4:1:t"},
      {"a stronger local rule stays", [](LocalDb& t) { t.rule("w", "x", 5, true, 10); }, {},
       {{"w", "y", 4, true, 10}}, "0/0 0/1/0 []", {}, "0/0 0/0/0", "", "w>x:5:1:10"},
      {"a stronger bundle rule waits for the user's choice", tie, {}, {{"w", "y", 5, true, 10}}, "0/0 0/1/0 [rule:w]",
       {}, "尚有 1 项冲突未选择处理方式，请先完成预览确认。", "", "w>x:4:1:10"},
      {"an inflated bundle rule kept out by the choice", tie, {}, {{"w", "EVIL", 2000000000, true, 99}},
       "0/0 0/1/0 [rule:w]", {{"rule:w", "skip"}}, "0/0 0/0/0", "", "w>x:4:1:10"},
      {"an inflated bundle rule taken by the choice", tie, {}, {{"w", "y", 9, true, 10}}, "0/0 0/1/0 [rule:w]",
       {{"rule:w", "bundle"}}, "0/0 0/0/1", "", "w>y:9:1:t"},
      {"the same pair leaves the local rule as it is", [](LocalDb& t) { t.rule("w", "x", 2, false, 10); }, {},
       {{"w", "x", 7, true, 5}}, "0/0 0/1/0 []", {}, "0/0 0/0/0", "", "w>x:2:0:10"},
      {"merge_aliases in capitals", [](LocalDb& t) { t.term("Foo", "A，b", false, "d"); },
       {{"foo", "a; c", "other"}}, {}, "0/1 0/0/0 [glossary:foo]", {{"glossary:foo", " MERGE_ALIASES "}},
       "1/0 0/0/0", "Foo:A，b，c:d::0", ""},
      {"merge_aliases for a rule", tie, {{"New"}}, {{"w", "y", 4, true, 10}}, "1/0 0/1/0 [rule:w]",
       {{"rule:w", "merge_aliases"}}, "未知的规则冲突选项：merge_aliases", "", "w>x:4:1:10"},
      {"an unknown term choice", foo_a, {{"Foo", "b"}}, {}, "0/1 0/0/0 [glossary:foo]", {{"glossary:foo", "Maybe"}},
       "未知的术语冲突选项：maybe", "Foo:a:d::1", ""},
      {"one of three conflicts unresolved",
       [](LocalDb& t) {
         // Three conflicts arise, and the choices settle foo and w. The made-up id "x" does not
         // stand in for the missing answer on bar, so one remains open. Nothing is written then,
         // not even the choices that were made or the term New.
         t.term("Foo", "a");
         t.term("Bar", "a");
         t.rule("w", "x", 4, true, 10);
       },
       {{"Foo", "b"}, {"Bar", "b"}, {"New"}}, {{"w", "y", 4, true, 10}},
       "1/2 0/1/0 [glossary:foo glossary:bar rule:w]", {{"glossary:foo", "skip"}, {"rule:w", "bundle"}, {"x", "y"}},
       "尚有 1 项冲突未选择处理方式，请先完成预览确认。", "Foo:a:::1 Bar:a:::1", "w>x:4:1:10"},
      {"skip for a new term keeps it out", {}, {{"New"}, {"Other"}}, {}, "2/0 0/0/0 []", {{"glossary:new", "skip"}},
       "1/1 0/0/0", "Other::::1", ""},
      {"a chosen bundle term that is new is inserted", {}, {{"New", "n"}}, {}, "1/0 0/0/0 []",
       {{"glossary:new", "bundle"}}, "1/0 0/0/0", "New:n:::1", ""},
      {"two new terms colliding under NOCASE roll everything back", {}, {{"Zed"}, {"Foo"}, {"FOO"}},
       {{"w", "x", 1, false, 1}}, "3/0 1/0/0 []", {}, "UNIQUE constraint failed: glossary_terms.term", "", ""},
      {"a key matched only by Unicode lower-casing is still overwritten",
       [](LocalDb& t) { t.term("É", "x"); }, {{"é", "y"}}, {}, "0/1 0/0/0 [glossary:é]",
       {{"glossary:é", "bundle"}}, "1/0 0/0/0", "É:y:::1", ""},
      {"embedded bundles skip every conflict and insert the new",
       [](LocalDb& t) {
         // Both local entries clash with the bundle and both conflicts are answered with skip, so
         // only Bar and the rule for v may be added while the local rows stay untouched.
         t.term("Foo", "a");
         t.rule("w", "x", 4, true, 10);
       },
       {{"Foo", "b"}, {"Bar"}}, {{"w", "y", 4, true, 10}, {"v", "u", 1, false, 1}}, "1/1 1/1/0 [glossary:foo rule:w]",
       {{"glossary:foo", "skip"}, {"rule:w", "skip"}}, "1/1 1/0/0", "Foo:a:::1 Bar::::1", "v>u:1:0:t w>x:4:1:10"},
  };
  for (const auto& c : cases) {
    // A new database for each case keeps rows from one case out of the next.
    LocalDb local;
    // Calling an empty std::function throws, so cases without local data have to be tested for
    // first.
    if (c.local) c.local(local);
    LexiconBundleDocument doc{kBundleKind, 1, 1, {"kerno-desktop", std::nullopt}, c.terms, c.rules};
    auto conn = local.db.conn();
    // The preview must leave the database as it is, because the apply below starts from the same
    // rows and has its counts compared.
    auto preview = importer::preview_lexicon_bundle_import(*conn, doc);
    ASSERT_TRUE(preview) << c.name << ": " << preview.error();
    EXPECT_EQ(render(*preview), c.preview) << c.name;
    std::vector<LexiconBundleConflictResolution> resolutions;
    for (const auto& choice : c.choices) resolutions.push_back({choice.id, choice.choice});
    // The apply is given the document and the choices but not the preview, so it has to find the
    // conflicts again for itself.
    auto applied = importer::apply_lexicon_bundle_import(*conn, doc, resolutions);
    const std::string got = applied ? fmt::format("{}/{} {}/{}/{}", applied->inserted_glossary,
                                                  applied->skipped_glossary, applied->inserted_rules,
                                                  applied->merged_rules, applied->replaced_rules)
                                    : applied.error();
    // A prefix is enough because a case may give only the beginning of an error text.
    EXPECT_TRUE(got.starts_with(c.applied)) << c.name << ": " << got;
    // The tables are compared after failures too, which is how a partly written import would show
    // up.
    EXPECT_EQ(local.terms(), c.terms_after) << c.name;
    EXPECT_EQ(local.rules(), c.rules_after) << c.name;
  }
}

TEST_F(LexiconBundleDb, ConflictRecordsCarryBothSides) {
  term("Foo", "a");
  rule("w", "x", 4, true, 10);
  // The padding around Foo, w and y must not reach the records or the ids: both sides are compared
  // and reported trimmed.
  LexiconBundleDocument doc{kBundleKind, 1, 1, {"kerno-desktop"}, {{" Foo ", "b"}}, {{" w ", "y ", 4, true, 10}}};
  auto conn = db.conn();
  auto preview = importer::preview_lexicon_bundle_import(*conn, doc);
  ASSERT_TRUE(preview);
  // Both kinds share one record shape, and the members that belong to the other kind are sent as
  // null instead of being left out.
  EXPECT_EQ(Json(preview->conflicts).dump(),
            R"([{"id":"glossary:foo","kind":"glossary","beforeText":null,"localAfterText":null,)"
            R"("bundleAfterText":null,"term":"Foo","localAliases":"a","bundleAliases":"b",)"
            R"("message":"术语「Foo」已存在，但别名/领域/备注或热词开关不一致。"},)"
            R"({"id":"rule:w","kind":"rule","beforeText":"w","localAfterText":"x","bundleAfterText":"y","term":null,)"
            R"("localAliases":null,"bundleAliases":null,)"
            R"("message":"纠错规则「w」本地为「x」，包内为「y」，命中次数相同，需选择保留哪一侧。"}])");
  // This document never went through the parser, so the importer has to check the version itself.
  doc.version = 3;
  auto refused = importer::preview_lexicon_bundle_import(*conn, doc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "不支持的 version（期望 1，实际 3）");
}

// A bundle's terms meet the glossary's own length limits: one past them is skipped as a
// guarded term is, in the preview and in the apply.
TEST_F(LexiconBundleDb, TermsPastTheGlossaryLimitsAreSkipped) {
  const std::string longest(200, 'a');
  // It ends up with 200 characters in 600 bytes, so a limit counted in bytes would wrongly refuse
  // it.
  std::string longest_cjk;  // the limit counts characters, not bytes
  for (int i = 0; i < 200; ++i) longest_cjk += "词";
  // Three entries sit exactly on a limit and pass: both 200-character terms and the 2000-character
  // aliases. Four are one character over: the two terms of 201 characters, the aliases of 2001 and
  // the note of 2001.
  LexiconBundleDocument doc{kBundleKind,
                            1,
                            1,
                            {"kerno-desktop"},
                            {{longest},
                             {longest_cjk},
                             {longest + "a"},
                             {longest_cjk + "词"},
                             {"aliases", std::string(2001, 'x')},
                             {"note", "", "", std::string(2001, 'x')},
                             {"fine", std::string(2000, 'x')}},
                            {}};
  auto conn = db.conn();
  auto preview = importer::preview_lexicon_bundle_import(*conn, doc);
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->insert_glossary, 3u);
  EXPECT_EQ(preview->skip_glossary, 4u);
  auto applied = importer::apply_lexicon_bundle_import(*conn, doc, {});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(applied->inserted_glossary, 3u);
  EXPECT_EQ(applied->skipped_glossary, 4u);
  // For text SQLite's length() counts characters, so the CJK term shows 200 here as well. The last
  // row is "fine" with its four letters and 2000 characters of aliases.
  EXPECT_EQ(testing::query_text(db.state().db_path,
                                "SELECT group_concat(length(term) || '/' || length(aliases), ' ') FROM "
                                "(SELECT * FROM glossary_terms ORDER BY id)"),
            "200/0 200/0 4/2000");
}

// A data root whose pool has one connection that gives up after 200 ms, so a command that
// kept its connection while the dialog is open makes the dialog's own checkout fail.
class LexiconBundleCommands : public ::testing::Test {
 protected:
  // A constructor cannot use gtest's ASSERT macros, so a pool that fails to build is reported by
  // throwing.
  LexiconBundleCommands() {
    auto pool = storage::Pool::build(db.state().db_path, [](storage::Connection&) -> std::expected<void, storage::SqliteError> { return {}; },
                                storage::PoolSettings{.size = 1, .checkout_wait = std::chrono::milliseconds(200)});
    if (!pool) throw std::runtime_error(pool.error());
    // The state points to the same database file as the fixture's own but replaces the pool, so
    // rows inserted through db are visible to the commands.
    state = DbState{db.state().app_data_root, db.state().db_path, *pool};
  }
  // The callbacks hold a pointer to this fixture, so they must be removed before it is destroyed.
  ~LexiconBundleCommands() override { platform::dialogs::set_provider({}); }

  // The dialogs answer `path` (none: cancelled) and note whether a connection was free meanwhile.
  void answer_dialogs(std::optional<fs::path> path) {
    platform::dialogs::set_provider(
        {.open = [this, path](const platform::dialogs::OpenDialogOptions& o) {
           shown_filters = o.filters;
           // The checkout is tried from inside the dialog, and the connection goes back at the end
           // of the statement. If the command still held the pool's only one, this would give up
           // after 200 ms and record false.
           pool_free_while_open = state.pool->get().has_value();
           // The open dialog answers with a list, so cancelling is an empty list, whereas the save
           // dialog below returns the optional path itself.
           return path ? std::vector<fs::path>{*path} : std::vector<fs::path>{};
         },
         .save = [this, path](const platform::dialogs::SaveDialogOptions& o) {
           shown_filters = o.filters;
           default_name = o.default_name.value_or("");
           pool_free_while_open = state.pool->get().has_value();
           return path;
         }});
  }

  // It is declared before state and is therefore built first and destroyed last; the constructor
  // body needs its path for the second pool.
  DbFixture db;
  DbState state;
  base::AppHandle app{base::AppConfig{.worker_threads = 1, .blocking_threads = 1}};
  TempDir dir;
  std::vector<platform::dialogs::FileFilter> shown_filters;
  std::string default_name;
  bool pool_free_while_open = false;
};

// The steps build on one another: a cancelled dialog, a real export, a second export onto the file
// just used, and a folder that does not exist.
TEST_F(LexiconBundleCommands, ExportWritesANewFileAndNeverReplacesOne) {
  db.sql("INSERT INTO glossary_terms (term, aliases, created_at_ms) VALUES ('Foo', 'f', 1)");
  answer_dialogs(std::nullopt);
  // Cancelling is a success without a path, not an error, so the outer result is checked before
  // the inner one.
  auto cancelled = lexicon_bundle_cmd::lexicon_bundle_export(app, state, true, std::nullopt);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_FALSE(*cancelled);
  EXPECT_TRUE(pool_free_while_open);
  EXPECT_EQ(default_name, "kerno-lexicon-bundle.json");
  ASSERT_EQ(shown_filters.size(), 1u);
  EXPECT_EQ(shown_filters[0].name, "JSON");
  EXPECT_EQ(shown_filters[0].extensions, std::vector<std::string>{"json"});

  const fs::path target = dir.path() / "bundle.json";
  answer_dialogs(target);
  auto written = lexicon_bundle_cmd::lexicon_bundle_export(app, state, false, std::string("标签"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, target.string());
  auto back = parse_lexicon_bundle_json(testing::read_file(target));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->glossary_terms, (std::vector<Term>{{"Foo", "f"}}));
  EXPECT_EQ(back->exported_by.optional_label, "标签");
  // Serializing the parsed document gives the file's exact content, so the command adds nothing to
  // it, not even a final line feed.
  EXPECT_EQ(serialize_lexicon_bundle(*back).value(), testing::read_file(target));

  // The file gets other content first, so an export that replaced it would be noticed. Picking an
  // existing file in the dialog does not count as leave to overwrite it.
  testing::write_file(target, "keep me");
  auto exists = lexicon_bundle_cmd::lexicon_bundle_export(app, state, true, std::nullopt);
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error(), "目标文件已存在，请另选文件名或先删除该文件。");
  EXPECT_EQ(testing::read_file(target), "keep me");

  // The missing parent folder is not created; the system's own reason is passed on behind the
  // command's prefix.
  answer_dialogs(dir.path() / "no-such-folder" / "b.json");
  auto unwritable = lexicon_bundle_cmd::lexicon_bundle_export(app, state, true, std::nullopt);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "写入词表包失败: No such file or directory");
}

TEST_F(LexiconBundleCommands, ImportPreviewReadsTheChosenFileAndApplyUsesItsText) {
  db.sql("INSERT INTO glossary_terms (term, aliases, created_at_ms) VALUES ('Foo', 'f', 1)");
  // Foo differs from the stored row in its aliases (g against f) and so becomes a conflict, while
  // Bar and the rule are new.
  LexiconBundleDocument doc{kBundleKind, 1, 1, {"kerno-desktop"}, {{"Foo", "g"}, {"Bar"}}, {{"w", "r", 1, false, 1}}};
  const fs::path file = dir.path() / "in.json";
  testing::write_file(file, serialize_lexicon_bundle(doc).value());

  answer_dialogs(std::nullopt);
  auto cancelled = lexicon_bundle_cmd::lexicon_bundle_import_preview(app, state);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_FALSE(*cancelled);

  answer_dialogs(file);
  auto previewed = lexicon_bundle_cmd::lexicon_bundle_import_preview(app, state);
  ASSERT_TRUE(previewed) << previewed.error();
  ASSERT_TRUE(*previewed);
  EXPECT_TRUE(pool_free_while_open);
  EXPECT_EQ(shown_filters.at(0).extensions, std::vector<std::string>{"json"});
  const Json reply = **previewed;
  // The reply carries the file's text unchanged, and the apply command takes that text instead of
  // a path. The user therefore applies what was previewed, even if the file has changed since.
  EXPECT_EQ(reply["bundleJson"], testing::read_file(file));
  EXPECT_EQ(reply["preview"]["insertGlossary"], 1);
  EXPECT_EQ(reply["preview"]["conflicts"][0]["id"], "glossary:foo");

  // Without an answer for Foo nothing may be written. The next call proves it, as it still finds
  // Bar and the rule to insert.
  auto unresolved = lexicon_bundle_cmd::lexicon_bundle_import_apply(state, reply["bundleJson"].get<std::string>(), {});
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error(), "尚有 1 项冲突未选择处理方式，请先完成预览确认。");
  auto applied = lexicon_bundle_cmd::lexicon_bundle_import_apply(state, reply["bundleJson"].get<std::string>(),
                                                                 {{"glossary:foo", "skip"}});
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(Json(*applied).dump(),
            R"({"insertedGlossary":1,"skippedGlossary":1,"insertedRules":1,"mergedRules":0,"replacedRules":0})");
  // The apply parses the text anew, so the check for forbidden keys also holds for text that did
  // not come from a preview.
  auto bad = lexicon_bundle_cmd::lexicon_bundle_import_apply(state, R"({"segments":[]})", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "词表包禁止包含字段「segments」（不得含语段或密钥）。");

  // The bad byte sits inside a JSON string, and the message is about UTF-8, so the encoding is
  // checked before the text is parsed.
  testing::write_file(file, "{\"kind\":\"\xFF\"}");
  auto not_utf8 = lexicon_bundle_cmd::lexicon_bundle_import_preview(app, state);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error(), "读取词表包失败: 文件内容不是有效的 UTF-8 文本");
  fs::remove(file);
  auto missing = lexicon_bundle_cmd::lexicon_bundle_import_preview(app, state);
  ASSERT_FALSE(missing);
  // Only the prefix is compared, as the rest gives the reason why the file could not be read.
  EXPECT_TRUE(missing.error().starts_with("读取词表包失败: ")) << missing.error();
}

TEST(LexiconBundleWire, TheCommandsAnswerThroughTheDispatcher) {
  // All calls below share this folder, so a bundle applied by one call is in the glossary for the
  // next.
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env = {{"KERNO_SKIP_BUNDLED_ASR", "1"}};
  // Without a window every dialog answers as cancelled.
  for (const char* command : {"glossary_import_from_file", "lexicon_bundle_import_preview"}) {
    auto r = testing::invoke(home.path(), command, std::nullopt, env);
    EXPECT_EQ(r.exit_code, 0) << command << r.out << r.err;
    // A cancelled dialog travels as JSON null with exit code 0, so the caller can tell it from an
    // error.
    EXPECT_EQ(Json::parse(r.out), Json(nullptr)) << command;
  }
  auto exported = testing::invoke(home.path(), "lexicon_bundle_export", R"({"stableOnly":true,"optionalLabel":null})", env);
  EXPECT_EQ(Json::parse(exported.out), Json(nullptr)) << exported.err;
  // Nothing has been imported up to here, so the count of terms is still zero.
  auto preview = testing::invoke(home.path(), "lexicon_bundle_export_preview", R"({"stableOnly":false})", env);
  EXPECT_EQ(Json::parse(preview.out)["glossaryCount"], 0) << preview.out << preview.err;
  // correction_rules is left out on purpose and has to be read as an empty list.
  const std::string bundle = R"({"kind":"kerno_lexicon_bundle","version":1,"exported_at_ms":1,"exported_by":{"app":"a"},"glossary_terms":[{"term":"Foo"}]})";
  // The bundle goes in as a string inside the argument object, so its quotes are escaped by dump()
  // and it is parsed a second time by the command.
  auto applied = testing::invoke(home.path(), "lexicon_bundle_import_apply",
                                 Json{{"bundleJson", bundle}, {"resolutions", Json::array()}}.dump(), env);
  EXPECT_EQ(Json::parse(applied.out)["insertedGlossary"], 1) << applied.out << applied.err;
  // The same bundle was accepted a moment ago, so the failure comes from the resolution, which has
  // an id but no choice.
  auto bad_choice = testing::invoke(home.path(), "lexicon_bundle_import_apply",
                                    Json{{"bundleJson", bundle}, {"resolutions", Json::array({Json{{"id", "x"}}})}}.dump(), env);
  EXPECT_EQ(bad_choice.exit_code, 1) << bad_choice.out;
}

}  // namespace
}  // namespace kerno::glossary::lexicon_bundle
