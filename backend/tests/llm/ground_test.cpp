// Stage-B lexicon operations: reading the model's answer (fenced, bare, broken or cut off)
// and grounding each proposed change in the lexicon pack or dropping it with its reason.
#include <gtest/gtest.h>

#include "llm/lexicon_ops/ground.hpp"
#include "llm/lexicon_ops/parse.hpp"

namespace kerno::llm::lexicon_ops {
namespace {

using ground::filter_grounded_lexicon_ops;
using ground::RefineSegmentItem;
using types::LexiconProofreadOp;

// Each value is already valid JSON, so only the reading of one operation is tested here. A missing
// op becomes update_text, and strings are trimmed before they are judged, which is why a uid of
// one space is rejected like an empty one.
TEST(LexiconParse, OperationObjects) {
  struct Case {
    const char* name;
    const char* value;
    std::optional<std::vector<std::string>> fields;  // op, uid, text, type, ref; none: rejected
  };
  // Missing evidence and bad evidence are treated differently. With no evidence key the operation
  // is read as punctuation with the ref 补标点, but evidence that is a string, or has a blank type,
  // rejects it. A type key that is present is decisive: with type 1 and evidence_type "rule" the
  // second key is not used as a fallback. The ref is more lenient, as the number 3 merely leaves
  // it empty.
  const Case cases[] = {
      {"no evidence is punctuation", R"({"uid":" a ","text":" 你好。 "})",
       std::vector<std::string>{"update_text", "a", "你好。", "punctuation", "补标点"}},
      {"alternative keys", R"({"op":" merge ","uid":"a","text":"x","evidence":{"evidenceType":" rule ","reference":" 甲→乙 "}})",
       std::vector<std::string>{"merge", "a", "x", "rule", "甲→乙"}},
      {"ref may be missing", R"({"uid":"a","text":"x","evidence":{"evidence_type":"glossary","ref":3}})",
       std::vector<std::string>{"update_text", "a", "x", "glossary", ""}},
      {"numeric type wins over evidence_type", R"({"uid":"a","text":"x","evidence":{"type":1,"evidence_type":"rule"}})",
       std::nullopt},
      {"evidence not an object", R"({"uid":"a","text":"x","evidence":"rule"})", std::nullopt},
      {"blank type", R"({"uid":"a","text":"x","evidence":{"type":"  "}})", std::nullopt},
      {"blank uid", R"({"uid":" ","text":"x"})", std::nullopt},
      {"text not a string", R"({"uid":"a","text":1})", std::nullopt},
      {"not an object", R"("a")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto op = parse::parse_lexicon_op_from_value(Json::parse(c.value));
    // Stops the test when the two sides disagree, so that inside the branch below c.fields is
    // known to hold a value when it is dereferenced.
    ASSERT_EQ(op.has_value(), c.fields.has_value());
    if (op) {
      EXPECT_EQ((std::vector<std::string>{op->op, op->uid, op->text, op->evidence_type, op->evidence_ref}), *c.fields);
    }
  }
}

// A reply that parses as a whole yields its operations and its rationale. One that does not is
// searched for complete operation objects, and then the rationale is given up even if its text is
// still there.
TEST(LexiconParse, AnswersAndSalvage) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> uids;  // of the readable operations
    // Counts complete objects that cannot be read as operations, such as one with an empty uid. An
    // object cut off in the middle is not counted: the truncated case has one of each and expects
    // 1.
    std::uint64_t malformed;
    std::optional<std::string> rationale;
  };
  // In the bare array the first object is taken as the whole answer. It has no ops key, so the
  // result is an empty list and not an error, and b is never reached. In the trailing comma case
  // the object is invalid JSON, so a is salvaged but the rationale "r" is lost.
  const Case cases[] = {
      {"fenced object", "<think>…</think>```json\n{\"ops\":[{\"uid\":\"a\",\"text\":\"x\"},{\"uid\":\"\"}],\"rationale\":\"理由\"}\n```",
       {"a"}, 1, "理由"},
      {"bare array is taken by its first object", R"([{"uid":"a","text":"x"},{"uid":"b","text":"y"}])", {}, 0, std::nullopt},
      {"ops of the wrong type", R"({"ops":{"uid":"a"}})", {}, 0, std::nullopt},
      {"cut off after two operations",
       R"({"ops":[{"uid":"a","text":"甲","evidence":{"type":"rule","ref":"x→y"}},{"uid":"","text":"z"},{"uid":"b","text":"乙"},{"uid":"c","te)",
       {"a", "b"}, 1, std::nullopt},
      {"trailing comma makes the object invalid", R"(结果：{"ops":[{"uid":"a","text":"x"},],"rationale":"r"})", {"a"}, 0,
       std::nullopt},
      {"broken array with a valid inner array", R"({"ops": [{"uid":"a","text":"x"}, {"uid":"b","text":"y"}] "rationale"})",
       {"a", "b"}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse::parse_lexicon_proofread_json_lenient(c.reply);
    // All these cases must succeed, including those with no operations, because an answer without
    // usable operations differs from an unreadable one.
    ASSERT_TRUE(parsed) << parsed.error();
    std::vector<std::string> uids;
    for (const auto& op : parsed->ops) uids.push_back(op.uid);
    EXPECT_EQ(uids, c.uids);
    EXPECT_EQ(parsed->malformed, c.malformed);
    EXPECT_EQ(parsed->rationale, c.rationale);
  }
  // None of these parses as a whole, and none contains a complete operation object to salvage:
  // plain prose, an array of bare numbers, and an object cut off at its uid. Only then does the
  // parser return its error.
  for (const char* nothing : {"抱歉，我无法完成。", R"({"ops":[1,2)", R"("ops": [ {"uid": )"}) {
    SCOPED_TRACE(nothing);
    auto parsed = parse::parse_lexicon_proofread_json_lenient(nothing);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "智能改稿返回格式不完整，已跳过该批次中无法解析的部分。");
  }
}

