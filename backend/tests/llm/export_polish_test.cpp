// Export polish logic without I/O: the line format, batch planning and halving, the
// prompt, reading answers with their fallbacks, alignment, merging and the retry rule.
#include <gtest/gtest.h>

#include <variant>

#include <fmt/format.h>

#include "llm/export_polish.hpp"
#include "llm/export_polish_cmd.hpp"

namespace kerno::llm::export_polish {
namespace {

const std::string RS = "\x1e";

// "p1", "p2", … joined with RS.
std::string numbered_body(std::size_t n, std::string_view prefix = "p") {
  std::vector<std::string> lines;
  for (std::size_t i = 1; i <= n; ++i) lines.push_back(fmt::format("{}{}", prefix, i));
  return join_export_polish_lines(lines);
}

// Planning and halving both work on body text, so the line rules come first: a batch has to count
// the same when it is read again on its own.
TEST(ExportPolishLines, SplittingAndPlanning) {
  using Lines = std::vector<std::string>;
  // Line feeds split a body only when it holds no separator; a single separator makes them part of
  // their line. Lines are trimmed, including the ideographic and no-break spaces, and those left
  // empty are dropped.
  const std::pair<std::string, Lines> bodies[] = {
      {"a" + RS + "b", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\nb" + RS + "c", {"a\nb", "c"}},
      {RS + RS + " x " + RS, {"x"}},
      {"", {}},
      {RS + RS, {}},
      {"\u3000甲\t" + RS + "\u00a0", {"甲"}},
  };
  for (const auto& [body, lines] : bodies) EXPECT_EQ(lines_from_export_polish_body(body), lines) << body;

  // Up to 120 lines stay in one batch. Beyond that, batches are filled to 100 and the rest goes
  // last: 121 gives 100 + 21, not 120 + 1.
  const std::pair<std::size_t, std::vector<std::size_t>> plans[] = {
      {0, {}}, {1, {1}}, {120, {120}}, {121, {100, 21}}, {200, {100, 100}}, {250, {100, 100, 50}}};
  for (const auto& [n, sizes] : plans) {
    std::vector<std::size_t> got;
    std::string rejoined;
    for (const auto& batch : plan_export_polish_batch_bodies(numbered_body(n))) {
      got.push_back(count_body_lines(batch));
      // The separator goes only between batches. The joined text must equal the original body,
      // which proves that no line is lost, repeated or moved.
      rejoined += (rejoined.empty() ? "" : RS) + batch;
    }
    EXPECT_EQ(got, sizes) << n;
    EXPECT_EQ(rejoined, numbered_body(n));
  }

  // The left half is rounded down, so 23 lines give 11 + 12. With fewer than two lines there is
  // nothing to split, and the result is empty.
  const std::pair<std::size_t, std::optional<std::pair<std::size_t, std::size_t>>> halves[] = {
      {2, std::pair{1, 1}}, {23, std::pair{11, 12}}, {25, std::pair{12, 13}}, {1, std::nullopt}, {0, std::nullopt}};
  for (const auto& [n, sizes] : halves) {
    auto split = split_export_polish_batch_body(numbered_body(n));
    ASSERT_EQ(split.has_value(), sizes.has_value()) << n;
    if (!split) continue;
    EXPECT_EQ(count_body_lines(split->first), sizes->first);
    EXPECT_EQ(count_body_lines(split->second), sizes->second);
    EXPECT_EQ(split->first + RS + split->second, numbered_body(n));
  }
}

// A blank template is valid because it means that the default is used. Any other template needs
// all four placeholders, in any surrounding text.
TEST(ExportPolishPrompt, TemplateAndHints) {
  EXPECT_TRUE(validate_export_polish_instructions_template("   "));
  EXPECT_TRUE(validate_export_polish_instructions_template("{line_count}{batch_note}{rule_hints}{body}"));
  EXPECT_EQ(validate_export_polish_instructions_template(" 正文：{body} ").error(),
            "导出润色 User 指令缺少占位符：{line_count}、{batch_note}、{rule_hints}。");

  const std::string tpl = "共{line_count}行{batch_note}{rule_hints}|{body}";
  EXPECT_EQ(build_export_polish_prompt("甲", 1, "", " 词A ", std::nullopt, tpl),
            "共1行\n\n项目专名/术语词表（如遇疑似同音、形近误写且与下列词条相符，请改为词条写法）：\n词A|甲");
  // The rules are passed before the glossary but printed after it. Both are trimmed, and an empty
  // one adds no heading, as the call above shows.
  EXPECT_EQ(build_export_polish_prompt("甲", 1, " 错→对 ", "词A", std::nullopt, tpl),
            "共1行\n\n项目专名/术语词表（如遇疑似同音、形近误写且与下列词条相符，请改为词条写法）：\n词A"
            "\n\n项目稳定纠错规则（须在对应行落实，优先级高于你的推断）：\n错→对|甲");
  // A hint that holds {body} gets the body too; a body that holds {line_count} keeps it.
  EXPECT_EQ(build_export_polish_prompt("{line_count}", 2, "", "见{body}", BatchPosition{2, 3}, tpl),
            "共2行\n\n【分批 2/3】下列为全稿按顺序切分的连续片段；break_after_line **仅相对本段** 0 起行下标。"
            "若非语义自然段结尾，**不要**在本段最后一行后分段。"
            "\n\n项目专名/术语词表（如遇疑似同音、形近误写且与下列词条相符，请改为词条写法）：\n见{line_count}|{line_count}");
  // Without a template the built-in one is used. It must end with the body, which is what lets the
  // command tests cut the lines back out of a prompt.
  const std::string by_default = build_export_polish_prompt("甲" + RS + "乙", 2, "", "", std::nullopt, std::nullopt);
  EXPECT_TRUE(by_default.ends_with("输入（2 行，语段之间以 Unicode RS「␞」分隔，语段内换行保留）：\n甲" + RS + "乙")) << by_default;
  for (const char* placeholder : {"{line_count}", "{batch_note}", "{rule_hints}", "{body}"})
    EXPECT_EQ(by_default.find(placeholder), std::string::npos) << placeholder;
  EXPECT_EQ(resolve_export_polish_system_prompt(" 系统 "), "系统");
}

// Reads answers from strict JSON down to plain text. A JSON object that is present but malformed
// is an error, while text without one may still pass if its line count is close enough.
TEST(ExportPolishAnswer, ParsingAndFallbacks) {
  using Lines = std::vector<std::string>;
  using Breaks = std::vector<std::uint64_t>;
  struct Case {
    const char* name;
    std::string answer;
    std::size_t expected;
    // A pair asks for exactly these lines and breaks. Text is the start of the expected error, and
    // empty text asks only that parsing succeeds.
    std::variant<std::pair<Lines, Breaks>, std::string> result;  // or the error's start
  };
  std::string plain95, plain94, plain101;
  // The three texts sit on either side of the limits for 100 expected lines: 95 is accepted, 94 is
  // too few and 101 too many. They also vary the line ends; the blank lines between the 95 must
  // not be counted, or that text would be over the limit.
  for (int i = 1; i <= 101; ++i) {
    if (i <= 94) plain94 += fmt::format("行{}\r\n", i);
    if (i <= 95) plain95 += fmt::format("行{}\n\n", i);
    plain101 += fmt::format("行{}\n", i);
  }
  const Case cases[] = {
      {"plain object", R"({"lines":[" a ","b\r\nc"],"break_after_line":[1,0,1,7]})", 2,
       std::pair{Lines{"a", "b\nc"}, Breaks{1, 0, 1, 7}}},
      {"fenced after reasoning", "<think>想</think>好的：\n```json\n{\"lines\":[\"a\",\"b\"]}\n```", 2,
       std::pair{Lines{"a", "b"}, Breaks{}}},
      {"surplus lines fold into the last", R"({"lines":["a","b","c"]})", 2, std::pair{Lines{"a", "bc"}, Breaks{}}},
      {"missing lines are padded", R"({"lines":["a"]})", 3, std::pair{Lines{"a", "", ""}, Breaks{}}},
      {"paragraphs give breaks", R"({"lines":["一二","三四","五六"],"paragraphs":["一二三四","五六"]})", 3,
       std::pair{Lines{"一二", "三四", "五六"}, Breaks{1}}},
      {"bare array of strings", R"([" x ","y"])", 2, std::pair{Lines{"x", "y"}, Breaks{}}},
      {"array inside prose", R"(结果 ["x","y"] 完)", 2, std::pair{Lines{"x", "y"}, Breaks{}}},
      {"95 plain lines for 100", plain95, 100, std::string()},
      {"one plain line for 3", "只有一行", 3, std::pair{Lines{"只有一行", "", ""}, Breaks{}}},
      {"no lines but breaks", R"({"lines":[],"break_after_line":[1]})", 3, "模型未返回 lines（标点行）。请重试。"},
      {"lines of the wrong type", R"(说明 {"lines":"a"})", 1, "模型未返回可解析的 JSON（需 lines + break_after_line）："},
      {"lines given twice", R"({"lines":["a"],"lines":["b"]})", 1, "模型未返回可解析的 JSON（需 lines + break_after_line）："},
      {"null breaks", R"({"lines":["a"],"break_after_line":null})", 1, "模型未返回可解析的 JSON（需 lines + break_after_line）："},
      {"94 plain lines for 100", plain94, 100, "LLM 返回中未找到 JSON 对象。预期约 100 行。预览：行1"},
      {"101 plain lines for 100", plain101, 100, "LLM 返回中未找到 JSON 对象。预期约 100 行。预览：行1"},
      {"empty array is read as plain text", "[]", 2, std::pair{Lines{"[]", ""}, Breaks{}}},
      {"nothing", " ", 2, "LLM 返回中未找到 JSON 对象。预期约 2 行。预览："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_export_polish_json(c.answer, c.expected);
    if (const auto* want = std::get_if<std::pair<Lines, Breaks>>(&c.result)) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->lines, want->first);
      EXPECT_EQ(got->breaks, want->second);
    } else if (const auto& start = std::get<std::string>(c.result); start.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(start)) << got.error();
    }
  }
}

// Parsing and alignment work in two steps. The parser pads missing lines with empty text, then
// alignment fills each blank from the same position in the batch, so the speaker's words are kept
// when the model leaves lines out.
TEST(ExportPolishAnswer, AlignmentToTheBatch) {
  const std::string batch = numbered_body(100, "原");
  std::string plain;
  for (int i = 1; i <= 95; ++i) plain += fmt::format("新{}\n", i);
  auto parsed = parse_export_polish_json(plain, 100);
  ASSERT_TRUE(parsed) << parsed.error();
  align_punct_lines_to_batch(parsed->lines, 100, batch);
  ASSERT_EQ(parsed->lines.size(), 100u);
  EXPECT_EQ(parsed->lines[94], "新95");
  EXPECT_EQ(parsed->lines[95], "原96");
  EXPECT_EQ(parsed->lines[99], "原100");

  std::vector<std::string> short_lines = {"甲"};
  align_punct_lines_to_batch(short_lines, 3, "a" + RS + "b" + RS + "c");
  EXPECT_EQ(short_lines, (std::vector<std::string>{"甲", "b", "c"}));
  std::vector<std::string> blank = {"x", " ", "y", "z"};
  align_punct_lines_to_batch(blank, 3, "a" + RS + "b" + RS + "c");
  // The blank at index 1 is filled with "b" from the batch, and the surplus "z" is added to the
  // last expected line.
  EXPECT_EQ(blank, (std::vector<std::string>{"x", "b", "yz"}));
  // With 0 lines expected there is no position to fill, so the blank is dropped and the real line
  // stays.
  std::vector<std::string> none_expected = {"x", " "};
  align_punct_lines_to_batch(none_expected, 0, "");
  EXPECT_EQ(none_expected, (std::vector<std::string>{"x"}));

  // Nothing but blank lines is an error, the same as no lines at all, whatever count is expected.
  // This message is one of those that lead to a retry.
  EXPECT_EQ(normalize_lines({" ", ""}, 0).error(), "润色 lines 为空，请重试。");
  EXPECT_EQ(normalize_lines({}, 2).error(), "润色 lines 为空，请重试。");
  EXPECT_EQ(normalize_lines({" a ", " "}, 0).value(), (std::vector<std::string>{"a"}));
}

// Each batch's breaks are moved by the number of lines before it. In the second call the first
// batch has 3 lines: its break 2 is on the inner edge and is dropped, and 0, 1 and 40 become 3, 4
// and 43.
TEST(ExportPolishMerge, OffsetsAndInnerBoundaries) {
  const auto merged = merge_export_polish_batches({{{"a"}, {99, 10}}, {{"b"}, {5, 19, 5}}}, {100, 20});
  EXPECT_EQ(merged.lines, (std::vector<std::string>{"a", "b"}));
  // 99 is the last line of the first batch and is dropped. 5 and 19 become 105 and 119, the
  // repeated 5 is removed, and the result is sorted although 99 and 10 came in reverse.
  EXPECT_EQ(merged.breaks, (std::vector<std::uint64_t>{10, 105, 119}));
  // The last batch keeps its own last line and out-of-range breaks; a missing count is 0.
  EXPECT_EQ(merge_export_polish_batches({{{}, {2}}, {{}, {0, 1, 40}}}, {3}).breaks, (std::vector<std::uint64_t>{3, 4, 43}));
}

// The decision rests on the message text, so rewording an error can switch its retry on or off.
// Failures of content are retried; cancellation, HTTP errors, missing choices and timeouts are
// not.
TEST(ExportPolishRetry, WhichFailuresAreRetried) {
  const std::pair<const char*, bool> errors[] = {
      {"润色 lines 为空，请重试。", true},
      {"LLM 返回中未找到 JSON 对象。预期约 3 行。预览：x", true},
      {"模型未返回可解析的 JSON（需 lines + break_after_line）：bad", true},
      {"x 模型输出被截断（finish_reason=length，max_tokens=1280），请缩小导出范围或改用云端 LLM。", true},
      {"润色结果为空，请重试或取消勾选大模型润色。", true},
      {"润色返回格式无法解析。", true},
      {"大模型润色请求已取消。", false},
      {"润色服务返回异常（HTTP 500），请检查 provider 配置或稍后重试。", false},
      {"自动标点返回缺少 choices。", false},
      {"大模型润色超时，请检查网络或稍后重试。", false},
  };
  // The truncation case begins with "x", so that marker has to be found anywhere in the message
  // and not only at its start.
  for (const auto& [error, retried] : errors) EXPECT_EQ(export_polish_error_is_retriable(error), retried) << error;
}

}  // namespace
}  // namespace kerno::llm::export_polish

