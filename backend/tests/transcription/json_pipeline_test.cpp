// The repairs of an online answer's segment list: refinement along word timings, segments
// from word timings, and the proportional split of the full text.
#include <gtest/gtest.h>

#include "transcription/segment_normalize/json_pipeline.hpp"
#include "transcription/segment_normalize/types.hpp"

namespace kerno::transcription::segment_normalize::json_pipeline {
namespace {

// Runs transcript documents through the two repair functions and compares the changed document,
// the warnings or the returned count with fixed values. Small builders make the input, and spans
// flattens the resulting segments into strings so that a list compares in one step. Where nothing
// may change, a test keeps a copy and compares the whole document. The option set here is shared;
// a test that needs another setting changes a copy.
const types::WordAxisOptions kOnline = types::online_default_options();

// "start-end kind text" per segment.
std::vector<std::string> spans(const Json& doc) {
  std::vector<std::string> out;
  // fmt prints a double in its shortest form, so 10.0 becomes "10", and the expected strings rely
  // on that. A segment without a kind shows "?", while the times and the text must be present.
  for (const auto& s : doc["segments"])
    out.push_back(fmt::format("{}-{} {} {}", s["start_sec"].get<double>(), s["end_sec"].get<double>(),
                              s.value("kind", "?"), s["text"].get<std::string>()));
  return out;
}

Json one_segment(double start, double end, std::optional<std::string> kind, std::string full_text) {
  Json segment{{"start_sec", start}, {"end_sec", end}, {"text", "x"}};
  // Without a kind the key is left out altogether, not set to null.
  if (kind) segment["kind"] = *kind;
  return Json{{"segments", Json::array({segment})}, {"full_text", std::move(full_text)}};
}

Json words_json(std::initializer_list<std::tuple<const char*, int, int>> words) {
  Json out = Json::array();
  // Word times are whole milliseconds, while segment times are seconds.
  for (const auto& [text, start, end] : words) out.push_back(Json{{"end_ms", end}, {"start_ms", start}, {"text", text}});
  return out;
}

TEST(NormalizeOnlineAnswer, ProportionalSplitTable) {
  struct Case {
    const char* name;
    Json doc;
    std::optional<double> media;
    std::vector<std::string> expected;  // empty: unchanged
  };
  // The usable range is shared out by character count. The first row has 12 characters over 60 s,
  // so 5 s each and cuts at 10 and 30. In the second row the end 125 is cut to the medium's 100,
  // and "ab." and "cd." weigh 3 each because the space between them does not count. In the third,
  // 2 and 2 characters over 8 s meet at 4.
  const Case cases[] = {
      // 2, 4 and 6 characters over 60 s.
      {"three sentences over the segment's range",
       one_segment(0, 60, std::nullopt, "甲。乙丙丁！戊己庚辛壬？"),
       60.0,
       {"0-10 placeholder 甲。", "10-30 placeholder 乙丙丁！", "30-60 placeholder 戊己庚辛壬？"}},
      {"a segment past the medium's end uses the medium",
       one_segment(0, 125, std::nullopt, "ab. cd."),
       100.0,
       {"0-50 placeholder ab.", "50-100 placeholder cd."}},
      {"no usable segment: 0 to the document's duration",
       Json{{"segments", Json::array()}, {"full_text", "一；二三"}, {"duration_sec", 8}},
       std::nullopt,
       {"0-4 placeholder 一；", "4-8 placeholder 二三"}},
      {"a speech segment stays", one_segment(0, 60, "speech", "甲。乙。"), 60.0, {}},
      {"no sentence mark", one_segment(0, 60, std::nullopt, "甲乙丙"), 60.0, {}},
      {"a single sentence", one_segment(0, 60, std::nullopt, "  甲乙丙。 "), 60.0, {}},
      {"blank full text with words",
       Json{{"segments", Json::array()}, {"full_text", "  "},
            {"timed_words", words_json({{"a", 0, 100}, {"b", 2000, 2100}})}},
       10.0,
       {}},
      {"no range at all", Json{{"segments", Json::array()}, {"full_text", "a. b."}}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json doc = c.doc;
    // The call edits its argument in place, so the unchanged rows need this copy to compare with.
    const Json before = doc;
    auto warnings = normalize_online_transcribe_json(doc, c.media, kOnline);
    if (c.expected.empty()) {
      EXPECT_EQ(doc, before);
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_EQ(spans(doc), c.expected);
      EXPECT_EQ(warnings, std::vector<std::string>{"online_segmentation_proportional"});
      // These 15 characters end at the n of null: confidence is written as an explicit null, not
      // left out.
      EXPECT_EQ(doc["segments"][0].dump().substr(0, 15), R"({"confidence":n)");
    }
  }
}

TEST(NormalizeOnlineAnswer, WordTimingsBeforeTheTextAndNothingForTwoSegments) {
  // The words break after "b.", which ends a sentence and is followed by 1100 ms of silence. The
  // full text could be split too, but word timings win, so there is no proportional warning.
  Json doc{{"segments", Json::array()},
           {"full_text", "a b. c"},
           {"timed_words", words_json({{"a", 0, 400}, {"b.", 500, 900}, {"c", 2000, 2300}})}};
  EXPECT_TRUE(normalize_online_transcribe_json(doc, 10.0, kOnline).empty());
  EXPECT_EQ(spans(doc), (std::vector<std::string>{"0-0.9 speech a b.", "2-2.3 speech c"}));

  // Already two segments: left alone whatever the words say.
  Json two{{"segments", Json::array({Json{{"start_sec", 0}, {"end_sec", 1}, {"text", "p"}},
                                     Json{{"start_sec", 1}, {"end_sec", 2}, {"text", "q"}}})},
           {"full_text", "p. q. r."},
           {"timed_words", words_json({{"a", 0, 100}, {"b", 5000, 5100}})}};
  const Json before = two;
  EXPECT_TRUE(normalize_online_transcribe_json(two, 10.0, kOnline).empty());
  EXPECT_EQ(two, before);

  // Proportional fallback off: a text of sentences stays one segment.
  auto off = kOnline;
  off.proportional_fallback = false;
  // With the fallback on, this text would be cut in two at 5 s, 2 characters on each side.
  Json plain = one_segment(0, 10, std::nullopt, "a. b.");
  EXPECT_TRUE(normalize_online_transcribe_json(plain, 10.0, off).empty());
  EXPECT_EQ(plain["segments"].size(), 1u);
}

TEST(RefineOnlineAnswer, OnlyDashscopeAnswersAreSplit) {
  // A 25 s segment of 30 words, a sentence end after the 15th.
  Json words = Json::array();
  // Word i runs from i * 800 to i * 800 + 700 ms, so the gaps are an even 100 ms and no pause
  // suggests a cut. The sentence end at i = 14 falls at 11.9 s and the last word ends at 23.9 s,
  // inside the segment.
  for (int i = 0; i < 30; ++i)
    words.push_back(Json{{"end_ms", i * 800 + 700}, {"start_ms", i * 800}, {"text", i == 14 ? "字。" : "字"}});
  const Json doc{{"segments", Json::array({Json{{"start_sec", 0.0}, {"end_sec", 25.0}, {"text", "长句"}}})},
                 {"timed_words", words}};

  Json dashscope = doc;
  auto refined = refine_online_transcribe_segments(dashscope, "dashscope:fun-asr:file");
  ASSERT_TRUE(refined);
  // The exact number of pieces is left open; the returned count must match the list.
  EXPECT_GE(*refined, 2u);
  EXPECT_EQ(dashscope["segments"].size(), *refined);

  Json other = doc;
  // Same document, other engine name: the result is empty and the document stays as it was.
  EXPECT_FALSE(refine_online_transcribe_segments(other, "openai:whisper-1:verbose_json"));
  EXPECT_EQ(other, doc);

  Json one_word = doc;
  // A single word gives nothing to split along, even for an engine name that qualifies.
  one_word["timed_words"] = words_json({{"a", 0, 100}});
  EXPECT_FALSE(refine_online_transcribe_segments(one_word, "dashscope:fun-asr:file"));
}

}  // namespace
}  // namespace kerno::transcription::segment_normalize::json_pipeline
