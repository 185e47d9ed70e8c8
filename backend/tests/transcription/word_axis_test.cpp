// Timed words grouped into segments, over-long segments split again, FunASR word pieces.
#include <gtest/gtest.h>

#include "transcription/segment_normalize/types.hpp"
#include "transcription/segment_normalize/vendor_words.hpp"
#include "transcription/segment_normalize/word_axis.hpp"

namespace kerno::transcription::segment_normalize {
namespace {

using types::TimedWord;
using types::WordAxisOptions;

// "start-end text" per segment.
std::vector<std::string> spans(const std::vector<Json>& segments) {
  // The {} format prints a double in its shortest form, so 0.0 appears as "0" and 900 ms as "0.9".
  // The expected strings in the tables depend on that.
  std::vector<std::string> out;
  for (const auto& s : segments)
    out.push_back(fmt::format("{}-{} {}", s["start_sec"].get<double>(), s["end_sec"].get<double>(),
                              s["text"].get<std::string>()));
  return out;
}

// Counts copies of a unit that may take several bytes, so repeat("字", 56) is 56 characters and 168
// bytes.
std::string repeat(const char* unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(WordAxis, GroupingTable) {
  const WordAxisOptions online{};
  const WordAxisOptions dash = types::dashscope_refinement_options();
  struct Case {
    const char* name;
    std::vector<TimedWord> words;
    // Points at one of the two option objects above, which have to outlive the table.
    const WordAxisOptions* options;
    std::vector<std::string> expected;
  };
  // The pause runs from one word's end to the next word's start: 900 to 2000 breaks, while 100 to
  // 950 is exactly 850 and joins. Joined Latin words get a space and Chinese ones do not. A comma
  // breaks at 4000 ms but not at 3999 ms with 38 + 1 = 39 characters. A break forced by length
  // adds a comma that was not in the words.
  const Case cases[] = {
      {"a long pause breaks",
       {{"a", 0, 400}, {"b", 500, 900}, {"c", 2000, 2300}},
       &online,
       {"0-0.9 a b", "2-2.3 c"}},
      {"a pause of exactly 850 ms joins", {{"a", 0, 100}, {"b", 950, 1000}}, &online, {"0-1 a b"}},
      {"sentence end breaks", {{"好。", 0, 300}, {"再", 400, 500}}, &dash, {"0-0.3 好。", "0.4-0.5 再"}},
      {"comma after 4000 ms breaks", {{"一，", 0, 4000}, {"二", 4000, 4100}}, &dash, {"0-4 一，", "4-4.1 二"}},
      {"comma after 3999 ms with 39 characters joins",
       {{repeat("字", 38) + "，", 0, 3999}, {"二", 3999, 4100}},
       &dash,
       {"0-4.1 " + repeat("字", 38) + "，二"}},
      {"56 characters force a break marked with a comma",
       {{repeat("字", 56), 0, 1000}, {"尾", 1000, 1100}},
       &dash,
       {"0-1 " + repeat("字", 56) + "，", "1-1.1 尾"}},
      {"55 characters join", {{repeat("字", 55), 0, 1000}, {"尾", 1000, 1100}}, &dash, {"0-1.1 " + repeat("字", 55) + "尾"}},
      {"an end before the start is raised", {{"a", 500, 100}}, &online, {"0.5-0.5 a"}},
      {"blank words give nothing", {{" ", 0, 100}, {"", 100, 200}}, &online, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spans(word_axis::timed_words_to_segments(c.words, *c.options)), c.expected);
  }
}

TEST(WordAxis, RefinementSplitsOnlyLongSegmentsThatFormSeveralGroups) {
  const auto dash = types::dashscope_refinement_options();
  // The full stop after "甲" is what makes two groups, as the gap between the words is just 100 ms.
  // The word texts differ from the segment's on purpose: a split segment is rebuilt from the
  // words, and a kept one retains its own text.
  std::vector<TimedWord> words = {{"甲。", 0, 1000}, {"乙", 1100, 2000}};
  auto segment = [](double end, std::string text) {
    std::vector<Json> list;
    // Takes milliseconds, while the lambda's caller gives seconds. The ends used here are whole
    // numbers, so the cast loses nothing.
    word_axis::push_segment_json(list, 0, static_cast<std::uint64_t>(end * 1000), text);
    return list;
  };
  // 81 characters in 9 s: long by characters, and the words form two groups.
  EXPECT_EQ(spans(word_axis::refine_long_speech_segments(segment(9, repeat("字", 81)), words, dash)),
            (std::vector<std::string>{"0-1 甲。", "1.1-2 乙"}));
  // 80 characters in 9 s: kept.
  EXPECT_EQ(spans(word_axis::refine_long_speech_segments(segment(9, repeat("字", 80)), words, dash)),
            (std::vector<std::string>{"0-9 " + repeat("字", 80)}));
  // Long, but its words form one group: kept.
  std::vector<TimedWord> joined = {{"甲", 0, 1000}, {"乙", 1100, 2000}};
  // With two characters this segment is long by its 12 seconds. One group would bring no split and
  // would shrink the span to 0-2, so the segment must come back unchanged.
  EXPECT_EQ(spans(word_axis::refine_long_speech_segments(segment(12, "甲乙"), joined, dash)),
            (std::vector<std::string>{"0-12 甲乙"}));
}

TEST(VendorWords, FunasrPieces) {
  EXPECT_EQ(vendor_words::funasr_word_piece(Json{{"text", "  你好 "}, {"punctuation", "，"}}), "你好，");
  EXPECT_EQ(vendor_words::funasr_word_piece(Json{{"word", "x"}}), "x");
  // "word" stands in when "text" is absent, not when "text" is there with the wrong type. Such a
  // piece is empty, and the list conversion below drops it.
  EXPECT_EQ(vendor_words::funasr_word_piece(Json{{"text", 5}, {"word", "x"}}), "");
  // The second word has no start and takes the 700 passed in, and its end of 900.7 is cut to 900.
  // The third word's negative start becomes 0 and not 700, so the fallback is for missing times
  // alone.
  const Json words = Json::array({Json{{"text", 5}, {"word", "x"}, {"begin_time", 10}},
                                  Json{{"text", "好"}, {"end_time", 900.7}},
                                  Json{{"text", "啊"}, {"begin_time", -5}, {"end_time", -9}}});
  auto timed = vendor_words::funasr_file_words_to_timed(words, 700);
  ASSERT_EQ(timed.size(), 2u);
  EXPECT_EQ(timed[0].text, "好");
  EXPECT_EQ(timed[0].start_ms, 700u);
  EXPECT_EQ(timed[0].end_ms, 900u);
  EXPECT_EQ(timed[1].start_ms, 0u);
  EXPECT_EQ(timed[1].end_ms, 0u);
  EXPECT_EQ(types::timed_words_to_json(timed).dump(),
            R"([{"end_ms":900,"start_ms":700,"text":"好"},{"end_ms":0,"start_ms":0,"text":"啊"}])");
}

TEST(VendorWords, SecondsAndMillisecondsTable) {
  using Convert = std::vector<TimedWord> (*)(const Json&);
  struct Case {
    const char* name;
    Convert convert;
    Json words;
    const char* expected;  // timed_words_to_json of the result
  };
  // Fractions of a millisecond are cut, not rounded: 0.2599 s gives 259. A missing end takes the
  // start, a missing, negative or non-numeric start gives 0, and an end before the start is raised
  // to it. The key is strict as well: OpenAI's reader skips an entry with just "text", and
  // AssemblyAI's skips one with just "word".
  const Case cases[] = {
      {"OpenAI seconds to whole ms",
       vendor_words::openai_words_to_timed_words,
       Json::array({Json{{"word", " 你 "}, {"start", 0.2599}, {"end", 0.5}}, Json{{"word", "好"}, {"start", 1}}}),
       R"([{"end_ms":500,"start_ms":259,"text":"你"},{"end_ms":1000,"start_ms":1000,"text":"好"}])"},
      {"OpenAI: negative and missing times, blank words skipped",
       vendor_words::openai_words_to_timed_words,
       Json::array({Json{{"word", "a"}, {"start", -1.0}, {"end", -2.0}}, Json{{"word", "  "}, {"start", 3}},
                    Json{{"text", "b"}}, Json{{"word", "c"}, {"start", "1"}, {"end", 2}}}),
       R"([{"end_ms":0,"start_ms":0,"text":"a"},{"end_ms":2000,"start_ms":0,"text":"c"}])"},
      {"Deepgram reads like OpenAI",
       vendor_words::deepgram_words_to_timed_words,
       Json::array({Json{{"word", "hello"}, {"start", 1.5}, {"end", 1.2}}}),
       R"([{"end_ms":1500,"start_ms":1500,"text":"hello"}])"},
      {"AssemblyAI milliseconds as they are",
       vendor_words::assemblyai_words_to_timed_words,
       Json::array({Json{{"text", "Hi"}, {"start", 240}, {"end", 480.9}}, Json{{"word", "x"}, {"start", 1}},
                    Json{{"text", "there"}, {"end", 900}}}),
       R"([{"end_ms":480,"start_ms":240,"text":"Hi"},{"end_ms":900,"start_ms":0,"text":"there"}])"},
      {"not an array", vendor_words::assemblyai_words_to_timed_words, Json{{"text", "x"}}, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the dumped text checks number types and key order too: a time kept as a double
    // would print as 500.0 and fail.
    EXPECT_EQ(types::timed_words_to_json(c.convert(c.words)).dump(), c.expected);
  }
}

}  // namespace
}  // namespace kerno::transcription::segment_normalize
