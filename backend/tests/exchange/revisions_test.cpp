// The polish written as tracked changes: paragraph set, placement of line pieces, revision
// paragraphs with comments, and the settings patch of a written package.
#include <gtest/gtest.h>

#include <regex>

#include "exchange/export_harness.hpp"
#include "exchange/polish_track/revisions.hpp"
#include "exchange/polish_track/settings_patch.hpp"
#include "utils/whole_file.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using namespace exchange::polish_track::revisions;
using namespace exchange::polish_track::settings_patch;
using exchange::docx::document::Inline;
using V = std::vector<std::string>;

// Bound to the prefix w in the settings documents built below; it is the main WordprocessingML
// namespace.
constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The first argument holds the given paragraphs, the second the polished lines. In the cut example
// the joined lines are "abcdefg": "xx" takes two characters, "\n" counts as empty and forms
// nothing, "yyy" takes "cde", and the remaining "fg" is added to it.
TEST(PolishTrack, ParagraphSet) {
  // Without given paragraphs the polished lines stand in for them, trimmed and without the blank
  // ones.
  EXPECT_EQ(polish_paragraph_set({}, V{" a ", "", "b"}), (V{"a", "b"}));
  // The joined texts agree once line breaks are left out, so the given paragraphs are returned
  // untouched, even with their trailing line feed.
  EXPECT_EQ(polish_paragraph_set(V{"ab\n", "cd"}, V{"a", "b", "cd"}), (V{"ab\n", "cd"}));
  // Cut to the given paragraphs' lengths; the rest goes to the last one formed.
  EXPECT_EQ(polish_paragraph_set(V{"xx", "\n", "yyy"}, V{"abc", "defg"}), (V{"ab", "cdefg"}));
  // Given paragraphs that are all blank offer no lengths to cut by, yet the text must not be lost,
  // so it forms one paragraph.
  EXPECT_EQ(polish_paragraph_set(V{"", "\r\n"}, V{"ab"}), (V{"ab"}));
  // No polished text gives no paragraphs; the given ones are not used in its place.
  EXPECT_EQ(polish_paragraph_set(V{"x"}, V{}), V{});
}