TEST(LexiconGround, WrongRightReferencesAndTextCores) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  // The two arrows follow different rules. Around → both sides are trimmed, and an empty left side
  // or two equal sides give no pair. Around -> equal sides and even two empty ones are kept. The →
  // is looked for first, so a→b->c splits into a and b->c.
  const std::pair<const char*, Pair> refs[] = {
      {" 千闻 → 千问 ", Pair({"千闻", "千问"})}, {"a→a", std::nullopt},          {"→b", std::nullopt},
      {"a->a", Pair({"a", "a"})},               {"->", Pair({"", ""})},          {"ab", std::nullopt},
      {"a→b->c", Pair({"a", "b->c"})},
  };
  for (const auto& [ref, pair] : refs) EXPECT_EQ(ground::parse_wrong_right_ref(ref), pair) << ref;

  // The core drops spaces and punctuation but keeps letters, digits, Chinese characters and ①,
  // with no change of case. So 2.0 becomes 20.
  EXPECT_EQ(ground::normalize_text_core("Kerno 2.0，你好！①"), "Kerno20你好①");
  // Two texts differ only in punctuation when their cores are equal; here both are 你好世界. Case and
  // full-width digits survive in the core, so the next two pairs count as real changes.
  EXPECT_TRUE(ground::is_punctuation_only_change("你好，世界。", "你好 世界"));
  EXPECT_FALSE(ground::is_punctuation_only_change("Kerno", "kerno"));
  EXPECT_FALSE(ground::is_punctuation_only_change("１２", "12"));
}

// The cases below depend on these entries. The right side 千问 also occurs inside the term 通义千问, so
// a text can satisfy a rule and a term at once.
const glossary::lexicon_pack::LexiconPack kPack{
    .terms = {"Kerno", "通义千问"},
    .rules = {{.wrong = "千闻", .right = "千问", .confidence = "high"}, {.wrong = "转血", .right = "转写", .confidence = "medium"}}};

