/*
 * Exercises the life of a quality report: reading it from disk, writing it back in one normal
 * form, importing it through a file dialog, and promoting the last report to baseline. Another
 * test exports the correction memory as JSON Lines. Reports reach the commands as files in
 * temporary folders. A scripted dialog supplies the path a user would pick, and must exist before
 * the command that opens the dialog is called. Error texts are compared because callers get them
 * as they are.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "maintenance/quality/report_cmd.hpp"
#include "maintenance/quality/report.hpp"
#include "platform/dialogs.hpp"
#include "support/db_fixture.hpp"
#include "support/scripted_dialogs.hpp"

namespace fs = std::filesystem;
namespace qe = kerno::maintenance::quality;
namespace dialogs = kerno::platform::dialogs;
using kerno::Json;
using kerno::testing::DbFixture;
using kerno::testing::read_file;
using kerno::testing::ScriptedDialogs;
using kerno::testing::TempDir;
using kerno::testing::write_file;

namespace {

// Mixes what a reader must tolerate: snake_case keys, an unknown `extra` member, and a second item
// that has nothing but its id. It is read directly, written back and imported by the tests below.
const char* kSnakeReport = R"({"schema_version":"1","manifest":"m","asr_base":"http://127.0.0.1:8741","finished_at_ms":5,
  "extra":{"ignored":true},"items":[{"id":"a","cer_chars":0.25,"term_hit_rate":1,"error":""},{"id":"b"}]})";

}  // namespace

// The accepted schema version is the exact string "1". The number 1 fails as a type error, while
// "2" and " 1" parse but fail the version check, so the value is not trimmed.
TEST(QualityReports, ReadingChecksTheDocument) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected_error;  // empty: reads
  };
  const Case cases[] = {
      {"snake_case keys", kSnakeReport, ""},
      {"schemaVersion as a number", R"({"schemaVersion":1,"manifest":"m","asrBase":"b","items":[{"id":"a"}]})",
       "评测报告 JSON 无效: invalid type: integer `1`, expected a string"},
      {"schemaVersion 2", R"({"schemaVersion":"2","manifest":"m","asrBase":"b","items":[{"id":"a"}]})",
       "不支持的 schema_version: 2（期望 1）"},
      {"schemaVersion with blanks", R"({"schemaVersion":" 1","manifest":"m","asrBase":"b","items":[{"id":"a"}]})",
       "不支持的 schema_version:  1（期望 1）"},
      {"empty items", R"({"schemaVersion":"1","manifest":"m","asrBase":"b","items":[]})", "评测报告 items 为空"},
      {"no items", R"({"schemaVersion":"1","manifest":"m","asrBase":"b"})", "评测报告 JSON 无效: missing field `items`"},
      {"a key in both forms", R"({"schemaVersion":"1","schema_version":"1","manifest":"m","asrBase":"b","items":[{"id":"a"}]})",
       "评测报告 JSON 无效: duplicate field `schemaVersion`"},
      {"trailing text", R"({"schemaVersion":"1","manifest":"m","asrBase":"b","items":[{"id":"a"}]} x)", "评测报告 JSON 无效: "},
      {"an item nested 100,000 deep",
       R"({"schemaVersion":"1","manifest":"m","asrBase":"b","items":[{"id":"a","extra":)" + std::string(100000, '[') +
           std::string(100000, ']') + "}]}",
       "评测报告 JSON 无效: JSON nesting deeper than 128 levels"},
  };
  // Each case gets its own folder and goes through a real file, so decoding the file is tested
  // along with parsing it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.path() / "r.json", c.text);
    auto report = qe::read_report_file(dir.path() / "r.json");
    if (c.expected_error.empty()) {
      ASSERT_TRUE(report) << report.error();
    } else {
      ASSERT_FALSE(report);
      // Only the start of the text must match, since the parser may add details of its own. The
      // trailing-text case, for instance, gives no more than the common prefix.
      EXPECT_EQ(report.error().rfind(c.expected_error, 0), 0u) << report.error();
    }
  }
  TempDir dir;
  // These two bytes are not valid UTF-8. The failure must carry the reading prefix and not the one
  // for invalid JSON.
  write_file(dir.path() / "latin1.json", "\xff\xfe");
  EXPECT_EQ(qe::read_report_file(dir.path() / "latin1.json").error().rfind("读取评测报告失败: ", 0), 0u);
}

TEST(QualityReports, WritingIsPrettyCamelCaseWithEveryKey) {
  TempDir dir;
  write_file(dir.path() / "in.json", kSnakeReport);
  auto report = qe::read_report_file(dir.path() / "in.json");
  ASSERT_TRUE(report);
  // Neither `deep` nor `er` exists yet, so the writer has to create the parent folders itself.
  const fs::path out = dir.path() / "deep" / "er" / "out.json";
  ASSERT_TRUE(qe::write_report_file(out, *report));
  const std::string text = read_file(out);
  // Pins the key order and the two-space indent, which comparing parsed JSON would not notice.
  EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": \"1\",\n  \"manifest\": \"m\",\n  \"asrBase\"", 0), 0u) << text;
  EXPECT_NE(text.back(), '\n');
  Json written = Json::parse(text);
  EXPECT_EQ(written["finishedAtMs"], 5);
  // The input has no exit code. A missing value is written as null, while an unknown key such as
  // `extra` is dropped.
  EXPECT_TRUE(written["exitCode"].is_null());
  EXPECT_FALSE(written.contains("extra"));
  // Item b came in with only an id and must leave with its other seven keys present as null.
  EXPECT_EQ(written["items"][1], Json::parse(R"({"id":"b","category":null,"cerChars":null,"termHitRate":null,
    "lowConfidenceRatio":null,"engine":null,"error":null,"skipped":null})"));
  // 0.25 has an exact binary form, so plain equality holds after the round trip.
  EXPECT_EQ(written["items"][0]["cerChars"], 0.25);
}

TEST(QualityReports, CommandsShowImportAndPromoteReports) {
  DbFixture db;
  const auto& state = db.state();
  // Having no report yet is an ordinary answer of null and not an error; only the promotion below
  // refuses.
  EXPECT_EQ(qe::quality_get_last_report(state), Json(nullptr));
  EXPECT_EQ(qe::quality_get_baseline_report(state), Json(nullptr));
  EXPECT_TRUE(qe::quality_last_report_path_cmd(state).ends_with("quality/last_eval_report.json"));
  EXPECT_EQ(qe::quality_set_baseline_from_last(state).error(), "尚无最近一次评测报告，请先运行评测。");
  // Neither the queries nor the refused promotion may create the folder as a side effect.
  EXPECT_FALSE(fs::exists(db.root() / "quality"));

  TempDir dir;
  write_file(dir.path() / "picked.json", kSnakeReport);
  {
    // The inner block ends this scripted answer before the later one is made.
    ScriptedDialogs answer(dir.path() / "picked.json");
    auto imported = qe::quality_import_report_file(state);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ((*imported)["asrBase"], "http://127.0.0.1:8741");
    EXPECT_TRUE((*imported)["exitCode"].is_null());
  }
  // The import stores the normalised report and not the picked bytes, so the snake_case spelling
  // is gone from the stored file.
  const std::string stored = read_file(qe::last_report_path(db.root()));
  EXPECT_EQ(stored.find("schema_version"), std::string::npos);
  EXPECT_EQ(qe::quality_get_last_report(state)->at("manifest"), "m");

  ASSERT_TRUE(qe::quality_set_baseline_from_last(state));
  // Comparing raw text proves the baseline is the same bytes as the last report, not a second
  // rendering of it.
  EXPECT_EQ(read_file(qe::baseline_report_path(db.root())), stored);
  // The promotion copies without checking; reading the copy checks it.
  write_file(qe::last_report_path(db.root()), "not json");
  ASSERT_TRUE(qe::quality_set_baseline_from_last(state));
  EXPECT_EQ(qe::quality_get_baseline_report(state).error().rfind("评测报告 JSON 无效: ", 0), 0u);

  // No path stands for a cancelled dialog, which the command answers with null and not with an
  // error.
  ScriptedDialogs cancel(std::nullopt);
  EXPECT_EQ(qe::quality_import_report_file(state), Json(nullptr));
}

TEST(QualityReports, CorrectionMemoryExportsAsJsonLines) {
  DbFixture db;
  // Four rows, of which two may be exported: the pair with equal texts and the pair with a blank
  // side are left out, even though the equal pair has 9 hits and is an accepted rule.
  db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, updated_at_ms) "
         "VALUES ('识别', '试别', 1, 0, 1, 100), ('ab', 'cd', 5, 0, 1, 300), ('same', 'same', 9, 1, 1, 400), (' ', 'x', 1, 0, 1, 500)");
  TempDir dir;
  const fs::path redacted = dir.path() / "redacted.jsonl";
  {
    ScriptedDialogs answer(redacted);
    auto written = qe::quality_export_correction_memory_jsonl(db.state(), true);
    ASSERT_TRUE(written) << written.error();
    // The first dereference takes the value out of the result, the second takes the path out of
    // the optional.
    EXPECT_EQ(**written, redacted.string());
  }
  // The row with 5 hits comes first and counts as stable without being an accepted rule; the row
  // with 1 hit does not. The length is in characters: 识别 is six bytes in UTF-8 but gives [len:2].
  EXPECT_EQ(read_file(redacted),
            "{\"accepted_as_rule\":false,\"hit_count\":5,\"is_stable\":true,\"redacted\":true,\"right\":\"[len:2]\","
            "\"updated_at_ms\":300,\"wrong\":\"[len:2]\"}\n"
            "{\"accepted_as_rule\":false,\"hit_count\":1,\"is_stable\":false,\"redacted\":true,\"right\":\"[len:2]\","
            "\"updated_at_ms\":100,\"wrong\":\"[len:2]\"}\n");
  const fs::path plain = dir.path() / "plain.jsonl";
  {
    ScriptedDialogs answer(plain);
    ASSERT_TRUE(qe::quality_export_correction_memory_jsonl(db.state(), false));
  }
  EXPECT_NE(read_file(plain).find("\"right\":\"试别\",\"updated_at_ms\":100,\"wrong\":\"识别\""), std::string::npos);

  // The path now names the file exported just above, so the command must refuse and not overwrite
  // it.
  ScriptedDialogs again(plain);
  EXPECT_EQ(qe::quality_export_correction_memory_jsonl(db.state(), false).error(), "目标文件已存在，请另选文件名。");

  // With no rows the export still succeeds and leaves an empty file.
  DbFixture empty;
  const fs::path nothing = dir.path() / "empty.jsonl";
  ScriptedDialogs answer(nothing);
  ASSERT_TRUE(qe::quality_export_correction_memory_jsonl(empty.state(), true));
  EXPECT_EQ(read_file(nothing), "");
}