TEST(PolishTrack, RevisionsLandInTheParagraphWhereTheirLineBegins) {
  // The first paragraph has eight characters and covers two polished lines of three and five, so
  // both lines begin in it and their pieces are joined there. The third line begins in the second
  // paragraph.
  const V paragraphs = {"甲乙丁今天天气好", "不变的行。"};
  const V polished = {"甲乙丁", "今天天气好", "不变的行。"};
  Document doc;
  append_polished_with_track_changes(doc, "甲乙丙\x1e今天天气好\x1e不变的行", polished, paragraphs, nullptr, false, {},
                                     "Kerno");
  // The unchanged line stays plain text in its place among the revised ones.
  EXPECT_EQ(describe(doc), (V{"body:甲乙|-丙|+丁|body:今天天气好", "body:不变的行|+。"}));
  const Inline& deleted = doc.paragraphs[0].content[1];
  EXPECT_EQ(deleted.author, "Kerno");
  // The time carries a numeric offset such as +08:00; a trailing Z would not match.
  EXPECT_TRUE(std::regex_match(deleted.date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
  // A deletion and the insertion that replaces it carry the same time stamp.
  EXPECT_EQ(doc.paragraphs[0].content[2].date, deleted.date);
  // The size is in half points, so 24 means 12 pt.
  EXPECT_EQ(deleted.run.style.size_half_points, 24u);

  // One before line fewer than polished lines: no revision at all.
  Document plain;
  // Lines are paired by position, two against three here. Without a partner for each line the
  // polished paragraphs are written as plain text instead of as wrong revisions.
  append_polished_with_track_changes(plain, "甲乙丙\x1e今天天气好", polished, paragraphs, nullptr, false, {}, "Kerno");
  EXPECT_EQ(describe(plain), (V{"body:甲乙丁今天天气好", "body:不变的行。"}));
}

TEST(PolishTrack, CommentsAndBlocksAroundRevisedParagraphs) {
  const V paragraphs = {"甲乙丁", "不变"};
  // One list per paragraph, by index; the empty second list leaves "不变" without highlight or
  // comment.
  const CommentLists comments = {{"注一"}, {}};
  Document doc;
  // This paragraph uses up comment id 1 before the tracked text is added, so the new comment must
  // get id 2.
  exchange::docx::body::add_body_paragraph_with_comments(doc, "前文", {"先前"});
  const std::vector<DocxDeliveryTimeBlock> blocks = {{0, 1, 1}, {1, 2, 1}};
  // The earlier text is split at "\n" here and at \x1e in the test above; both count as line
  // separators.
  append_polished_with_track_changes(doc, "甲乙丙\n不变", paragraphs, paragraphs, &comments, true, blocks, "审校");
  // Only the unchanged runs of a commented paragraph are highlighted; ids continue the counter.
  EXPECT_EQ(describe(doc), (V{"<1|hl:前文|1>", "meta:起始时间：00:00:00", "<2|hl:甲乙|-丙|+丁|2>", "",
                              "R|meta:结束时间：00:00:01", "", "meta:起始时间：00:00:01", "body:不变", "",
                              "R|meta:结束时间：00:00:02"}));
  ASSERT_EQ(doc.comments.size(), 2u);
  EXPECT_EQ(doc.comments[1].id, 2u);
  EXPECT_EQ(doc.comments[1].run.text, "注一");
  EXPECT_EQ(doc.paragraphs[2].content[2].author, "审校");

  Document lf;
  lf.paragraphs.push_back(paragraph_from_diff_pieces_with_comments(
      lf, {{exchange::polish_track::diff::EditOp::Del, "a\nb\x01"}, {exchange::polish_track::diff::EditOp::Ins, "c\n"}}, {}, "Kerno", "d"));
  // The deleted piece loses its line feed and the control byte, which XML 1.0 does not allow,
  // while the inserted piece keeps its line feed.
  EXPECT_EQ(describe(lf), (V{"-ab|+c\n"}));
}

std::string settings(const std::string& inner) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:settings xmlns:w=\"") + kWordNs +
         "\">" + inner + "</w:settings>";
}

// The root element on; the writer's line feed after it does not count.
std::string root_of(const std::string& xml) {
  // The text must contain the root element; otherwise find gives npos and substr throws.
  std::string root = xml.substr(xml.find("<w:settings"));
  if (root.ends_with("\n")) root.pop_back();
  return root;
}

