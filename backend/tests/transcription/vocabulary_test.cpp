// Hot words per engine and their limits, the glossary's hot-word string, and the
// upload time-out rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_fixture.hpp"
#include "transcription/glossary_reads.hpp"
#include "transcription/multipart_upload.hpp"
#include "transcription/vocabulary.hpp"

namespace kerno::transcription {
namespace {

using namespace transcription::vocabulary;
using enum SttVocabularyChannel;

// Gives n distinct terms, so words(3) is "w0 w1 w2". Distinct terms matter because the limits are
// tested by term count, and a plan that merged repeats would otherwise blur them.
std::string words(int n, const std::string& stem = "w") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + stem + std::to_string(i);
  return out;
}

// n counts copies, not bytes: repeat("词", 15) is 15 characters but 45 bytes in UTF-8. The tests
// rely on that gap to show that limits are measured in characters.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Vocabulary, TermsSplitAtAnyWhiteSpace) {
  auto plan = SttVocabularyPlan::from_hotwords("alpha  beta\tgamma");
  EXPECT_EQ(plan.terms, (std::vector<std::string>{"alpha", "beta", "gamma"}));
  auto empty = SttVocabularyPlan::from_hotwords("");
  EXPECT_TRUE(empty.terms.empty());
  EXPECT_FALSE(openai_prompt(empty));
  // Even without terms the address is trimmed, and no "?" or empty keyword parameter is added.
  EXPECT_EQ(append_deepgram_keywords(" https://dg/listen ", empty), "https://dg/listen");
}

TEST(Vocabulary, WarningsAtEachEnginesLimit) {
  struct Case {
    SttVocabularyChannel channel;
    std::string hotwords;
    bool truncated;
    std::vector<std::string> warnings;
  };
  const std::string cjk15 = repeat("词", 15), cjk16 = repeat("词", 16);
  // Rows come mostly in pairs, at a limit and just past it: 224 characters against 115 + 1 + 114 =
  // 230 for the prompt, 100 against 101 terms, 15 against 16 characters in a term, 200 against 201
  // terms. The truncation flag is reported on its own, even for an empty plan, and comes before
  // the engine's own warning.
  const std::vector<Case> cases = {
      {LocalEngine, words(500), false, {}},
      {LocalEngine, "", true, {"hotwords_truncated_12k"}},
      {MultipartHotwords, words(3), true, {"hotwords_truncated_12k"}},
      {OpenaiPrompt, repeat("x", 224), false, {}},
      {OpenaiPrompt, repeat("x", 115) + " " + repeat("y", 114), false, {"online_vocabulary_truncated_openai_prompt"}},
      {AssemblyaiKeyterms, words(100), false, {}},
      {AssemblyaiKeyterms, words(101), false, {"online_vocabulary_truncated_assemblyai_keyterms"}},
      {DeepgramKeywords, words(50), false, {}},
      {DeepgramKeywords, words(60), true, {"hotwords_truncated_12k", "online_vocabulary_truncated_deepgram_keywords"}},
      {DashscopeVocabulary, cjk15, false, {}},
      {DashscopeVocabulary, cjk16 + " ok", false, {"online_vocabulary_truncated_dashscope_terms"}},
      {XunfeiHotwords, cjk16, false, {}},
      {XunfeiHotwords, cjk16 + "多", false, {"online_vocabulary_truncated_xunfei_speed_asr_hotword"}},
      {XunfeiHotwords, words(200), false, {}},
      {XunfeiHotwords, words(201), false, {"online_vocabulary_truncated_xunfei_speed_asr_hotword"}},
  };
  for (const auto& c : cases) {
    // The cut is made in bytes and can split a Chinese character, which affects the failure label
    // and not the comparison.
    SCOPED_TRACE(c.hotwords.substr(0, 40));
    EXPECT_EQ(vocabulary_support_warnings(c.channel, SttVocabularyPlan::from_hotwords(c.hotwords), c.truncated),
              c.warnings);
  }
}

TEST(Vocabulary, PromptAndKeywordForms) {
  // The prompt would be 115 + 1 + 114 = 230 characters and is cut to 224, leaving 108 of the "x".
  // The 115 Chinese characters alone take 345 bytes, so a limit counted in bytes would fail here.
  auto long_plan = SttVocabularyPlan::from_hotwords(repeat("词", 115) + " " + repeat("x", 114));
  auto prompt = openai_prompt(long_plan);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(*prompt, repeat("词", 115) + " " + repeat("x", 108));

  auto plan = SttVocabularyPlan::from_hotwords(words(60));
  std::string url = append_deepgram_keywords("https://dg/v1/listen?model=nova", plan);
  // The address already has a "?", so each keyword brings exactly one "&", and 60 terms are cut to
  // the first 50, ending at w49.
  EXPECT_EQ(std::count(url.begin(), url.end(), '&'), 50);
  EXPECT_TRUE(url.starts_with("https://dg/v1/listen?model=nova&keywords=w0&keywords=w1"));
  EXPECT_TRUE(url.ends_with("&keywords=w49"));
  // Without a query the first keyword starts one with "?". The plus must be percent-encoded, since
  // many servers read a bare "+" in a query as a space.
  EXPECT_EQ(append_deepgram_keywords("https://dg", SttVocabularyPlan::from_hotwords("a+b 中")),
            "https://dg?keywords=a%2Bb&keywords=%E4%B8%AD");
}

