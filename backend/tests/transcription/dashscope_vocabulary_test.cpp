// Which hot-word terms become DashScope vocabulary items, and their fingerprint.
#include <gtest/gtest.h>

#include "transcription/providers/dashscope_vocabulary.hpp"

namespace kerno::transcription::providers::dashscope_vocabulary {
namespace {

bool accepted(const std::string& term) {
  SttVocabularyPlan plan;
  plan.terms = {term};
  return !build_dashscope_vocabulary_items(plan).items.empty();
}

TEST(DashscopeVocabulary, TermAcceptance) {
  const std::pair<const char*, bool> cases[] = {
      {"a b c d e f g", true},                  // seven ASCII words
      {"a b c d e f g h", false},               // eight
      {"一二三四五六七八九十一二三四五", true},  // 15 characters
      {"一二三四五六七八九十一二三四五六", false},
      {"一二三四五六七八九十一二三四五a", false},  // 16 characters with one ASCII letter
      {"一二 a b c d e f g h", false},             // non-ASCII: 18 characters count, not 9 words
      {"一二 ab cd", true},
      {"   ", false},
  };
  for (const auto& [term, ok] : cases) {
    SCOPED_TRACE(term);
    EXPECT_EQ(accepted(term), ok);
  }
}

TEST(DashscopeVocabulary, ItemsAndFingerprint) {
  SttVocabularyPlan plan;
  plan.terms = {" 甲方 ", "乙方"};
  auto items = build_dashscope_vocabulary_items(plan).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].dump(), R"({"lang":"zh","text":"甲方","weight":4})");
  SttVocabularyPlan reversed;
  reversed.terms = {"乙方", "甲方"};
  const auto other = build_dashscope_vocabulary_items(reversed).items;
  EXPECT_EQ(vocabulary_items_hash(items), vocabulary_items_hash(build_dashscope_vocabulary_items(plan).items));
  EXPECT_NE(vocabulary_items_hash(items), vocabulary_items_hash(other));
  // Reference values of an independent SipHash-1-3 with the zero key (CPython's bytes hash
  // with PYTHONHASHSEED=0): one short block, one full block, two blocks and a tail.
  EXPECT_EQ(siphash13("a"), 4644417185603328019ULL);
  EXPECT_EQ(siphash13("12345678"), 3785724242978802311ULL);
  EXPECT_EQ(siphash13("123456789abcdefgh"), 78424065292164886ULL);
}

}  // namespace
}  // namespace kerno::transcription::providers::dashscope_vocabulary