namespace kerno::llm::export_polish_cmd {
namespace {

// Pins the sizes that go with a request. Budget and timeout grow with the text but level off:
// 1,000,000 characters give 900 and 180, far from in proportion to the 126 and 47 for 3099.
TEST(ExportPolishBudget, TokensTimeOutsAndTruncation) {
  EXPECT_EQ(export_polish_max_tokens(3099, 100), 7968u);
  EXPECT_EQ(export_polish_max_tokens(5, 1), 1280u);
  EXPECT_EQ(export_polish_max_tokens(200000, 100), 28000u);
  EXPECT_EQ(export_polish_timeout(3099, true).count(), 126);
  EXPECT_EQ(export_polish_timeout(3099, false).count(), 47);
  EXPECT_EQ(export_polish_timeout(1000000, true).count(), 900);
  EXPECT_EQ(export_polish_timeout(1000000, false).count(), 180);
  // The first flag picks the field, "format" or "response_format", and the second turns JSON mode
  // on. With it off, the body is left as it was, which is what the plain second request to a cloud
  // server relies on.
  EXPECT_EQ(apply_export_polish_json_mode({{"model", "m"}}, true, true).dump(), R"({"format":"json","model":"m"})");
  EXPECT_EQ(apply_export_polish_json_mode({{"model", "m"}}, false, true).dump(),
            R"({"model":"m","response_format":{"type":"json_object"}})");
  EXPECT_EQ(apply_export_polish_json_mode({{"model", "m"}}, false, false).dump(), R"({"model":"m"})");
  // 161 characters are one over the limit of 160. Each is three bytes long, so the cut must fall
  // at byte 480, between characters; exactly 160 stay whole and get no ellipsis.
  std::string chinese;
  for (int i = 0; i < 161; ++i) chinese += "字";
  EXPECT_EQ(truncate_err(chinese), chinese.substr(0, 160 * 3) + "…");
  EXPECT_EQ(truncate_err(chinese.substr(0, 160 * 3)), chinese.substr(0, 160 * 3));
}

}  // namespace
}  // namespace kerno::llm::export_polish_cmd
