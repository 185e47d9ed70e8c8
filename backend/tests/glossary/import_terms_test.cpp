// Glossary import: text tables and plain lists, workbooks of every accepted format (made by
// the fixture script), the bounded reading of hostile workbooks, the command's dialog, and
// other commands answering while an import is under way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "base/handle.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "glossary/bulk_parse.hpp"
#include "glossary/glossary_cmd.hpp"
#include "glossary/import_terms.hpp"
#include "glossary/insert.hpp"
#include "glossary/structured_import.hpp"
#include "kerno_test_paths.hpp"
#include "platform/dialogs.hpp"
#include "support/db_fixture.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/test_support.hpp"

namespace kerno::glossary::import_terms {
namespace {

namespace fs = std::filesystem;
using insert::GlossaryInsertRow;
using testing::DbFixture;
using testing::TempDir;

// term|aliases|domain|note|hot-word, rows joined by "; ".
std::string render(const std::vector<GlossaryInsertRow>& rows) {
  // An empty row list renders as an empty string, so a case can tell it from an error, which
  // read_rows marks with a prefix.
  std::string out;
  for (const auto& r : rows)
    out += (out.empty() ? "" : "; ") + r.term + "|" + r.aliases + "|" + r.domain + "|" + r.note + "|" +
           (r.hotword_enabled ? "1" : "0");
  return out;
}

// Folding the error into the returned string lets one comparison per case cover both outcomes.
std::string read_rows(const fs::path& path) {
  auto rows = rows_from_glossary_file(path);
  return rows ? render(*rows) : "ERROR " + rows.error();
}

// A recognised header switches to column mode, where repeated terms stay; otherwise the text is a
// plain list and repeats go. In the t.tsv case with "note, x" the comma makes the header line
// split as CSV, its first cell is then "term<tab>note", which names no column, and the whole file
// falls back to a list cut at tabs and line ends.
TEST(GlossaryTextImport, TablesAndPlainListsReadAsTheirHeaderSays) {
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    std::string rows;
  } cases[] = {
      {"quoted aliases keep their commas", "t.csv",
       "term,aliases,hotword_enabled\nFoo,\"a, b, \"\"c\"\"\",否\n Bar ,x,yes\n",
       "Foo|a, b, \"c\"|||0; Bar|x|||1"},
      {"an upper-case, padded header names the column", "t.CSV", " TERM , note \nFoo, n1\n", "Foo|||n1|1"},
      {"without a header the lines are a plain list", "t.txt", "A\na\nB\n", "A||||1; B||||1"},
      {"one line splits at list separators", "t.txt", "A、B；C", "A||||1; B||||1; C||||1"},
      {"commas split only a single line", "t.txt", "A, B\nC", "A, B||||1; C||||1"},
      {"a tab header with a comma is read as CSV", "t.tsv", "term\tnote, x\nFoo\tbar\n",
       "term||||1; note, x||||1; Foo||||1; bar||||1"},
      {"a tab header splits every row at tabs", "t.tsv", "term\taliases\nFoo\ta,b\n", "Foo|a,b|||1"},
      {"a BOM before the header makes a plain list", "t.csv", "\xEF\xBB\xBFterm,aliases\nFoo,x\n",
       "term,aliases||||1; Foo,x||||1"},
      {"quotes around a cell go, a lone quote stays", "t.txt", "\"\n\" \"\n'Bar'\n", "\"||||1; Bar||||1"},
      {"CRLF, blank lines, blank terms and short rows", "t.csv", "\r\nterm,hotword_enabled\r\n\r\nFoo,no\r\n,x\r\nBar",
       "Foo||||0; Bar||||1"},
      {"rows are not de-duplicated in column mode", "t.csv", "term\nFoo\nfoo\n", "Foo||||1; foo||||1"},
      {"an unknown extension is refused", "t.xlsb", "x",
       "ERROR 不支持的文件类型 .xlsb，请使用 .xlsx、.xls、.csv 或 .tsv"},
      {"so is a missing one", "list", "x", "ERROR 不支持的文件类型 .，请使用 .xlsx、.xls、.csv 或 .tsv"},
      {"bytes that are not UTF-8", "t.txt", "ok\n\xFF\xFE", "ERROR 无法读取文件：文件内容不是有效的 UTF-8 文本"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const fs::path path = dir.path() / c.file;
    testing::write_file(path, c.content);
    EXPECT_EQ(read_rows(path), c.rows) << c.name;
    // File names such as t.csv recur in the table, so each case clears its file before the next
    // one is written.
    fs::remove(path);
  }
  // Only the prefix is compared, because the rest of the message describes the failure to open the
  // file.
  EXPECT_TRUE(read_rows(dir.path() / "missing.csv").starts_with("ERROR 无法读取文件：")) << "a missing file";
}

TEST(GlossaryTextImport, CellHelpers) {
  using structured_import::split_csv_line;
  // An empty line is one empty cell and not zero cells, and a trailing comma opens a last empty
  // cell.
  EXPECT_EQ(split_csv_line(""), std::vector<std::string>{""});
  EXPECT_EQ(split_csv_line("a,"), (std::vector<std::string>{"a", ""}));
  // A quote in the middle of a cell also switches quoting on and off: in the first cell the comma
  // between the two quotes is kept, the quotes go and the outer blanks stay. Inside quotes a
  // doubled quote stands for one, so the second cell is e followed by a quote.
  EXPECT_EQ(split_csv_line(" a\"b,c\"d ,\"e\"\"\""), (std::vector<std::string>{" ab,cd ", "e\""}));

  // The off words are compared after trimming and without regard to case.
  for (const char* off : {"0", " N ", "no", "OFF", "False", "否", "移出"})
    EXPECT_FALSE(insert::parse_hotword_enabled_cell(off)) << off;
  // Whatever is not a known off word means on, an empty cell and an unknown word included, so a
  // row without this column keeps its hot-word setting on.
  for (const char* on : {"", "1", "yes", "是", "纳入", "maybe"})
    EXPECT_TRUE(insert::parse_hotword_enabled_cell(on)) << on;

  // Pasted text follows the same plain-list rules: a grid yields every cell, first form kept.
  EXPECT_EQ(bulk_parse::parse_glossary_bulk_text("\xEF\xBB\xBF\xEF\xBB\xBF" "Foo\tbar\r\nFOO\xC2\xA0\tbaz"),
            (std::vector<std::string>{"Foo", "bar", "baz"}));
  EXPECT_EQ(bulk_parse::parse_glossary_bulk_text("  \n "), std::vector<std::string>{});
  // Duplicates are found by Unicode lower-casing, as Ü against ü shows, and the first spelling is
  // the one returned.
  EXPECT_EQ(bulk_parse::parse_glossary_bulk_text("Ünïcode,ünïcode"), std::vector<std::string>{"Ünïcode"});

  using kerno::utils::spreadsheet::Cell;
  struct NumberCase {
    // The initialisers are positional: the kind, then the integer, the floating value, the boolean
    // and the text. Values ahead of the one that matters are filled with zeros.
    Cell cell;
    const char* text;
  } numbers[] = {{{Cell::Kind::floating, 0, 42.0}, "42"},
                 {{Cell::Kind::floating, 0, 0.5}, "0.5"},
                 {{Cell::Kind::floating, 0, 1e20}, "100000000000000000000"},
                 {{Cell::Kind::floating, 0, -1.25e-7}, "-0.000000125"},
                 {{Cell::Kind::floating, 0, 0.1 + 0.2}, "0.30000000000000004"},
                 {{Cell::Kind::integer, -7}, "-7"},
                 {{Cell::Kind::boolean, 0, 0, false}, "false"},
                 {{Cell::Kind::date_time, 0, 45000}, ""},
                 {{Cell::Kind::error}, ""},
                 {{Cell::Kind::text, 0, 0, false, " x "}, "x"}};
  // Numbers come out in plain decimal with just enough digits to read back the same value, never
  // with an exponent. A whole floating value loses its fraction, so 42.0 in a term column reads as
  // "42". Dates and error cells give an empty string.
  for (const auto& n : numbers) EXPECT_EQ(cell_to_string(&n.cell), n.text);
  // A null pointer stands for a cell that is not there and reads like an empty one.
  EXPECT_EQ(cell_to_string(nullptr), "");
}

// The workbooks are generated once for the whole suite and shared by its tests. A test that needs
// to write or copy a file uses a TempDir of its own, so the shared folder stays as the script left
// it.
class GlossaryWorkbookImport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Held by a raw pointer because the folder has to outlive the single fixture objects, which
    // gtest makes anew for each test; TearDownTestSuite frees it.
    dir_ = new TempDir;
    auto made = testing::run_process(
        {"/usr/bin/python3", std::string(KERNO_TEST_FIXTURES) + "/glossary/make_workbooks.py", dir_->path().string()});
    // The script's error output is attached, since every test of the suite depends on these files.
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static fs::path workbook(const char* name) { return dir_->path() / name; }
  static TempDir* dir_;
};
TempDir* GlossaryWorkbookImport::dir_ = nullptr;

// The term column holds the number 1.0, which becomes the term "1", while 0.5 lands in the domain
// column. The date in the term column reads as an empty string, so that row is dropped like any
// other with a blank term.
TEST_F(GlossaryWorkbookImport, EveryFormatFindsTheHeaderInALaterRowAndReadsOnlyTheFirstSheet) {
  // Row by row: 1.0 in the term column, a date term (skipped), a padded text with aliases
  // and 否, a boolean, and a text with 移出. Dates and times elsewhere read as "".
  const std::string common = "1||0.5||1; Alpha|a1, \"a2\"|||0; ";
  struct Case {
    const char* file;
    std::string rows;
  } cases[] = {
      {"header-later.xlsx", common + "true||||1; Beta||||0"},
      {"header-later.xlsm", common + "true||||1; Beta||||0"},
      {"header-later.ods", common + "true||||1; Beta||||0"},
      // libfreexl hands booleans over as the integers 1 and 0.
      {"header-later.xls", common + "1||||1; Beta||||0"},
      {"plain.xlsx", "Alpha||||1; Beta||||1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_rows(workbook(c.file)), c.rows) << c.file;

  TempDir dir;  // the extension's letter case does not matter
  fs::copy_file(workbook("header-later.xlsx"), dir.path() / "BOOK.XLSX");
  EXPECT_EQ(read_rows(dir.path() / "BOOK.XLSX"), common + "true||||1; Beta||||0");
}

// Each workbook trips a different limit, and the exact message tells which one: the declared size
// of a part, inflating past the declared size, the number of cells, and the total of cell text.
// The byte limit of 67108864 is 64 MiB.
TEST_F(GlossaryWorkbookImport, HostileWorkbooksAreRefusedWithoutBeingInflated) {
  struct Case {
    const char* file;
    std::string error;
  } cases[] = {
      {"bomb-declared.xlsx",
       "无法读取工作表「词表」：xl/worksheets/first.xml 解压后超过大小上限（67108864 字节）"},
      {"bomb-lying.xlsx", "无法读取工作表「词表」：xl/worksheets/first.xml 解压后超过其声明的大小"},
      {"huge-repeat.ods", "无法读取工作表「词表」：单元格数量超过上限（1000000 个）"},
      {"shared-text-bomb.xlsx", "无法读取工作表「词表」：单元格文本总量超过上限（67108864 字节）"},
  };
  for (const auto& c : cases) {
    // The time is printed for the reader of the log and not checked, so a slow machine cannot fail
    // the test.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_rows(workbook(c.file)), "ERROR " + c.error) << c.file;
    std::cout << c.file << " refused after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
  }
  // A cap below the sheet's cells refuses an ordinary workbook the same way.
  auto capped = rows_from_glossary_file(workbook("header-later.ods"), {.max_cells = 5});
  // This has to stop the test, because the next line reads the error, which only a failed result
  // holds.
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "无法读取工作表「词表」：单元格数量超过上限（5 个）");

  TempDir dir;
  // These files carry accepted extensions, so they get past the extension check and fail on
  // opening. Only the prefix is compared, as the rest varies with the format's reader.
  for (const char* name : {"broken.xlsx", "broken.ods", "broken.xls"}) {
    testing::write_file(dir.path() / name, "not a workbook");
    EXPECT_TRUE(read_rows(dir.path() / name).starts_with("ERROR 无法打开表格文件：")) << name;
  }
}

// A walk that called itself once per level could run out of stack at this depth, so the reader
// must not tie its stack use to the nesting of the document.
TEST_F(GlossaryWorkbookImport, DeepNestingIsWalkedAndTextFilesShareTheSizeCap) {
  // 400,000 nested row groups around the rows, the term inside 400,000 nested spans.
  EXPECT_EQ(read_rows(workbook("deep-nesting.ods")), "Deep||||1");

  TempDir dir;
  // The content is 21 bytes: 12 and a line feed for the header, 7 and a line feed for the row. A
  // cap of 16 refuses it and a cap of exactly 21 lets it in, so the limit is inclusive.
  testing::write_file(dir.path() / "terms.csv", "term,aliases\nAlpha,a\n");
  auto capped = rows_from_glossary_file(dir.path() / "terms.csv", {.max_part_bytes = 16});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error(), "无法读取文件：文件超过大小上限（16 字节）");
  EXPECT_TRUE(rows_from_glossary_file(dir.path() / "terms.csv", {.max_part_bytes = 21}));
}

TEST_F(GlossaryWorkbookImport, TheCommandAsksForAFileAndCountsWhatItInserted) {
  DbFixture db;
  {
    // The empty answer plays a cancelled dialog. The command then succeeds with no value inside,
    // which is why the outer and the inner result are checked separately.
    kerno::testing::ScriptedDialogs dialog(std::nullopt);
    auto cancelled = glossary_cmd::glossary_import_from_file(db.state());
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_FALSE(*cancelled);
    ASSERT_EQ(dialog.filters().size(), 1u);
    EXPECT_EQ(dialog.filters()[0].name, "表格");
    EXPECT_EQ(dialog.filters()[0].extensions,
              (std::vector<std::string>{"xlsx", "xls", "xlsm", "csv", "tsv", "txt", "ods"}));
  }
  // These two rows decide the counts below: the workbook's Beta matches the wrong form 'beta', and
  // its Alpha matches the stored 'alpha'. Of the four parsed terms that leaves "1" and "true" to
  // be added.
  db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
         "updated_at_ms) VALUES ('beta', 'Beta2', 3, 1, 1, 1)");
  db.sql("INSERT INTO glossary_terms (term, created_at_ms) VALUES ('alpha', 1)");
  {
    kerno::testing::ScriptedDialogs dialog(workbook("header-later.ods"));
    auto imported = glossary_cmd::glossary_import_from_file(db.state());
    ASSERT_TRUE(imported) << imported.error();
    ASSERT_TRUE(*imported);
    const Json j = **imported;
    EXPECT_EQ(j.dump(), R"({"parsed":4,"added":2,"skippedDup":1,"skippedWrongForm":1})");
  }
  // The stored alpha keeps its hot-word flag of 1 although the workbook's Alpha row says 否: a
  // duplicate is skipped and does not update the row.
  EXPECT_EQ(testing::query_text(db.state().db_path,
                                "SELECT group_concat(term || ':' || domain || ':' || hotword_enabled, ' ') FROM "
                                "(SELECT * FROM glossary_terms ORDER BY id)"),
            "alpha::1 1:0.5:1 true::1");

