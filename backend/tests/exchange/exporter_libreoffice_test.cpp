// An exported DOCX with comments, a time block and the polish as tracked changes opens in
// LibreOffice: one headless conversion to PDF, whose first page must show the title and the
// first paragraph (its picture is kept in test-artifacts/docx-first-page.png).
#include <gtest/gtest.h>

#include "exchange/export_harness.hpp"
#include "kerno_test_paths.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// Runs as a chain in which each ASSERT guards the next step: export through the dispatcher, check
// the package, convert it, extract the text of page one, then render it. The second segment loses
// the doubled 我们 in its corrected line, which gives the polish something to delete.
TEST(ExportDocxLibreOffice, OpensAndShowsTitleAndFirstParagraph) {
  ExportHarness h;
  const fs::path target = h.dir() / "访谈.docx";
  h.answer_with(target);
  Json args = {{"defaultFilename", "访谈.docx"},
               {"title", "口述史访谈整理稿"},
               {"exportMode", "clean"},
               {"exportMetaLine", "受访人：王老师"},
               {"segments", Json::array({{{"idx", 0}, {"start_sec", 0}, {"end_sec", 4}, {"text", "欢迎参加今天的访谈。"}},
                                         {{"idx", 1},
                                          {"start_sec", 4},
                                          {"end_sec", 9},
                                          {"text", "我们我们开始吧"},
                                          {"annotation", "语速较快"}}})},
               {"polishedParagraphs", {"欢迎参加今天的访谈。", "我们开始吧。"}},
               {"polishBeforeJoined", "欢迎参加今天的访谈。\x1e我们我们开始吧"},
               {"polishCorrectedLines", {"欢迎参加今天的访谈。", "我们开始吧。"}},
               {"polishTrackChanges", true},
               {"polishTrackAuthor", "校对"},
               {"deliveryTimeBlocks", Json::array({{0, 9, 2}})},
               {"recordingFileName", "interview.m4a"}};
  auto answer = h.call("export_docx", args);
  ASSERT_TRUE(answer.resolved) << answer.value;
  // Proves before the slow conversion that revisions were written. The trailing space keeps
  // <w:delText from matching.
  ASSERT_NE(docx_part(target, "word/document.xml").find("<w:del "), std::string::npos);

  const fs::path out = h.dir() / "pdf";
  // A profile and HOME inside the temporary directory keep the run apart from the user's own
  // settings and from an office instance that is already open.
  const ProcessResult converted = run_process(
      {"/usr/bin/soffice", "-env:UserInstallation=file://" + (h.dir() / "profile").string(), "--headless",
       "--convert-to", "pdf", "--outdir", out.string(), target.string()},
      {{"HOME", h.dir().string()}});
  ASSERT_EQ(converted.exit_code, 0) << converted.out << converted.err;
  // The converter names its output after the input's stem, so 访谈.docx becomes 访谈.pdf in the
  // --outdir folder.
  const fs::path pdf = out / "访谈.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << converted.out << converted.err;

  const ProcessResult first_page = run_process({"/usr/bin/pdftotext", "-f", "1", "-l", "1", pdf.string(), "-"});
  ASSERT_EQ(first_page.exit_code, 0) << first_page.err;
  EXPECT_NE(first_page.out.find("口述史访谈整理稿"), std::string::npos) << first_page.out;
  EXPECT_NE(first_page.out.find("欢迎参加今天的访谈。"), std::string::npos) << first_page.out;
  // The block {0, 9, 2} starts at second 0, hence 00:00:00.
  EXPECT_NE(first_page.out.find("起始时间：00:00:00"), std::string::npos) << first_page.out;

  // Written under the source tree because the harness directory is temporary.
  const fs::path artifacts = fs::path(KERNO_SOURCE_DIR) / "test-artifacts";
  fs::create_directories(artifacts);
  // With -singlefile no page number is added to the name, so the size check below can use a fixed
  // path.
  const ProcessResult picture = run_process({"/usr/bin/pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1",
                                             "-singlefile", pdf.string(), (artifacts / "docx-first-page").string()});
  EXPECT_EQ(picture.exit_code, 0) << picture.err;
  EXPECT_GT(fs::file_size(artifacts / "docx-first-page.png"), 1000u);
}

}  // namespace
}  // namespace kerno::testing