struct Outcome {
  std::string type;  // accepted evidence type; empty: dropped
  std::string ref_or_warning;
};

// Runs one operation against a single segment and folds the result into one Outcome. An accepted
// item is returned at once; otherwise exactly one warning is expected, and it becomes the second
// field.
Outcome ground_one(const std::string& old_text, const std::string& new_text, const std::string& type,
                   const std::string& ref) {
  auto result = filter_grounded_lexicon_ops(kPack, {{"u", 0, 1, old_text}},
                                            {{.op = "update_text", .uid = "u", .text = new_text,
                                              .evidence_type = type, .evidence_ref = ref}});
  EXPECT_TRUE(result) << result.error();
  if (!result->items.empty()) return {result->items[0].evidence.type, result->items[0].evidence.ref};
  EXPECT_EQ(result->warnings.size(), 1u);
  return {"", result->warnings.empty() ? "" : result->warnings[0]};
}

TEST(LexiconGround, EachOperationAgainstItsSegment) {
  // Texts of known length for the limits on homophone guesses, which compare the new core length
  // with the old. From ten, 7 characters give 0.7 and pass while 6 give 0.6 and fail. From twenty,
  // 27 give 1.35 and pass while 28 give 1.4 and fail.
  const std::string ten = "一二三四五六七八九十", twenty = ten + ten;
  struct Case {
    const char* name;
    std::string old_text, new_text, type, ref;
    Outcome outcome;
  };
  // A punctuation-only change is accepted first, whatever the evidence claims. Otherwise the type
  // is lower-cased or mapped from its Chinese name, and the ref is checked against the pack. A
  // rule that explains the change is tried before a homophone guess: 通义千闻的转血 keeps its length and
  // would pass as a guess, yet it comes out as rule. Claims with no basis and claims that the text
  // does not bear out get different warnings.
  const Case cases[] = {
      {"punctuation only, whatever the evidence", "你好世界", "你好，世界。", "glossary", "无关", {"punctuation", "补标点"}},
      {"spaces only", "你好 世界", "你好世界", "rule", "", {"punctuation", "补标点"}},
      {"rule named by its arrow", "用通义千闻转写", "用通义千问转写。", "规则", "千闻→千问", {"rule", "千闻→千问"}},
      {"rule with an ASCII arrow", "用通义千闻转写", "用通义千问转写", "RULE", "千闻->千问", {"rule", "千闻->千问"}},
      {"Glossary capitalised", "用通一千问", "用通义千问", "Glossary", "通义千问", {"glossary", "通义千问"}},
      {"术语 is glossary", "用通一千问", "用通义千问", "术语", "通义千问", {"glossary", "通义千问"}},
      {"词表 with a pair to a term", "用通一千问", "用通义千问", "词表", "通一千问→通义千问", {"glossary", "通一千问→通义千问"}},
      {"homophone pair whose right side is a term", "用通一千问", "用通义千问", "同音", "通一千问→通义千问",
       {"homophone", "通一千问→通义千问"}},
      {"inconsistent term", "kerno 好用", "Kerno 好用", "术语统一", "统一为：Kerno", {"inconsistent_term", "统一为：Kerno"}},
      {"rule rescue of an ungrounded claim", "通义千闻的转血", "通义千问的转血", "homophone", "猜的", {"rule", "千闻→千问"}},
      {"homophone guess at 0.7", ten, "甲乙丙丁戊己庚", "homophone", "猜的", {"llm_homophone", "猜的"}},
      {"homophone guess at 1.35 without a ref", twenty, twenty + "甲乙丙丁戊己庚", "同音猜测", "",
       {"llm_homophone", "模型同音推测"}},
      {"no letters before: up to 32", "……", std::string(32, 'a'), "homophone", "x", {"llm_homophone", "x"}},
      {"ratio 0.6", ten, "甲乙丙丁戊己", "homophone", "猜的", {"", "丢弃无依据 op uid=u evidence=homophone:猜的"}},
      {"ratio 1.4", twenty, twenty + "甲乙丙丁戊己庚辛", "同音", "", {"", "丢弃无依据 op uid=u evidence=homophone:"}},
      {"no letters before: 33", "……", std::string(33, 'a'), "homophone", "x", {"", "丢弃无依据 op uid=u evidence=homophone:x"}},
      {"grounded glossary that the text lacks", "今天天气", "明天下雨了吧朋友们", "glossary", "通义千问",
       {"", "丢弃依据与语段不符 op uid=u evidence=glossary:通义千问"}},
      {"punctuation claimed for a word change", "今天天气", "明天下雨了吧朋友们", "标点", "",
       {"", "丢弃依据与语段不符 op uid=u evidence=punctuation:补标点"}},
      {"unknown type", "今天天气", "明天下雨了吧朋友们", "Style", "x", {"", "丢弃无依据 op uid=u evidence=style:x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = ground_one(c.old_text, c.new_text, c.type, c.ref);
    EXPECT_EQ(got.type, c.outcome.type);
    EXPECT_EQ(got.ref_or_warning, c.outcome.ref_or_warning);
  }
}

// Feeds one mixed batch through the filter, since order, replacement and counters only show when
// several operations meet.
TEST(LexiconGround, CountersOrderAndReplacement) {
  const std::vector<RefineSegmentItem> segments = {
      {"s1", 0, 1, "第一句"}, {"s2", 1, 2, "第二句"}, {"s3", 2, 3, "第三句"}, {"s4", 3, 4, "不变"}};
  const auto op = [](std::string kind, std::string uid, std::string text) {
    return LexiconProofreadOp{.op = std::move(kind), .uid = std::move(uid), .text = std::move(text),
                              .evidence_type = "punctuation", .evidence_ref = "补标点"};
  };
  // The s1 operation is given twice and the later text 第一句。 replaces the earlier one. Accepted
  // items come out as s1, s2, s3, although the answer named s3 first.
  auto result = filter_grounded_lexicon_ops(kPack, segments,
                                            {op("update_text", "s3", "第三句。"), op("merge", "s1", "x"),
                                             op("update_text", "s1", "第一句，"), op("update_text", "s9", "第九句。"),
                                             op("update_text", "s4", "不变"), op("update_text", "s1", "第一句。"),
                                             op("update_text", "s2", "第二句！")});
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> items;
  for (const auto& item : result->items) items.push_back(item.uid + ":" + item.text);
  EXPECT_EQ(items, (std::vector<std::string>{"s1:第一句。", "s2:第二句！", "s3:第三句。"}));
  // Only the merge and the unknown uid leave warnings. The unchanged s4 is merely counted, and the
  // replaced s1 text leaves no trace.
  EXPECT_EQ(result->warnings, (std::vector<std::string>{"丢弃非 update_text op：merge", "丢弃未知 uid：s9"}));
  // Comparing the dumped text fixes the key names and their order as well as the numbers. The 2
  // under invalid is the merge plus the unknown s9.
  EXPECT_EQ(Json(result->stats).dump(),
            R"({"parseMalformed":0,"unchanged":1,"invalid":2,"ungrounded":0,"evidenceMismatch":0,"llmHomophone":0})");
  EXPECT_EQ(Json(result->items[0]).dump(), R"({"uid":"s1","text":"第一句。","evidence":{"type":"punctuation","ref":"补标点"}})");

  // The refinement checker still guards the input itself.
  auto repeated = filter_grounded_lexicon_ops(kPack, {{"a", 0, 1, "甲"}, {"a", 1, 2, "乙"}}, {op("update_text", "a", "甲。")});
  // A uid repeated among the segments fails the whole call, unlike one repeated among the
  // operations, which only replaces the earlier text.
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "重复 uid：a");
}

}  // namespace
}  // namespace kerno::llm::lexicon_ops