TEST(PolishTrack, SettingsPatch) {
  const std::string view = "<w:revisionView w:markup=\"true\" w:insDel=\"true\" w:formatting=\"true\"/>";
  const std::string track = "<w:trackRevisions w:val=\"true\"/>";
  struct Case {
    const char* name;
    std::string inner;
    std::string expected_inner;
  };
  // The pair belongs before elements such as w:defaultTabStop, w:compat and w:docVars and after
  // w:zoom and w:proofState; with no later element it goes to the end. An existing tracking
  // element is replaced, whatever its value, but an existing view is kept even with other
  // attributes. In the nested case, taking the inner w:compat as the mark would put the pair
  // inside w:docVars.
  const Case cases[] = {
      {"neither element", "<w:zoom w:percent=\"100\"/>", "<w:zoom w:percent=\"100\"/>" + view + track},
      {"both go before the first element that follows them",
       "<w:zoom/><w:proofState w:spelling=\"clean\"/><w:defaultTabStop w:val=\"420\"/><w:compat/>",
       "<w:zoom/><w:proofState w:spelling=\"clean\"/>" + view + track + "<w:defaultTabStop w:val=\"420\"/><w:compat/>"},
      {"the view goes before tracking", "<w:zoom/><w:trackRevisions/><w:compat/>",
       "<w:zoom/>" + view + track + "<w:compat/>"},
      {"tracking out of order is written once, in order", "<w:compat/><w:trackRevisions w:val=\"false\"/>",
       view + track + "<w:compat/>"},
      {"tracking switched off", "<w:trackRevisions w:val=\"false\"/><w:zoom/>", view + track + "<w:zoom/>"},
      {"tracking with content", "<w:trackRevisions w:val=\"false\"><w:x/>t</w:trackRevisions>", view + track},
      {"a view already present stays", "<w:revisionView w:markup=\"false\"/>",
       "<w:revisionView w:markup=\"false\"/>" + track},
      {"a view in start and end tags is present too", "<w:revisionView w:markup=\"false\"></w:revisionView>",
       "<w:revisionView w:markup=\"false\"></w:revisionView>" + track},
      {"nested elements of the same names are no settings",
       "<w:docVars><w:compat/></w:docVars>", view + track + "<w:docVars><w:compat/></w:docVars>"},
      {"comments, text and entities are copied", "<!-- note --><w:a w:v=\"1 &amp; 2\">x &lt; y</w:a>",
       "<!-- note --><w:a w:v=\"1 &amp; 2\">x &lt; y</w:a>" + view + track},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto patched = patch_settings_xml(settings(c.inner));
    ASSERT_TRUE(patched) << patched.error();
    // The comparison starts at the root element, so the XML declaration needs its own check below.
    EXPECT_EQ(root_of(*patched), root_of(settings(c.expected_inner)));
    EXPECT_TRUE(patched->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
  }
  // The unclosed w:zoom must come back as an error value with the parser's message after the
  // prefix.
  auto broken = patch_settings_xml("<w:settings><w:zoom></w:settings>");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("解析 settings.xml 失败: ")) << broken.error();
  EXPECT_FALSE(patch_settings_xml(""));
}

TEST(PolishTrack, PackagePatchKeepsEveryOtherEntry) {
  TempDir dir;
  Document doc;
  exchange::docx::body::add_body_paragraph_with_comments(doc, "正文", {"备注一"});
  auto bytes = exchange::docx::document::package_docx(doc);
  ASSERT_TRUE(bytes);
  const fs::path docx = dir.path() / "a.docx";
  ASSERT_TRUE(utils::whole_file::replace_file(docx, *bytes));
  ASSERT_TRUE(patch_settings_track_and_markup(docx));

  // This opens a.docx after the patch, while b.docx below gets the same bytes unpatched. The loop
  // compares the two entry by entry, in order.
  auto before = utils::zip::ArchiveReader::open(dir.path() / "a.docx");
  ASSERT_TRUE(before);
  const fs::path original = dir.path() / "b.docx";
  ASSERT_TRUE(utils::whole_file::replace_file(original, *bytes));
  auto reference = utils::zip::ArchiveReader::open(original);
  ASSERT_TRUE(reference);
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(before->entries().size(), reference->entries().size());
  for (std::size_t i = 0; i < before->entries().size(); ++i) {
    const auto& name = reference->entries()[i].name;
    SCOPED_TRACE(name);
    EXPECT_EQ(before->entries()[i].name, name);
    EXPECT_EQ(before->entries()[i].compression, reference->entries()[i].compression);
    // Names and compression must match for every entry, but the content of the settings part is
    // the one thing allowed to differ.
    if (name != "word/settings.xml") EXPECT_EQ(docx_part(docx, name), docx_part(original, name));
  }
  const std::string patched = docx_part(docx, "word/settings.xml");
  // The search text includes the closing root tag, which proves that the pair stands last,
  // directly after w:zoom.
  EXPECT_NE(patched.find("<w:zoom w:percent=\"100\"/><w:revisionView w:markup=\"true\" w:insDel=\"true\" "
                         "w:formatting=\"true\"/><w:trackRevisions w:val=\"true\"/></w:settings>"),
            std::string::npos)
      << patched;

  ASSERT_TRUE(utils::whole_file::replace_file(docx, "not a zip"));
  auto refused = patch_settings_track_and_markup(docx);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("读取 DOCX 失败: ")) << refused.error();
}

}  // namespace
}  // namespace kerno::testing
