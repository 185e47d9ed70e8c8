// Fitting segment lists to their media: ordering, minimum length, clamping, rounding,
// the dominant-span filter and the overlap trimming of transcription results.
#include "editing/segment_media_sanitize.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kerno::editing::segment_media_sanitize {
namespace {

using storage::types::SegmentDto;

// Feeds small lists of spans to the sanitiser and to the overlap trimmer and compares a printed
// form of the result. A span becomes a segment through list_of, and shape turns the list back into
// text, so a case is one line of input and one of output. The two functions are tested apart: the
// sanitiser needs a usable duration, while the trimmer knows nothing of the media and changes the
// list in place.
struct Span {
  double start;
  double end;
  std::optional<std::string> kind = std::nullopt;
};

std::vector<SegmentDto> list_of(const std::vector<Span>& spans) {
  std::vector<SegmentDto> out;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    SegmentDto s;
    // Indexes start at 10, so an output beginning at 0 shows that the list was renumbered, and one
    // beginning at 10 that it was not.
    s.idx = static_cast<std::int32_t>(i + 10);
    s.start_sec = spans[i].start;
    s.end_sec = spans[i].end;
    s.kind = spans[i].kind;
    // The text names the position in the input, which tells segments with equal times apart after
    // sorting.
    s.text = "t" + std::to_string(i);
    out.push_back(s);
  }
  return out;
}

// "idx:start-end" per segment, times rounded to 0.0001 for printing.
std::string shape(const std::vector<SegmentDto>& list) {
  std::string out;
  for (const auto& s : list) {
    if (!out.empty()) out += ' ';
    out +=
        fmt::format("{}:{}-{}", s.idx, std::round(s.start_sec * 10000) / 10000, std::round(s.end_sec * 10000) / 10000);
  }
  return out;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SanitizeSegments, UnknownDurationLeavesTheListAsSent) {
  for (std::optional<double> duration :
       {std::optional<double>(), std::optional(0.0), std::optional(-3.0), std::optional(kInf), std::optional(kNaN)}) {
    // The filter is switched on and the list holds a reversed, a very long and a very short span,
    // so a single rule applied by mistake would show.
    auto out = sanitize_segments_for_media(list_of({{5, 2}, {0, 100}, {1, 1.01}}), duration, true);
    EXPECT_EQ(out.removed, 0u);
    EXPECT_EQ(shape(out.segments), "10:5-2 11:0-100 12:1-1.01");
  }
}