  TempDir dir;
  // The only data row has a blank term, so nothing is parsed, and the command answers with an
  // error instead of a report of zeros.
  testing::write_file(dir.path() / "empty.csv", "term,aliases\n,x\n");
  kerno::testing::ScriptedDialogs dialog(dir.path() / "empty.csv");
  auto empty = glossary_cmd::glossary_import_from_file(db.state());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), kNoTerms);
}

// A command through the real dispatcher; its answer (resolved or rejected) arrives later.
std::future<Json> dispatch_command(bridge::Dispatcher& dispatcher, const std::string& command) {
  // A promise cannot be copied, so both callbacks share it through the pointer, which also keeps
  // it alive after this function returns. It can be set only once: a command that both resolved
  // and rejected would make the second call throw.
  auto promise = std::make_shared<std::promise<Json>>();
  auto answer = promise->get_future();
  auto responder = std::make_shared<bridge::Responder>([promise](const Json& v) { promise->set_value(v); },
                                                         [promise](const Json& v) { promise->set_value(v); });
  EXPECT_TRUE(dispatcher.dispatch(bridge::Invocation{command, Json::object(), "main", responder})) << command;
  return answer;
}

TEST(GlossaryImportCommand, OtherCommandsAnswerWhileAFileImportIsUnderWay) {
  DbFixture db;
  db.sql("INSERT INTO glossary_terms (term, created_at_ms) VALUES ('Stored', 1)");
  // With two threads of each kind, one is left over for glossary_list while the import occupies
  // another.
  base::AppHandle app{base::AppConfig{.worker_threads = 2, .blocking_threads = 2}};
  app.manage(std::make_shared<DbState>(db.state()));
  bridge::Dispatcher dispatcher(app, bridge::command_table());

  // The import stays inside its file dialog until this test lets it go, however long that takes.
  TempDir dir;
  const fs::path csv = dir.path() / "terms.csv";
  testing::write_file(csv, "term,aliases\nAlpha,a\nBeta,b\n");
  // shown tells the test that the import has reached its dialog, and chosen lets the dialog
  // return. Together they fix the order of events without any sleeping.
  std::promise<void> shown;
  std::promise<void> chosen;
  // The provider's callback takes its own copy of this future, and only a shared_future can be
  // copied.
  std::shared_future<void> choice = chosen.get_future().share();
  platform::dialogs::set_provider({.open = [&shown, choice, csv](const platform::dialogs::OpenDialogOptions&) {
                                     shown.set_value();
                                     choice.wait();
                                     return std::vector<fs::path>{csv};
                                   },
                                   .save = {}});
  auto imported = dispatch_command(dispatcher, "glossary_import_from_file");
  // Without this wait glossary_list might run before the import had begun, and the test would
  // prove nothing.
  ASSERT_EQ(shown.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

  auto listed = dispatch_command(dispatcher, "glossary_list");
  // The outcome is only stored here. Asserting before chosen is set would leave the test with the
  // import still blocked in its dialog.
  const bool answered = listed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  chosen.set_value();
  ASSERT_TRUE(answered) << "glossary_list waited for the import";
  ASSERT_TRUE(listed.get().is_array());
  // The import has to finish before the provider is taken away and before shown, which the
  // callback holds by reference, goes out of scope.
  EXPECT_EQ(imported.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  platform::dialogs::set_provider({});
  EXPECT_EQ(imported.get().dump(), R"({"parsed":2,"added":2,"skippedDup":0,"skippedWrongForm":0})");
  EXPECT_EQ(testing::query_text(db.state().db_path, "SELECT group_concat(term, ' ') FROM (SELECT term FROM "
                                                    "glossary_terms ORDER BY id)"),
            "Stored Alpha Beta");
}

}  // namespace
}  // namespace kerno::glossary::import_terms