TEST(Vocabulary, OnlineChannelsByAdapterName) {
  EXPECT_EQ(channel_for_online("openaiAudio"), OpenaiPrompt);
  EXPECT_EQ(channel_for_online("assemblyai"), AssemblyaiKeyterms);
  EXPECT_EQ(channel_for_online("deepgramListen"), DeepgramKeywords);
  EXPECT_EQ(channel_for_online("dashscopeAsr"), DashscopeVocabulary);
  EXPECT_EQ(channel_for_online("xunfeiSpeedAsr"), XunfeiHotwords);
  // Names are matched with their case, so a capital "O" falls through to the same default as a
  // missing name.
  EXPECT_EQ(channel_for_online("OpenaiAudio"), MultipartHotwords);
  EXPECT_EQ(channel_for_online(std::nullopt), MultipartHotwords);
}

TEST(UploadTimeout, GrowsWithDurationBetweenTenMinutesAndTwoHours) {
  using multipart_upload::local_upload_timeout;
  // Between the bounds a fraction counts: 100 gives 700 and 100.1 gives 701. Zero, negative,
  // infinite, NaN and missing durations get the ten-minute floor, so infinity must be caught
  // before the upper bound would turn it into two hours.
  const std::pair<std::optional<double>, long> cases[] = {
      {100.0, 700}, {25.0, 600}, {10.0, 600}, {3600.0, 7200}, {7200.0, 7200}, {100.1, 701},
      {0.0, 600},   {-5.0, 600}, {std::numeric_limits<double>::infinity(), 600},
      {std::numeric_limits<double>::quiet_NaN(), 600}, {std::nullopt, 600},
  };
  for (const auto& [duration, seconds] : cases)
    EXPECT_EQ(local_upload_timeout(duration).count(), seconds) << duration.value_or(-1);
}

TEST(GlossaryHotwords, EntryTokensAndCap) {
  // The term comes first, trimmed, and "kerno" is dropped as its repeat in another case. Western
  // and Chinese commas and semicolons, "、" and line ends separate aliases, but a tab does not, so
  // "x\ty" stays one token. "K-N" and "KN" count as different.
  EXPECT_EQ(glossary_reads::hotword_tokens_for_entry(" Kerno ", "kerno,科诺、 K-N ；\r\nKN，科诺;x\ty"),
            (std::vector<std::string>{"Kerno", "科诺", "K-N", "KN", "x\ty"}));

  // A token that does not fit is skipped and later ones are still tried. The 20 "b" would make
  // 11990 + 1 + 20 = 12011, "ccc" fits at 11994, and the last would make 12003.
  std::vector<std::string> tokens = {repeat("a", 11990), "bbbbbbbbbbbbbbbbbbbb", "ccc", "dddddddd"};
  auto build = glossary_reads::join_hotwords_under_cap(tokens);
  EXPECT_EQ(build.hotwords, repeat("a", 11990) + " ccc");
  EXPECT_TRUE(build.truncated);

  // A single token over the cap is shortened at its space instead of being dropped or cut inside
  // the run of "b".
  auto one = glossary_reads::join_hotwords_under_cap({repeat("a", 7000) + " " + repeat("b", 6000)});
  EXPECT_EQ(one.hotwords, repeat("a", 7000));
  EXPECT_TRUE(one.truncated);
  EXPECT_FALSE(glossary_reads::join_hotwords_under_cap({"a", "b"}).truncated);
}

TEST(GlossaryHotwords, BuiltFromEnabledTermsNewestFirstWithoutWrongForms) {
  testing::DbFixture db;
  // "Off" is the newest row but disabled. "Newer" precedes "Older", whose alias "newer" then
  // disappears as a repeat in another case. The alias "wrongform" matches the wrong form stored
  // below, again ignoring case, and must not be fed to the engine as a hot word.
  db.sql("INSERT INTO glossary_terms (term, aliases, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
         "('Older', 'newer', 1, 1, 1), ('Newer', 'NN,wrongform', 1, 2, 5), ('Off', '', 0, 3, 9)");
  db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, created_at_ms, updated_at_ms) "
         "VALUES ('WrongForm', 'Right', 1, 1, 1)");
  auto conn = db.conn();
  auto build = glossary_reads::build_glossary_hotwords(*conn);
  ASSERT_TRUE(build) << build.error();
  EXPECT_EQ(build->hotwords, "Newer NN Older");
  EXPECT_FALSE(build->truncated);
}

TEST(GlossaryHotwords, RuleHintsForWrongFormsStillPresent) {
  testing::DbFixture db;
  // "teh" qualifies with three hits and "recieve" with one because it is an accepted rule.
  // "seperate" is not in the text, and "wierd" gives no hint despite five hits, as the right form
  // stands in the same segment. "teh" occurs in two segments but yields one hint.
  db.sql("INSERT INTO correction_memory (before_text, after_text, hit_count, accepted_as_rule, created_at_ms, "
         "updated_at_ms) VALUES ('teh', 'the', 3, 0, 1, 1), ('recieve', 'receive', 1, 1, 1, 1), "
         "('seperate', 'separate', 2, 0, 1, 1), ('wierd', 'weird', 5, 0, 1, 1)");
  std::vector<storage::types::SegmentDto> segments(2);
  segments[0].text = "teh cat was wierd and weird";
  segments[1].text = "we recieve teh post";
  auto conn = db.conn();
  auto hints = glossary_reads::collect_correction_rule_hints(*conn, segments);
  ASSERT_TRUE(hints) << hints.error();
  EXPECT_EQ(*hints, (std::vector<std::string>{"correction_rule_hint:recieve->receive", "correction_rule_hint:teh->the"}));
}

}  // namespace
}  // namespace kerno::transcription
