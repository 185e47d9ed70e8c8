// Default prompts, the override rule, and the cancel commands.
#include <gtest/gtest.h>

#include "llm/postprocess_harness.hpp"
#include "llm/prompt_defaults_cmd.hpp"

namespace kerno::testing {
namespace {

namespace prompts = llm::prompt_defaults_cmd;

// Counts line breaks plus one, so an empty text has one line and a closing line break would add
// another. The last check of the next test rules out such a break, which keeps the counts true.
std::size_t line_count(const std::string& s) { return static_cast<std::size_t>(std::ranges::count(s, '\n')) + 1; }

// Pins the key order, two texts word for word, and the shape of the others.
TEST(LlmPromptDefaults, SixTextsInOrder) {
  PostprocessHarness h;
  auto answer = h.call("get_llm_prompt_defaults");
  ASSERT_TRUE(answer.resolved);
  std::vector<std::string> keys;
  for (auto it = answer.value.begin(); it != answer.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"stageBSystem", "stageBInstructions", "autoPunctuateSystem",
                                            "autoPunctuateInstructions", "exportPolishSystem",
                                            "exportPolishInstructions"}));
  const Json& d = answer.value;
  EXPECT_EQ(d["autoPunctuateInstructions"],
            "任务：仅为“当前语段”补充自然中文标点。\n约束：\n1. 不改写词语，不补充省略内容。\n2. 不输出解释，不加引号标题。\n"
            "3. 仅返回处理后的当前语段正文。");
  EXPECT_EQ(d["autoPunctuateSystem"],
            "你是中文转写后处理助手。只给当前语段补充自然、克制的中文标点，不改写词语，不补充解释，不输出 markdown，不返回额外说明。");
  // The line counts catch a break lost or added when a text is edited.
  EXPECT_EQ(line_count(d["stageBInstructions"]), 13u);
  EXPECT_EQ(line_count(d["stageBSystem"]), 1u);
  EXPECT_EQ(line_count(d["exportPolishSystem"]), 1u);
  // Each placeholder has to survive an edit of the text. {body} must also come last, so that the
  // segments follow all instructions.
  const std::string polish = d["exportPolishInstructions"];
  for (const char* placeholder : {"{line_count}", "{batch_note}", "{rule_hints}", "{body}"})
    EXPECT_NE(polish.find(placeholder), std::string::npos) << placeholder;
  EXPECT_TRUE(polish.ends_with("语段内换行保留）：\n{body}"));
  for (const auto& [key, value] : d.items()) EXPECT_FALSE(value.get<std::string>().ends_with("\n")) << key;
}

// A missing or blank override gives the default; any other is used with its outer white space
// removed.
TEST(LlmPromptDefaults, OverrideRule) {
  EXPECT_EQ(prompts::resolve_prompt(std::nullopt, "默认"), "默认");
  EXPECT_EQ(prompts::resolve_prompt(std::string(" \t\n"), "默认"), "默认");
  EXPECT_EQ(prompts::resolve_prompt(std::string("  自定义 \n"), "默认"), "自定义");
}

// Covers ids that are blank, unknown, misspelt and registered. Both commands look in the same
// cancel map.
TEST(PostprocessCancel, CommandsAndTheirMessages) {
  PostprocessHarness h;
  auto cancel = [&](const std::string& command, const Json& req) { return h.call(command, Json{{"req", req}}); };
  // Ids are trimmed first, so two spaces count as missing.
  auto blank = cancel("postprocess_cancel_auto_punctuate", {{"request_id", "  "}});
  EXPECT_FALSE(blank.resolved);
  EXPECT_EQ(blank.value, "缺少自动标点请求 id。");
  EXPECT_EQ(cancel("postprocess_cancel_export_polish", {{"request_id", ""}}).value, "缺少导出润色请求 id。");
  // An unknown id is no error: the command resolves with false.
  EXPECT_EQ(cancel("postprocess_cancel_auto_punctuate", {{"request_id", "nothing"}}).value, false);
  // camelCase is not the cancel request's spelling.
  EXPECT_EQ(cancel("postprocess_cancel_auto_punctuate", {{"requestId", "x"}}).value,
            "invalid args `req` for command `postprocess_cancel_auto_punctuate`: missing field `request_id`");

  // Registers an id by hand, with no command running. The returned flag is the one the cancel
  // command sets.
  auto flag = h.cancel_state().register_request("job");
  // The spaces are trimmed, so this finds `job`.
  EXPECT_EQ(cancel("postprocess_cancel_export_polish", {{"request_id", " job "}}).value, true);
  EXPECT_TRUE(flag->load());
  // The same id again answers false: the first cancel has used up the registration.
  EXPECT_EQ(cancel("postprocess_cancel_export_polish", {{"request_id", "job"}}).value, false);
}

}  // namespace
}  // namespace kerno::testing
