// "export_docx" through the real dispatcher with the save dialog answered by the test, and the
// document assembly: title, meta lines, modes, tracked changes, appendix and closing lines.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include "exchange/docx/exporter.hpp"
#include "exchange/export_harness.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
namespace build = exchange::docx::build;
using V = std::vector<std::string>;


// The smallest argument set these tests send; optional keys are added by the caller.
Json request(const std::string& mode, Json segments) {
  return {{"defaultFilename", "稿.docx"}, {"title", "访谈"}, {"exportMode", mode}, {"segments", std::move(segments)}};
}

// Polish inputs whose three lines each change a little.
Json polished_request(const std::string& mode) {
  // 丙 becomes 丁 in the first line, the second stays as it is, and the third gains a closing 。, so
  // a tracked export holds two insertions and one deletion. The first polished paragraph joins
  // lines one and two, so paragraphs and lines do not pair one to one.
  Json args = request(mode, Json::array({export_segment("甲乙丙"), export_segment("今天天气好"), export_segment("不变的行")}));
  args["polishedParagraphs"] = {"甲乙丁今天天气好", "不变的行。"};
  args["polishBeforeJoined"] = "甲乙丙\x1e今天天气好\x1e不变的行";
  args["polishCorrectedLines"] = {"甲乙丁", "今天天气好", "不变的行。"};
  args["polishTrackChanges"] = true;
  return args;
}

// Only asks whether the XML parses; the order of elements is not looked at.
bool well_formed(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return false;
  xmlFreeDoc(doc);
  return true;
}

// Counts direct entries of any kind, so a temporary file left behind shows up in the number.
std::size_t entries_in(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
}

// No answer_with call is needed, as the harness starts with a dialog that cancels. A cancel
// resolves with null and is not an error.
TEST(ExportDocxCommand, CancelledDialogAnswersNullAndWritesNothing) {
  ExportHarness h;
  auto answer = h.call("export_docx", request("verbatim", Json::array({export_segment("一")})));
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, Json(nullptr));
  ASSERT_EQ(h.asked().size(), 1u);
  EXPECT_EQ(h.asked()[0].default_name, "稿.docx");
  EXPECT_FALSE(h.asked()[0].title);
  EXPECT_TRUE(h.asked()[0].filters.empty());
  EXPECT_EQ(entries_in(h.dir()), 0u);
}

// 3725.9 seconds is 1 h 2 min 5.9 s and prints as 01:02:05, so the fraction is dropped, not
// rounded. 3790 gives 01:03:10.
TEST(ExportDocxCommand, VerbatimDocumentHasTimeLabelsAndACutTitle) {
  ExportHarness h;
  const fs::path target = h.dir() / "out.docx";
  h.answer_with(target);
  Json args = request("verbatim", Json::array({export_segment("第一段 <&>", 3725.9, 3790), export_segment("第二段", 3790, 3800)}));
  // Two spaces and 250 characters go in and exactly 200 characters come out: trimming happens
  // before the cut, and the limit counts characters, not the three UTF-8 bytes each of them takes.
  std::string title = "  ";
  for (int i = 0; i < 250; ++i) title += "题";
  args["title"] = title;
  auto answer = h.call("export_docx", args);
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(answer.value, target.string());
  EXPECT_EQ(entries_in(h.dir()), 1u);

  // Reads the package with an external tool, so this check does not rest on the project's own zip
  // reader.
  const ProcessResult unzipped = run_process({"/usr/bin/unzip", "-p", target.string(), "word/document.xml"});
  ASSERT_EQ(unzipped.exit_code, 0) << unzipped.err;
  const std::string& xml = unzipped.out;
  EXPECT_TRUE(well_formed(xml));
  EXPECT_NE(xml.find("[01:02:05 – 01:03:10]"), std::string::npos);
  EXPECT_NE(xml.find("第一段 &lt;&amp;&gt;"), std::string::npos);
  std::string cut;
  for (int i = 0; i < 200; ++i) cut += "题";
  EXPECT_NE(xml.find(">" + cut + "</w:t>"), std::string::npos);
  // One more character would mean that the cut came too late.
  EXPECT_EQ(xml.find(cut + "题"), std::string::npos);
  EXPECT_EQ(docx_part(target, "word/settings.xml").find("trackRevisions"), std::string::npos);
}