TEST(SanitizeSegments, OrdersLengthensClampsAndRoundsEachSegment) {
  struct Case {
    const char* name;
    Span in;
    const char* out;
  };
  // With a media end of 60, 12.3456-12.3 is first turned round and then lengthened to 12.35. The
  // minimum length wins over the media end: 70-80 keeps its start and becomes 70-70.05. 1.0625 and
  // 2.1875 are exact in binary, so they are true halves and round up to 1.063 and 2.188.
  const Case cases[] = {
      {"reversed", {8, 3}, "10:3-8"},
      {"reversed and short", {12.3456, 12.3}, "10:12.3-12.35"},
      {"start rounded, end lengthened", {12.3456, 12.36}, "10:12.346-12.396"},
      {"past the media end", {50, 61}, "10:50-60"},
      {"after the media end", {70, 80}, "10:70-70.05"},
      {"before zero", {-1, 0.02}, "10:0-0.05"},
      {"half a millisecond rounds away from zero", {1.0625, 2.1875}, "10:1.063-2.188"},
      {"start minus infinity", {-kInf, 5}, "10:0-5"},
      {"end NaN", {4, kNaN}, "10:4-4.05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = sanitize_segments_for_media(list_of({c.in}), 60.0, true);
    EXPECT_EQ(shape(out.segments), c.out);
    EXPECT_EQ(out.removed, 0u);
  }
}

TEST(SanitizeSegments, DominantSpanFilterJudgesByKindAndRatio) {
  struct Case {
    const char* name;
    std::vector<Span> in;
    bool filter;
    const char* out;
    std::size_t removed;
  };
  // With 100 s of media a span of 85 s reaches the ratio of 0.85 and goes, while 84.99 s stays. A
  // kind of "speech" protects a span of any length, and "placeholder" removes even a short one.
  // The list is renumbered from 0 only if something was removed, and a filter that would empty the
  // list removes nothing.
  const Case cases[] = {
      {"whole-track span removed, rest renumbered", {{0, 100}, {3, 5, "speech"}}, true, "0:3-5", 1},
      {"speech kept however long", {{0, 90, "speech"}, {0, 95}}, true, "0:0-90", 1},
      {"speech with blanks around the kind", {{0, 90, " speech "}, {1, 2}}, true, "10:0-90 11:1-2", 0},
      {"placeholder removed however short", {{0, 1, "placeholder"}, {3, 5, "speech"}}, true, "0:3-5", 1},
      {"ratio exactly 0.85 removed", {{0, 85}, {3, 5}}, true, "0:3-5", 1},
      {"ratio just below kept", {{0, 84.99}, {3, 5}}, true, "10:0-84.99 11:3-5", 0},
      {"other kinds judged by ratio", {{0, 99, "music"}, {3, 5}}, true, "0:3-5", 1},
      {"never removes every segment", {{0, 100}, {0, 100}}, true, "10:0-100 11:0-100", 0},
      {"a single segment stays", {{0, 100}}, true, "10:0-100", 0},
      {"filter off", {{0, 100}, {3, 5}}, false, "10:0-100 11:3-5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = sanitize_segments_for_media(list_of(c.in), 100.0, c.filter);
    EXPECT_EQ(shape(out.segments), c.out);
    EXPECT_EQ(out.removed, c.removed);
  }
}

TEST(TrimOverlaps, SortsThenTrimsNeighboursKeepingTheMinimumLength) {
  struct Case {
    const char* name;
    std::vector<Span> in;
    const char* out;
  };
  // Cutting 1.00-1.02 at 1.01 would leave too little, so it ends at 1.05 and the next one starts
  // there; if that one ended at 1.03 it is lengthened to 1.10. Sorting puts 0-0.5 before 0-1, and
  // both then share a start, so the first keeps only 0.05. Indexes travel with their segments and
  // are not renumbered.
  const Case cases[] = {
      {"plain overlap", {{0, 2}, {1.5, 3}}, "10:0-1.5 11:1.5-3"},
      {"minimum length pushes the next start", {{1.00, 1.02}, {1.01, 2}}, "10:1-1.05 11:1.05-2"},
      {"pushed start lengthens a short next", {{1.00, 1.02}, {1.01, 1.03}}, "10:1-1.05 11:1.05-1.1"},
      {"touching within tolerance left alone", {{0, 1.0000005}, {1, 2}}, "10:0-1 11:1-2"},
      {"sorted by start, then end", {{5, 6}, {0, 1}, {0, 0.5}}, "12:0-0.05 11:0.05-1 10:5-6"},
      {"change carries into the next pair", {{0, 3}, {1, 4}, {2, 5}}, "10:0-1 11:1-2 12:2-5"},
      {"one segment untouched", {{3, 1}}, "10:3-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = list_of(c.in);
    trim_adjacent_segment_overlaps(list);
    EXPECT_EQ(shape(list), c.out);
  }
}

// The sort has to be stable: "t0" and "t1" have the same times, and only their input order decides
// which one is trimmed and which one is pushed back.
TEST(TrimOverlaps, EqualSegmentsKeepTheirOrder) {
  auto list = list_of({{2, 3}, {2, 3}, {1, 2}});
  trim_adjacent_segment_overlaps(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].text, "t2");
  EXPECT_EQ(list[1].text, "t0");
  EXPECT_EQ(list[2].text, "t1");
}

}  // namespace
}  // namespace kerno::editing::segment_media_sanitize
