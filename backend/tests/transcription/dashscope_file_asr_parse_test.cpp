// A DashScope result document read into segments, full text, duration and timed words.
#include <gtest/gtest.h>

#include "transcription/providers/dashscope_file_asr_parse.hpp"

namespace kerno::transcription::providers::dashscope_file_asr_parse {
namespace {

// The properties object appears only when a duration is passed, so rows that leave it out also
// cover documents without that key.
Json result_of(Json transcripts, std::optional<double> duration_ms = std::nullopt) {
  Json r{{"transcripts", std::move(transcripts)}};
  if (duration_ms) r["properties"] = Json{{"original_duration_in_milliseconds", *duration_ms}};
  return r;
}

// Flattens the segments into one string so that a row can state times, text and order together.
// fmt prints a double in its shortest form, so 2.0 s shows as "2" and 500 ms as "0.5".
std::string summary(const FunasrParse& p) {
  std::string s;
  for (const auto& seg : p.segments)
    s += fmt::format("[{}-{} {}]", seg["start_sec"].get<double>(), seg["end_sec"].get<double>(),
                     seg["text"].get<std::string>());
  return s;
}

TEST(DashscopeParse, ResultTable) {
  // The last word keeps its mark in a separate punctuation field; the expected text "今天好。" needs
  // that field appended to the word.
  const Json words = Json::array({Json{{"text", "今"}, {"begin_time", 1200}, {"end_time", 1800}},
                                  Json{{"text", "天"}, {"begin_time", 1800}, {"end_time", 2500}},
                                  Json{{"text", "好"}, {"punctuation", "。"}, {"begin_time", 2500}, {"end_time", 3400}}});
  struct Case {
    const char* name;
    Json result;
    std::string expected;  // segments, or the error
    // Compared only when parsing succeeds, so the error rows leave it empty.
    std::string full_text;
  };
  // The time rows fix how odd values are brought into range: an end of 1000 before a begin of 2000
  // is raised to the begin, giving [2-2], and the segment is kept. 1234.9 ms is cut, not rounded,
  // to 1234 ms, and negative times become 0. In the row with words, the sentence's own text "别的"
  // must lose to the text joined from the words.
  const Case cases[] = {
      {"transcripts as an object", Json{{"transcripts", Json::object()}}, "百炼文件转写结果缺少 transcripts", ""},
      {"words give the text",
       result_of({Json{{"sentences", {Json{{"begin_time", 1200}, {"end_time", 3400}, {"text", "别的"}, {"words", words}}}}}}),
       "[1.2-3.4 今天好。]", "今天好。"},
      {"end before begin",
       result_of({Json{{"sentences", {Json{{"begin_time", 2000}, {"end_time", 1000}, {"text", "短"}}}}}}),
       "[2-2 短]", "短"},
      {"blank words fall back to the sentence text",
       result_of({Json{{"sentences",
                        {Json{{"begin_time", 0},
                              {"end_time", 500},
                              {"text", "句子"},
                              {"words", {Json{{"text", " "}, {"begin_time", 0}, {"end_time", 500}}}}}}}}}),
       "[0-0.5 句子]", "句子"},
      {"text without sentences spans the duration", result_of({Json{{"text", "全文"}}}, 65000), "[0-65 全文]",
       "全文"},
      {"empty sentences contribute nothing",
       result_of({Json{{"sentences", Json::array()}, {"text", "全文"}}}), "百炼文件转写未返回分句", ""},
      {"fractional and negative times",
       result_of({Json{{"sentences",
                        {Json{{"begin_time", 1234.9}, {"end_time", 2000}, {"text", "a"}},
                         Json{{"begin_time", -50}, {"end_time", -10}, {"text", "b"}}}}}}),
       "[1.234-2 a][0-0 b]", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_funasr_file_transcription(c.result);
    // A row that was meant to succeed but fails lands here as well, and is caught because its
    // error text differs from the expected segments.
    if (!parsed) {
      EXPECT_EQ(parsed.error(), c.expected);
      continue;
    }
    EXPECT_EQ(summary(*parsed), c.expected);
    EXPECT_EQ(parsed->full_text, c.full_text);
  }
}

TEST(DashscopeParse, WordTimingsAndDuration) {
  // The second word has no begin_time and the sentence has no text. The word's expected start of
  // 100 equals both the sentence's begin and the first word's start, so this data does not tell
  // which of the two is used.
  const Json result = result_of(
      {Json{{"sentences",
             {Json{{"begin_time", 100},
                   {"end_time", 900},
                   {"words", {Json{{"text", "嗨"}, {"begin_time", 100}, {"end_time", 400}},
                              Json{{"text", "啦"}, {"end_time", 900}}}}}}}}},
      4321);
  auto parsed = parse_funasr_file_transcription(result);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->duration_sec, std::optional<double>(4.321));
  EXPECT_EQ(parsed->timed_words.dump(),
            R"([{"end_ms":400,"start_ms":100,"text":"嗨"},{"end_ms":900,"start_ms":100,"text":"啦"}])");
}

TEST(DashscopeParse, LongSentenceIsSplitAlongItsWords) {
  Json words = Json::array();
  // Each word lasts 0.9 s and starts on a full second; word 11 is the only one that carries a full
  // stop.
  for (int i = 0; i < 25; ++i) {
    std::string w = i == 11 ? "停。" : "字";
    words.push_back(Json{{"text", w}, {"begin_time", i * 1000}, {"end_time", i * 1000 + 900}});
  }
  auto parsed = parse_funasr_file_transcription(
      result_of({Json{{"sentences", {Json{{"begin_time", 0}, {"end_time", 25000}, {"words", words}}}}}}));
  ASSERT_TRUE(parsed) << parsed.error();
  // Groups close after 10 s (marked with a comma) and after the full stop.
  const std::string eleven = "字字字字字字字字字字字";
  // Word 9 ends at 9.9 s, still under the limit, and word 10 at 10.9 s closes the first group with
  // eleven words. Word 11 closes at once on its full stop. The next group counts from 12 s: word
  // 21 ends 9.9 s in, word 22 ends 10.9 s in, which leaves words 23 and 24 as the rest, without an
  // added comma.
  EXPECT_EQ(summary(*parsed), "[0-10.9 " + eleven + "，][11-11.9 停。][12-22.9 " + eleven + "，][23-24.9 字字]");
  EXPECT_EQ(parsed->full_text, eleven + "，停。" + eleven + "，字字");
}

}  // namespace
}  // namespace kerno::transcription::providers::dashscope_file_asr_parse
