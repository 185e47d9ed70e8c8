// SubRip and plain-text parsing into segments.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/text_segments.hpp"
#include "utils/uuid.hpp"

namespace kerno::storage::text_segments {
namespace {

// Feeds small SubRip and plain-text inputs to the parsers and compares the segments with expected
// spans of start, end and text. SubRip times come from the cues, whereas plain text has none and
// gets times paced by its length. The cases also mark the line between input that is skipped, such
// as a cue without a number, and input that fails the whole parse, such as a malformed time.
struct Span {
  double start;
  double end;
  std::string text;
};

void expect_spans(const std::vector<types::SegmentDto>& got, const std::vector<Span>& want, const std::string& label) {
  // A fatal assertion leaves just this helper, which is enough to keep the loop from indexing past
  // the shorter list.
  ASSERT_EQ(got.size(), want.size()) << label;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].start_sec, want[i].start) << label << " #" << i;
    EXPECT_DOUBLE_EQ(got[i].end_sec, want[i].end) << label << " #" << i;
    EXPECT_EQ(got[i].text, want[i].text) << label << " #" << i;
    // Indexes count the segments produced, so a skipped cue leaves no gap: a surviving second cue
    // has index 0.
    EXPECT_EQ(got[i].idx, static_cast<std::int32_t>(i)) << label;
  }
}

TEST(ParseSrt, CuesBecomeSegments) {
  const std::string two_cues =
      "1\n00:00:01,000 --> 00:00:02,500\nHello\nworld\n\n2\n00:00:03,000 --> 00:00:04,000\n第二句\n";
  // Blocks are split at two line feeds and need the number first and the times second. A third
  // line feed therefore starts the next block with an empty line, and it is skipped. A CR LF file
  // has no two adjacent line feeds, so all of it is one cue. The digits after the comma are a
  // count of milliseconds: "01,5" is 1 + 5/1000 = 1.005.
  struct Case {
    const char* label;
    std::string input;
    std::vector<Span> want;
  } cases[] = {
      {"two cues, multi-line text", two_cues, {{1.0, 2.5, "Hello\nworld"}, {3.0, 4.0, "第二句"}}},
      {"arrow without spaces is skipped", "1\n00:00:01,000-->00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB",
       {{3.0, 4.0, "B"}}},
      {"cue without number is skipped", "00:00:01,000 --> 00:00:02,000\nA\nA2\n\n2\n00:00:03,000 --> 00:00:04,000\nB",
       {{3.0, 4.0, "B"}}},
      {"three line feeds shift the block", "1\n00:00:01,000 --> 00:00:02,000\nA\n\n\n2\n00:00:03,000 --> 00:00:04,000\nB",
       {{1.0, 2.0, "A"}}},
      {"CR LF file is one block", "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nB\r\n",
       {{1.0, 2.0, "A\n\n2\n00:00:03,000 --> 00:00:04,000\nB"}}},
      {"end before start is kept", "1\n00:00:05,000 --> 00:00:02,000\nA", {{5.0, 2.0, "A"}}},
      {"milliseconds are a count", "1\n00:00:01,5 --> 01:02:03,250\nA", {{1.005, 3723.25, "A"}}},
      {"empty input", "", {}},
  };
  for (const auto& c : cases) {
    auto got = parse_srt(c.input);
    ASSERT_TRUE(got.has_value()) << c.label << ": " << got.error();
    expect_spans(*got, c.want, c.label);
  }
}

TEST(ParseSrt, OneBadTimestampFailsTheWholeParse) {
  // A sound cue comes first, to show that it is not returned when a later one fails.
  const std::string good = "1\n00:00:01,000 --> 00:00:02,000\nA\n\n";
  for (const char* bad : {"2\n00:00:03.000 --> 00:00:04.000\nB", "2\n00:00:03,000 --> 00:00:04,000 X:50%\nB",
                          "2\n00:03,000 --> 00:00:04,000\nB", "2\n00:00:03,000 --> inf:00:04,000\nB",
                          "2\n1e308:00:03,000 --> 00:00:04,000\nB"}) {
    auto got = parse_srt(good + bad);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error(), "SRT 时间戳格式错误");
  }
}

TEST(ParseSrt, SegmentsAreFreshAutoTranscribeSegments) {
  auto got = parse_srt("1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB");
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_NE((*got)[0].uid, (*got)[1].uid);
  for (const auto& s : *got) {
    EXPECT_TRUE(s.uid && kerno::utils::uuid::is_canonical(*s.uid));
    EXPECT_EQ(s.text_stage, "auto_transcribe");
    EXPECT_FALSE(s.confidence || s.detail || s.kind || s.finalize_via || s.annotation);
    EXPECT_FALSE(s.low_confidence || s.frozen);
  }
}

// Outer blanks are trimmed but inner ones refused. Fields may be signed or fractional: 1.5 hours
// are 5400 seconds, and "+0:1:2,3" is 60 + 2 + 0.003. Results must be finite: 1e305 hours times
// 3600 exceeds the largest double, about 1.8e308.
TEST(ParseSrtTime, ReadsFieldsAsNumbers) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {" 00:00:01,000 ", 1.0},  {"1.5:00:00,0", 5400.0}, {"+0:1:2,3", 62.003}, {"00:00:01,5", 1.005},
      {"00:00:01", std::nullopt}, {"00:00:01,0,0", std::nullopt}, {"a:00:01,0", std::nullopt},
      {"00:00: 01,0", std::nullopt}, {"nan:00:01,0", std::nullopt},
      // Each field fits a double; the sum does not.
      {"1e305:00:01,0", std::nullopt}, {"0:1e307:0,0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_srt_time(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
  }
}

// Each character takes 0.24 seconds, with a minimum of 1 second per paragraph: "Hello" lasts 1.2,
// "abc" is raised from 0.72 to 1, and 25 Chinese characters last 6, so characters are counted and
// not bytes. Line feeds inside a paragraph become spaces and count: "a    b" has 6 characters,
// hence 1.44. Carriage returns stay and count too.
TEST(ParseTxt, ParagraphsArePacedBackToBack) {
  const std::string chinese25 = "一二三四五六七八九十一二三四五六七八九十一二三四五";
  struct Case {
    const char* label;
    std::string input;
    std::vector<Span> want;
  } cases[] = {
      {"three paragraphs", "Hello\n\nabc\n\n" + chinese25 + "\n", {{0, 1.2, "Hello"}, {1.2, 2.2, "abc"}, {2.2, 8.2, chinese25}}},
      {"a blank-looking line does not separate", "a\n  \nb", {{0, 1.44, "a    b"}}},
      {"CR LF file is one paragraph", "ab\r\n\r\ncd", {{0, 1.92, "ab\r \r cd"}}},
      {"white space only", " \n\n\t\n\n", {}},
  };
  for (const auto& c : cases) expect_spans(parse_txt(c.input), c.want, c.label);
}

TEST(ParseTxt, TwoHundredFiftyCharactersFallJustShortOfAMinute) {
  auto got = parse_txt(std::string(250, 'x'));
  ASSERT_EQ(got.size(), 1u);
  // On paper 250 times 0.24 is 60. The exact comparison pins the double that the arithmetic
  // yields, so reordering its steps can fail here; EXPECT_DOUBLE_EQ would accept 60 as well.
  EXPECT_EQ(got[0].end_sec, 59.99999999999999);
}

}  // namespace
}  // namespace kerno::storage::text_segments