TEST(ExportDocxCommand, PolishAsTrackedChangesOrWithTheNotice) {
  ExportHarness h;
  {
    const fs::path target = h.dir() / "clean.docx";
    h.answer_with(target);
    Json args = polished_request("clean");
    args["polishTrackAuthor"] = "  审校人 ";
    auto answer = h.call("export_docx", args);
    ASSERT_TRUE(answer.resolved) << answer.value;
    const std::string xml = docx_part(target, "word/document.xml");
    EXPECT_TRUE(well_formed(xml));
    // 丁 and 。 are inserted and 丙 is deleted. The space after the tag name keeps <w:delText out of
    // the second count.
    EXPECT_EQ(count_of(xml, "<w:ins "), 2u) << xml;
    EXPECT_EQ(count_of(xml, "<w:del "), 1u);
    EXPECT_NE(xml.find("w:author=\"审校人\""), std::string::npos);
    const std::string settings = docx_part(target, "word/settings.xml");
    EXPECT_NE(settings.find("<w:trackRevisions w:val=\"true\"/>"), std::string::npos) << settings;
    EXPECT_NE(settings.find("<w:revisionView w:markup=\"true\" w:insDel=\"true\" w:formatting=\"true\"/>"),
              std::string::npos);
  }
  {
    // Ten corrected lines against nine before lines: the notice, no revisions, no patch.
    const fs::path target = h.dir() / "mismatch.docx";
    h.answer_with(target);
    Json args = polished_request("lecture");
    args["exportMetaLine"] = "讲座记录";
    // The literals are split after each \x1e because a hex escape takes in every hex digit that
    // follows, so "\x1e2" would be read as one larger escape.
    args["polishBeforeJoined"] = "1\x1e" "2\x1e" "3\x1e" "4\x1e" "5\x1e" "6\x1e" "7\x1e" "8\x1e" "9";
    args["polishCorrectedLines"] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    ASSERT_TRUE(h.call("export_docx", args).resolved);
    const std::string xml = docx_part(target, "word/document.xml");
    EXPECT_EQ(xml.find("<w:ins "), std::string::npos);
    EXPECT_NE(xml.find(">讲座记录</w:t>"), std::string::npos);
    EXPECT_NE(xml.find(std::string(">") + std::string(build::kTrackChangesNotWrittenNotice) + "</w:t>"),
              std::string::npos);
    // The polished text is still the body; only its revision marks are given up.
    EXPECT_NE(xml.find(">甲乙丁今天天气好</w:t>"), std::string::npos);
    EXPECT_EQ(docx_part(target, "word/settings.xml").find("trackRevisions"), std::string::npos);
  }
  {
    // The decision holds in "verbatim": segments without revisions, the package patched all the same.
    const fs::path target = h.dir() / "verbatim.docx";
    h.answer_with(target);
    // The padded mode still exports as verbatim, so the body comes from the segments (甲乙丙), while
    // the polish inputs satisfy the tracking decision and settings.xml gets trackRevisions.
    ASSERT_TRUE(h.call("export_docx", polished_request(" verbatim ")).resolved);
    const std::string xml = docx_part(target, "word/document.xml");
    EXPECT_EQ(xml.find("<w:ins "), std::string::npos);
    EXPECT_NE(xml.find(">甲乙丙</w:t>"), std::string::npos);
    EXPECT_NE(docx_part(target, "word/settings.xml").find("<w:trackRevisions w:val=\"true\"/>"), std::string::npos);
  }
  EXPECT_EQ(entries_in(h.dir()), 3u);
}

TEST(ExportDocxCommand, TargetsTemporaryFilesAndFailures) {
  // An extension is replaced and a missing one is added, so all three targets map to the same
  // temporary name.
  EXPECT_EQ(exchange::docx::docx_temporary_path("/d/report.docx"), "/d/report.docx.tmp");
  EXPECT_EQ(exchange::docx::docx_temporary_path("/d/report"), "/d/report.docx.tmp");
  EXPECT_EQ(exchange::docx::docx_temporary_path("/d/report.doc"), "/d/report.docx.tmp");

  ExportHarness h;
  const Json args = request("verbatim", Json::array({export_segment("一")}));
  // No extension: written as minutes.docx.tmp (a stale one is truncated), then moved onto minutes,
  // replacing what was there.
  const fs::path minutes = h.dir() / "minutes";
  ASSERT_TRUE(utils::whole_file::replace_file(minutes, "old"));
  // One MiB is far larger than the new document. Were the old bytes kept, they would trail the new
  // package, and a zip reader, which looks for its directory at the end, could not open it.
  ASSERT_TRUE(utils::whole_file::replace_file(h.dir() / "minutes.docx.tmp", std::string(1 << 20, 's')));
  h.answer_with(minutes);
  auto answer = h.call("export_docx", args);
  ASSERT_TRUE(answer.resolved) << answer.value;
  EXPECT_EQ(answer.value, minutes.string());
  EXPECT_NE(docx_part(minutes, "word/document.xml").find(">一</w:t>"), std::string::npos);
  EXPECT_EQ(entries_in(h.dir()), 1u);

  // A failed rename leaves neither the temporary file nor a changed target.
  const fs::path folder = h.dir() / "taken.docx";
  // A file cannot be renamed onto a directory, so the export gets as far as the last step and
  // fails there.
  fs::create_directory(folder);
  ASSERT_TRUE(utils::whole_file::replace_file(folder / "inside", "x"));
  h.answer_with(folder);
  auto refused = h.call("export_docx", args);
  EXPECT_FALSE(refused.resolved);
  // Only the prefix is compared; what follows depends on the error.
  EXPECT_TRUE(refused.value.get<std::string>().starts_with("重命名 DOCX 文件失败: ")) << refused.value;
  EXPECT_FALSE(fs::exists(h.dir() / "taken.docx.tmp"));
  EXPECT_EQ(entries_in(folder), 1u);

  // The parent folder does not exist and is not created, so this fails earlier, on opening the
  // temporary file.
  h.answer_with(h.dir() / "missing" / "a.docx");
  auto no_folder = h.call("export_docx", args);
  EXPECT_FALSE(no_folder.resolved);
  EXPECT_EQ(no_folder.value, "创建 DOCX 临时文件失败: No such file or directory");
}

