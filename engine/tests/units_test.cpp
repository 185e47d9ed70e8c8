// Pure pieces of the engine: model id refusal and word grouping.

#include "config.hpp"
#include "model_store.hpp"
#include "token.hpp"
#include "transcript.hpp"

#include <gtest/gtest.h>

namespace kerno::engine {
namespace {

// The refused flag tells a bad id from a missing one: both fall back to the default, but only a
// bad one is kept in rejected_env.
struct ModelEnvCase {
  std::optional<std::string> env;
  std::string expected_id;
  bool refused;
};

void PrintTo(const ModelEnvCase& c, std::ostream* os) { *os << "env=" << c.env.value_or("(unset)"); }

class ModelSelectionTest : public ::testing::TestWithParam<ModelEnvCase> {};

TEST_P(ModelSelectionTest, RefusesUnsafeIdsAndFallsBackToDefault) {
  const auto& c = GetParam();
  const auto selection = select_model(c.env);
  EXPECT_EQ(selection.hub_id, c.expected_id);
  EXPECT_EQ(selection.rejected_env.has_value(), c.refused);
  // An id counts as explicit only when it was accepted and differs from the default:
  // acme/small-model does, while unset, blank and refused values do not.
  EXPECT_EQ(selection.explicit_from_env, !c.refused && c.expected_id != kDefaultHubModelId);
}

const std::string kDefault(kDefaultHubModelId);

// Surrounding blanks are trimmed and not refused. An empty part, a part made of one or two dots,
// or a backslash anywhere is refused.
INSTANTIATE_TEST_SUITE_P(Cases, ModelSelectionTest,
                         ::testing::Values(ModelEnvCase{std::nullopt, kDefault, false},
                                           ModelEnvCase{"   ", kDefault, false},
                                           ModelEnvCase{" acme/small-model ", "acme/small-model", false},
                                           ModelEnvCase{"acme//model", kDefault, true},
                                           ModelEnvCase{"acme/", kDefault, true},
                                           ModelEnvCase{"./model", kDefault, true},
                                           ModelEnvCase{"acme/..", kDefault, true},
                                           ModelEnvCase{"acme\\model", kDefault, true},
                                           ModelEnvCase{"acme/mo\\del", kDefault, true}));

TEST(CacheLayoutTest, DottedNamesAlsoLookUnderTheEscapedName) {
  // In the hub folder the dot turns into three underscores, so name.v2 becomes name___v2; the
  // models folder keeps the name as it is.
  const auto dirs = cache_dirs_for("/c", "ns/name.v2");
  EXPECT_NE(std::find(dirs.begin(), dirs.end(), fs::path("/c/models/ns/name.v2")), dirs.end());
  EXPECT_NE(std::find(dirs.begin(), dirs.end(), fs::path("/c/hub/ns/name___v2")), dirs.end());
  // An id without a namespace, or with a dot-dot part, gives no folders at all.
  EXPECT_TRUE(cache_dirs_for("/c", "just-a-name").empty());
  EXPECT_TRUE(cache_dirs_for("/c", "ns/../x").empty());
}

// The default confidence of 0.9 has to stay clear of the low-confidence flag, while the 0.2 given
// to one word below has to raise it.
Word word(const char* text, std::int64_t start, std::int64_t end, double confidence = 0.9) {
  return Word{text, start, end, confidence};
}

// The gap between one and two is 100 ms, and three begins one millisecond past kSegmentPauseMs. No
// gap separates four from three, but a joint segment would exceed kSegmentMaxMs by the length of
// three, so three segments come out.
TEST(SegmentGroupingTest, PausesAndLengthStartNewSegments) {
  const std::vector<Word> words = {
      word("one", 0, 300), word("two", 400, 700),                  // short gap: same segment
      word("three", 700 + kSegmentPauseMs + 1, 1600, 0.2),         // long pause: new segment
      word("four", 1600, 1600 + kSegmentMaxMs),                    // would make it too long
  };
  const auto segments = segments_from_words(words);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0]["text"], "one two");
  EXPECT_DOUBLE_EQ(segments[0]["start_sec"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(segments[0]["end_sec"].get<double>(), 0.7);
  EXPECT_EQ(segments[1]["text"], "three");
  EXPECT_TRUE(segments[1]["low_confidence"].get<bool>());
  EXPECT_FALSE(segments[0]["low_confidence"].get<bool>());
  EXPECT_EQ(segments[2]["kind"], "speech");
}

TEST(SpokenWordTest, DropsMarkersAndPronunciationVariants) {
  EXPECT_EQ(spoken_word("to(3)"), "to");
  EXPECT_EQ(spoken_word("hello"), "hello");
  for (const auto* marker : {"<s>", "</s>", "<sil>", "[NOISE]", "+SPN+"}) EXPECT_EQ(spoken_word(marker), "") << marker;
}

// The misses are a token of equal length with another last letter, a prefix, and an empty string.
TEST(TokenTest, OnlyTheExactTokenMatches) {
  EXPECT_TRUE(token_matches("kerno-abc", "kerno-abc"));
  EXPECT_FALSE(token_matches("kerno-abd", "kerno-abc"));
  EXPECT_FALSE(token_matches("kerno-ab", "kerno-abc"));
  EXPECT_FALSE(token_matches("", "kerno-abc"));
}

}  // namespace
}  // namespace kerno::engine
