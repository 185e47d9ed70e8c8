// The DOCX body: sanitiser, time text, the segment and polished-paragraph layouts with their
// budget and time blocks, and the mapping of annotations onto polished paragraphs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "exchange/docx/body.hpp"
#include "exchange/export_harness.hpp"
#include "utils/text.hpp"

namespace kerno::testing {
namespace {

using namespace exchange::docx::body;
using V = std::vector<std::string>;

// Builds small documents from segments or polished paragraphs and compares them with a text
// rendering of their paragraphs, where "<1|" and "|1>" enclose the range of comment 1 and an empty
// string is a blank paragraph. Segments made by this helper go through the verbatim, lecture and
// time-block layouts. Further tests cover the budget that cuts the body with a notice, and the way
// annotations on segments find their polished paragraph. Only the first test leaves documents
// aside, checking the sanitiser and time formatting.
SegmentDto segment(std::string text, double start = 0, double end = 1,
                   std::optional<std::string> annotation = std::nullopt) {
  SegmentDto s;
  s.text = std::move(text);
  s.start_sec = start;
  s.end_sec = end;
  s.annotation = std::move(annotation);
  return s;
}

TEST(DocxBody, SanitiserAndTimeText) {
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // the "b" would be read as part of it. Tab, line feed, carriage return and U+0085 survive, while
  // the other control characters and the two noncharacters are removed.
  EXPECT_EQ(sanitize_docx_text("a\x01" "b\tc\nd\re\x0b\x0c\x1f\x7f\u0084\u0085\u0086\u009f\ufffe\uffff中\x08"),
            "ab\tc\nd\re\u0085中");
  struct Case {
    double seconds;
    const char* text;
  };
  // Fractions are cut, not rounded: 3725.9 is 1 h 2 min 5.9 s and prints 01:02:05. Hours run past
  // 99, and negative, NaN or infinite input prints as zero.
  const Case cases[] = {{3725.9, "01:02:05"}, {3790, "01:03:10"}, {-3, "00:00:00"}, {360000, "100:00:00"},
                        {59.999, "00:00:59"}, {std::nan(""), "00:00:00"},
                        {std::numeric_limits<double>::infinity(), "00:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(format_hms(c.seconds), c.text) << c.seconds;
  // The zone is written as a numeric offset with a colon, so a trailing "Z" would not match.
  EXPECT_TRUE(std::regex_match(local_date_now(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")));
}

TEST(DocxBody, VerbatimSegmentsWithLabelsAndComments) {
  Document doc;
  // A blank segment without an annotation writes nothing. One with an annotation keeps an empty
  // highlighted run, without a time label, for the comment to hang on.
  const std::vector<SegmentDto> segments = {segment("  你好 ", 3725.9, 3790), segment(" ", 5, 6, "check"),
                                            segment("", 6, 7), segment("再见", -3, 8, " 注意 ")};
  append_verbatim_segments(doc, segments);
  EXPECT_EQ(describe(doc), (V{"meta:[01:02:05 – 01:03:10]", "body:你好", "", "<1|hl:|1>", "",
                              "meta:[00:00:00 – 00:00:08]", "<2|hl:再见|2>", ""}));
  ASSERT_EQ(doc.comments.size(), 2u);
  EXPECT_EQ(doc.comments[0].run.text, "check");
  EXPECT_EQ(doc.comments[1].run.text, "注意");
  EXPECT_EQ(doc.comments[1].author, "备注");
  // Sizes are in half points, so 20 means 10 pt.
  EXPECT_EQ(doc.comments[1].run.style.size_half_points, 20u);
}

TEST(DocxBody, BodyBudgetCutsWithTheModesNotice) {
  const std::string over(kBodyBudget + 1, 'a');
  {
    Document doc;
    append_verbatim_segments(doc, std::vector<SegmentDto>{segment(over), segment("later")});
    ASSERT_EQ(doc.paragraphs.size(), 4u);
    EXPECT_EQ(describe(doc.paragraphs[0]), "meta:[00:00:00 – 00:00:01]");
    // The text is one byte over the budget and is cut to exactly the budget. The blank paragraph
    // and the notice follow, and "later" is not written.
    EXPECT_EQ(doc.paragraphs[1].content.at(0).run.text.size(), kBodyBudget);
    EXPECT_EQ(describe(doc.paragraphs[2]), "");
    EXPECT_EQ(describe(doc.paragraphs[3]), "body:" + std::string(kNoticeVerbatim));
  }
  // Two halves use up the budget exactly, so only a third segment brings the notice. The verbatim
  // layout writes three paragraphs per segment (6, or 7 with the notice), the lecture layout two
  // (4, or 5).
  const std::string half(kBodyBudget / 2, 'b');
  for (bool third : {true, false}) {
    SCOPED_TRACE(third);
    std::vector<SegmentDto> segments = {segment(half), segment(half)};
    if (third) segments.push_back(segment("third"));
    Document verbatim, lecture;
    append_verbatim_segments(verbatim, segments);
    append_segment_list(lecture, segments);
    EXPECT_EQ(verbatim.paragraphs.size(), third ? 7u : 6u);
    EXPECT_EQ(describe(verbatim.paragraphs.back()), third ? "body:" + std::string(kNoticeVerbatim) : "");
    EXPECT_EQ(lecture.paragraphs.size(), third ? 5u : 4u);
    EXPECT_EQ(describe(lecture.paragraphs.back()), third ? "body:" + std::string(kNoticeLecture) : "");
  }
}

TEST(DocxBody, SegmentBlocksTakeUnitsAndKeepTheirLines) {
  Document doc;
  const std::vector<SegmentDto> segments = {segment("甲"), segment("  "), segment("乙", 0, 1, "注")};
  // The last number is how many units a block takes. The second block asks for 3 when only 2
  // segments are left, and the third finds none but still writes its start and end lines.
  const std::vector<DocxDeliveryTimeBlock> blocks = {{0, 10, 1}, {10, 20, 3}, {20, 30.5, 2}};
  append_segment_blocks(doc, segments, blocks);
  EXPECT_EQ(describe(doc), (V{"meta:起始时间：00:00:00", "body:甲", "", "R|meta:结束时间：00:00:10", "",
                              "meta:起始时间：00:00:10", "<1|hl:乙|1>", "", "R|meta:结束时间：00:00:20", "",
                              "meta:起始时间：00:00:20", "R|meta:结束时间：00:00:30"}));
}

TEST(DocxBody, PolishedParagraphsWithAndWithoutBlocks) {
  const V paragraphs = {"一段", " ", "三段", "四段", "五段"};
  // The comment lists may be shorter than the paragraphs: the fourth and fifth have no list and
  // are written without comments.
  const CommentLists comments = {{}, {}, {"注三"}};
  {
    Document doc;
    append_polished_paragraph_list(doc, paragraphs, &comments, true, {});
    EXPECT_EQ(describe(doc), (V{"body:一段", "", "<1|hl:三段|1>", "", "body:四段", "", "body:五段", ""}));
  }
  {
    // A blank paragraph without comments still uses up its block's position; paragraphs beyond
    // the sum of the unit counts are not written.
    Document doc;
    const std::vector<DocxDeliveryTimeBlock> blocks = {{0, 5, 2}, {5, 9, 2}};
    append_polished_paragraph_list(doc, paragraphs, nullptr, false, blocks);
    EXPECT_EQ(describe(doc), (V{"meta:起始时间：00:00:00", "body:一段", "R|meta:结束时间：00:00:05", "",
                                "meta:起始时间：00:00:05", "body:三段", "body:四段", "R|meta:结束时间：00:00:09"}));
  }
}

TEST(DocxBody, PolishedBlocksNoticeFollowsAtTheNextUnitOnly) {
  const std::string full(kBodyBudget, 'x');
  struct Case {
    const char* name;
    std::vector<DocxDeliveryTimeBlock> blocks;
    V tail;  // the paragraphs after the first (budget-filling) one
  };
  // The notice comes when another unit is due after the budget is spent, and the open block's end
  // line is written before it. In the last case the block allows a single unit, so "more" is never
  // due and no notice appears.
  const Case cases[] = {
      {"next unit of the same block", {{0, 1, 2}}, {"R|meta:结束时间：00:00:01", "body:" + std::string(kNoticeLecture)}},
      {"start line of the next block", {{0, 1, 1}, {1, 2, 1}},
       {"R|meta:结束时间：00:00:01", "", "meta:起始时间：00:00:01", "R|meta:结束时间：00:00:02",
        "body:" + std::string(kNoticeLecture)}},
      {"no further unit", {{0, 1, 1}}, {"R|meta:结束时间：00:00:01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    append_polished_paragraph_list(doc, V{full, "more"}, nullptr, false, c.blocks);
    // The slice below starts at the third paragraph, so at least two have to exist.
    ASSERT_GE(doc.paragraphs.size(), 2u);
    EXPECT_EQ(doc.paragraphs[1].content.at(0).run.text.size(), kBodyBudget);
    const V all = describe(doc);
    EXPECT_EQ(V(all.begin() + 2, all.end()), c.tail);
  }
}

TEST(DocxBody, AnnotationsFollowTheCorrectedLinesIntoParagraphs) {
  // Blank segments do not count as lines, so the annotation on the third one reaches no paragraph
  // and "c" pairs with the third line.
  const std::vector<SegmentDto> segments = {segment("a", 0, 1, "A"), segment("b", 0, 1, " B "),
                                            segment(" ", 0, 1, "not a line"), segment("c", 0, 1, "C"),
                                            segment("d")};
  const V lines = {"a", "b", "c", "d"};
  // "ab" uses up lines a and b, and "c\nd" uses c and d with the line break ignored. Annotations
  // are trimmed, and d has none to add.
  EXPECT_EQ(annotations_grouped_by_polish_paragraphs(segments, V{"ab", "c\nd"}, lines),
            (CommentLists{{"A", "B"}, {"C"}}));
  // Every paragraph takes at least one line while lines remain.
  EXPECT_EQ(annotations_grouped_by_polish_paragraphs(segments, V{"", "abcd"}, lines), (CommentLists{{"A"}, {"B", "C"}}));
  // Text that matches none of the lines gets no annotations while the counts differ, here 2
  // paragraphs against 4 lines. With 4 against 4, as in the next check, they pair by position
  // whatever the text.
  EXPECT_EQ(annotations_grouped_by_polish_paragraphs(segments, V{"xy", "zw"}, lines), (CommentLists{{}, {}}));
  EXPECT_EQ(annotations_grouped_by_polish_paragraphs(segments, V{"x", "y", "z", "w"}, lines),
            (CommentLists{{"A"}, {"B"}, {"C"}, {}}));
}

}  // namespace
}  // namespace kerno::testing