TEST(ExportDocxCommand, ArgumentsAndTimeBlocks) {
  ExportHarness h;
  const fs::path target = h.dir() / "blocks.docx";
  h.answer_with(target);
  Json args = request("lecture", Json::array({export_segment("一"), export_segment("二")}));
  // A block may be a plain array of start, end and unit count or an object with named keys. The
  // first one covers 0 units and gets no time line, so the single 起始时间 comes from the second, at
  // second 5.
  args["deliveryTimeBlocks"] = Json::array({{0, 5, 0}, {{"startSec", 5}, {"endSec", 9.5}, {"unitCount", 2}}});
  ASSERT_TRUE(h.call("export_docx", args).resolved);
  const std::string xml = docx_part(target, "word/document.xml");
  EXPECT_EQ(count_of(xml, "起始时间："), 1u);
  EXPECT_NE(xml.find("起始时间：00:00:05"), std::string::npos);

  // A unit count must be a whole number of zero or more; one bad block refuses the whole call.
  for (const Json& bad : {Json(-1), Json(1.5)}) {
    SCOPED_TRACE(bad.dump());
    args["deliveryTimeBlocks"] = Json::array({{{"startSec", 0}, {"endSec", 1}, {"unitCount", bad}}});
    EXPECT_FALSE(h.call("export_docx", args).resolved);
  }
  // The copy still holds the 1.5 block from the loop, yet the message has to name the missing
  // segments.
  Json missing = args;
  missing.erase("segments");
  auto refused = h.call("export_docx", missing);
  EXPECT_FALSE(refused.resolved);
  EXPECT_NE(refused.value.get<std::string>().find("segments"), std::string::npos);
  EXPECT_EQ(h.asked().size(), 1u);  // rejected calls never open the dialog
}

// Builds the request model directly, so the assembly tests below need neither dispatcher nor file.
// Segments get a text and nothing else.
build::DocxExportRequest model_request(std::vector<std::string> texts) {
  build::DocxExportRequest request;
  request.title = "题";
  for (auto& text : texts) {
    storage::types::SegmentDto s;
    s.text = std::move(text);
    request.segments.push_back(std::move(s));
  }
  return request;
}

// n must not exceed the size of the list, or the start iterator would lie before its beginning.
V tail(const V& all, std::size_t n) { return V(all.end() - static_cast<std::ptrdiff_t>(n), all.end()); }

TEST(DocxAssembly, TitleMetaBodyAppendixAndClosingLines) {
  struct ModeCase {
    const char* given;
    build::ExportMode mode;
  };
  // Surrounding whitespace, a newline included, is ignored, but case counts: "Clean" is not
  // "clean". Whatever is not recognised, the empty string too, falls back to verbatim.
  const ModeCase modes[] = {{" clean ", build::ExportMode::clean}, {"lecture\n", build::ExportMode::lecture},
                            {"Clean", build::ExportMode::verbatim}, {"LECTURE", build::ExportMode::verbatim},
                            {"", build::ExportMode::verbatim}};
  for (const ModeCase& c : modes) EXPECT_EQ(build::normalize_export_mode(c.given), c.mode) << c.given;

  auto request = model_request({"正文"});
  // A blank title becomes 未命名, and the meta text is split at line ends with blank lines dropped,
  // leaving a and b. In the footer, an empty transcriber keeps its label, a blank date drops its
  // line, and the recording line stays even with no name set.
  request.title = " \t";
  request.mode = build::ExportMode::lecture;
  request.export_meta_line = "a\r\n\r\n b \n";
  request.layout.footer_transcriber_name = "";
  request.layout.footer_transcribed_at = " ";
  EXPECT_EQ(describe(build::assemble_docx_document(request)),
            (V{"title:未命名", "meta:a", "meta:b", "", "body:正文", "", "", "R|meta:录音文件名称：", "R|meta:转录人："}));

  request.layout = {{}, " 录音.m4a ", " 张三 ", "2026-03-05"};
  request.appendix_lines = V(130, "");
  // The limit takes the first 120 entries, indices 0 to 119, before blanks are dropped. Entry 3 is
  // blank and uses up a place, so 119 lines remain: 119 is the last one shown and 120 is gone.
  for (int i = 0; i < 130; ++i) request.appendix_lines[i] = i == 3 ? "  " : "改动 " + std::to_string(i);
  const V all = describe(build::assemble_docx_document(request));
  EXPECT_EQ(std::ranges::count_if(all, [](const std::string& p) { return p.starts_with("meta:改动 "); }), 119);
  EXPECT_EQ(std::ranges::count(all, "meta:改动 119"), 1);
  EXPECT_EQ(std::ranges::count(all, "meta:改动 120"), 0);
  EXPECT_EQ(tail(all, 4), (V{"", "R|meta:录音文件名称：录音.m4a", "R|meta:转录人：张三", "R|meta:转录时间：2026-03-05"}));

  // Only blank entries: the heading still comes, between two empty paragraphs.
  request.appendix_lines = {" ", ""};
  EXPECT_EQ(tail(describe(build::assemble_docx_document(request)), 9),
            (V{"body:正文", "", "", "heading:附录：修订摘要", "", "", "R|meta:录音文件名称：录音.m4a",
               "R|meta:转录人：张三", "R|meta:转录时间：2026-03-05"}));
}

TEST(DocxAssembly, NoBodyLineAndTheTrackChangesNotice) {
  // Both texts are blank, but the annotation still yields a comment range around an empty run.
  // That does not count as body text, so the 无正文 line follows.
  auto request = model_request({" ", ""});
  request.segments[0].annotation = "只有备注";
  EXPECT_EQ(describe(build::assemble_docx_document(request)),
            (V{"title:题", "", "<1|hl:|1>", "", "body:（无正文）", "", "R|meta:录音文件名称："}));

  auto polished = model_request({"一"});
  polished.mode = build::ExportMode::clean;
  polished.polished_paragraphs = V{"一。"};
  // No \x1e here, so the newline separates the lines: two before against one corrected, which
  // brings the notice, placed after the meta line.
  polished.polish_before_joined = "一\n二";
  polished.polish_corrected_lines = V{"一。"};
  polished.polish_track_changes = true;
  polished.export_meta_line = "记录";
  EXPECT_EQ(describe(build::assemble_docx_document(polished)),
            (V{"title:题", "meta:记录", "meta:" + std::string(build::kTrackChangesNotWrittenNotice), "", "body:一。", "",
               "", "R|meta:录音文件名称："}));

  struct AuthorCase {
    build::ExportMode mode;
    std::optional<std::string> author;
    std::string expected;
  };
  const std::string hundred(100, 'n');
  // The given author counts in clean mode only; lecture mode and a missing name use the default.
  // The control character, which XML 1.0 does not allow, is removed, spaces are trimmed, and 100
  // characters are cut to 80.
  const AuthorCase authors[] = {{build::ExportMode::lecture, "审校", "Kerno"},
                                {build::ExportMode::clean, std::nullopt, "Kerno"},
                                {build::ExportMode::clean, " 审\x01校 ", "审校"},
                                {build::ExportMode::clean, hundred, std::string(80, 'n')}};
  for (const AuthorCase& c : authors) {
    polished.mode = c.mode;
    polished.polish_track_author = c.author;
    EXPECT_EQ(build::revision_author(polished), c.expected);
  }
}

TEST(DocxAssembly, TrackChangesDecision) {
  const std::optional<V> paragraphs = V{"p"}, blank_paragraphs = V{" "}, lines = V{"a", "b"}, one_line = V{"a"};
  // Split before b, since b is a hex digit and would be taken into the escape.
  const std::optional<std::string> before = "a\x1e" "b", blank = " ";
  // The one accepted combination; each call after it spoils a single input: the flag, missing
  // paragraphs, blank before text, no corrected lines, blank paragraphs, and one corrected line
  // against two.
  EXPECT_TRUE(build::should_use_polish_track_changes(true, paragraphs, before, lines));
  EXPECT_FALSE(build::should_use_polish_track_changes(false, paragraphs, before, lines));
  EXPECT_FALSE(build::should_use_polish_track_changes(true, std::nullopt, before, lines));
  EXPECT_FALSE(build::should_use_polish_track_changes(true, paragraphs, blank, lines));
  EXPECT_FALSE(build::should_use_polish_track_changes(true, paragraphs, before, V{}));
  EXPECT_FALSE(build::should_use_polish_track_changes(true, blank_paragraphs, before, lines));
  EXPECT_FALSE(build::should_use_polish_track_changes(true, paragraphs, before, one_line));
}

}  // namespace
}  // namespace kerno::testing
