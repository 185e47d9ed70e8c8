/*
 * Tests the settings profile as it travels between JSON, YAML text and a file chosen in a dialog.
 * ScriptedDialogs stands in for the user: it answers with a path, or with nothing for a cancelled
 * dialog, while it is in scope. Export takes a document already built by from_json, and import
 * returns JSON, so a round trip can be compared value by value. Other tests cover the YAML reader
 * and writer alone, the scan for secrets, the refusal messages and the command line.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "maintenance/profile/profile_cmd.hpp"
#include "maintenance/profile/settings.hpp"
#include "maintenance/profile/yaml.hpp"
#include "platform/dialogs.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/test_support.hpp"

namespace fs = std::filesystem;
namespace profile = kerno::maintenance::profile;
namespace dialogs = kerno::platform::dialogs;
using kerno::Json;
using kerno::testing::ScriptedDialogs;
using kerno::testing::TempDir;

namespace {

// Runs the whole import, dialog and file reading included, on a text. The file and the scripted
// answer last only for this call, so cases cannot affect each other.
std::expected<Json, std::string> import_text(const std::string& text) {
  TempDir dir;
  const fs::path file = dir.path() / "p.yaml";
  kerno::testing::write_file(file, text);
  ScriptedDialogs answer(file);
  return profile::import_settings_profile();
}

// The model "1.5" and the theme "true" are strings that plain YAML would read as a number and a
// boolean, so they test the quoting. The polish instructions carry their four placeholders, since
// import refuses a template that lacks one.
const Json kFullProfile = Json::parse(R"({
  "version": 2,
  "llm": {"provider_id": "deepseek", "base_url": "https://api.deepseek.com", "model": "1.5", "api_key_id": "default",
          "prompt": {"stage_b_system": "第一行\n第二行\n", "export_polish_instructions": "共 {line_count} 行{batch_note}\n{rule_hints}\n{body}"}},
  "online_stt": {"enabled": true, "provider_id": "dashscope", "endpoint": "https://dashscope.aliyuncs.com", "timeout_ms": 120000},
  "editor": {"tab_advance_loops_segment": false, "playback_scroll_follow": "edge", "global_playback_rate": 1.25,
             "transcript_font_px": 13, "shell_theme": "true", "accent_color": "#c8893a"},
  "local_asr": {"hub_model_id": "iic/model", "recognition_language": "zh"}
})");

}  // namespace

TEST(SettingsProfile, ExportWritesYamlThatImportReadsBackUnchanged) {
  TempDir dir;
  const fs::path target = dir.path() / "kerno-profile.yaml";
  auto document = profile::SettingsProfileV1::from_json(kFullProfile);
  ASSERT_TRUE(document) << document.error();
  {
    // The inner scope ends this scripted answer before another is set up for the import.
    ScriptedDialogs answer(target);
    auto written = profile::export_settings_profile(*document);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, target.string());
  }
  const std::string yaml = kerno::testing::read_file(target);
  // The first and third checks need quotes to keep a string a string. The prompt ends in one line
  // feed, which a plain | block preserves. The timeout is a real number and stays unquoted.
  EXPECT_NE(yaml.find("  model: '1.5'\n"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("    stage_b_system: |\n      第一行\n      第二行\n"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("  shell_theme: 'true'\n"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("  timeout_ms: 120000\n"), std::string::npos) << yaml;
  // Searching backwards from position 0 can match only at the start, so this demands that version
  // is the first line.
  EXPECT_EQ(yaml.rfind("version: 2\n", 0), 0u) << yaml;

  ScriptedDialogs answer(target);
  auto imported = profile::import_settings_profile();
  ASSERT_TRUE(imported) << imported.error();
  // Equality of the JSON values also covers their types, so a model that came back as the number
  // 1.5 would fail.
  EXPECT_EQ(*imported, kFullProfile);
}

TEST(SettingsProfile, TextsThatNeedQuotesOrBlocksComeBackIdentical) {
  // Each text would change or break if written bare: some look like null, a boolean or a number,
  // some hold YAML punctuation, and some have blanks or line feeds at an edge that a reader would
  // trim.
  const char* texts[] = {"", " lead", "trail ", "a: b", "x #y", "- item", "'quoted'", "\"dq\"", "null", "~", "yes", "0x1F",
                         "1e3", ".inf", "tab\there", "two\n\nbreaks\n\n", "\n starts with a break", "中文：冒号", "#hash"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The model field is merely a slot for the sample. Only the writer and the reader run here,
    // not the profile's own checks, so an empty text is usable as well.
    Json doc = {{"version", 1}, {"llm", {{"provider_id", "p"}, {"base_url", "u"}, {"model", text}}}};
    auto parsed = profile::parse_yaml(profile::write_yaml(doc));
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(profile::yaml_to_json(*parsed), doc) << profile::write_yaml(doc);
  }
  // An empty mapping has no lines of its own to write. It has to come back as an empty object and
  // not as null.
  Json empty_prompt = {{"version", 1}, {"llm", {{"provider_id", "p"}, {"base_url", "u"}, {"model", "m"}, {"prompt", Json::object()}}}};
  auto parsed = profile::parse_yaml(profile::write_yaml(empty_prompt));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(profile::yaml_to_json(*parsed), empty_prompt);
}

TEST(SettingsProfile, ImportRefusesWithItsMessages) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"a nested api key below an unlisted key", "version: 1\nextra:\n  deeper:\n    apiKey: x\n",
       "profile 含敏感字段 `api_key`，请移除 API Key / Token / Secret 后再导入。"},
      {"a bearer text in a prompt",
       "version: 1\nllm:\n  provider_id: p\n  base_url: u\n  model: m\n  prompt:\n    stage_b_system: 'Authorization: Bearer abc'\n",
       "profile 含敏感字段 `token`，请移除 API Key / Token / Secret 后再导入。"},
      {"a misspelt key", "version: 1\nllm:\n  provider: p\n  base_url: u\n  model: m\n",
       "profile 字段无效：unknown field `provider`, expected one of `provider_id`, `base_url`, `model`, `api_key_id`, `prompt`"},
      {"version 3", "version: 3\n", "仅支持导入 version=1 或 2 的 profile，当前为 3。"},
      {"a version above 255", "version: 300\n", "profile 字段无效：invalid value: integer `300`, expected u8"},
      {"a quoted version", "version: '1'\n", "profile 字段无效：invalid type: string \"1\", expected u8"},
      {"a key given twice", "version: 1\nversion: 2\n", "profile 格式无效：duplicate key `version` in one mapping"},
      {"a missing base_url", "version: 1\nllm:\n  provider_id: p\n  model: m\n", "profile 字段无效：missing field `base_url`"},
      {"a blank base_url", "version: 1\nllm:\n  provider_id: p\n  base_url: '  '\n  model: m\n",
       "LLM profile 缺少 provider_id / base_url / model。"},
      {"a plain number as model", "version: 1\nllm:\n  provider_id: p\n  base_url: u\n  model: 123\n",
       "profile 字段无效：invalid type: integer `123`, expected a string"},
      {"online settings without timeout", "version: 1\nonline_stt:\n  enabled: true\n  provider_id: x\n",
       "profile 字段无效：missing field `timeout_ms`"},
      {"online settings with an empty provider", "version: 1\nonline_stt:\n  enabled: true\n  provider_id: ''\n  timeout_ms: 5\n",
       "在线 STT profile 缺少 provider_id。"},
      {"a polish template without its body", "version: 1\nllm:\n  provider_id: p\n  base_url: u\n  model: m\n  prompt:\n    export_polish_instructions: '{line_count}{batch_note}{rule_hints}'\n",
       "导出润色 User 指令缺少占位符：{body}。"},
      {"an alias", "version: 1\nllm: &a\n  provider_id: p\n  base_url: u\n  model: m\nonline_stt: *a\n",
       "profile 格式无效：YAML 别名（alias）不受支持，位于第 6 行"},
      {"two documents", "version: 1\n---\nversion: 2\n", "profile 格式无效：the file holds more than one YAML document"},
      {"UTF-16 text", std::string("\xff\xfe" "v\0e\0", 6), "读取 profile 失败: 文件不是有效的 UTF-8 文本"},
      {"over 1 MiB", "version: 1\n#" + std::string(1024 * 1024, 'x') + "\n", "读取 profile 失败: 文件超过 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto imported = import_text(c.text);
    ASSERT_FALSE(imported);
    // The whole message is compared, as it is what the user gets to read.
    EXPECT_EQ(imported.error(), c.expected);
  }
}

TEST(SettingsProfile, ImportAcceptsJsonAndMinimalDocuments) {
  // JSON is accepted because its objects and arrays are also YAML flow syntax, so the same reader
  // handles both.
  auto json = import_text(kFullProfile.dump());
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(*json, kFullProfile);
  auto minimal = import_text("version: 1\n");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, Json({{"version", 1}}));
  // A null section counts as absent and disappears. A null inside a section removes only that
  // field, so editor remains as an empty object.
  auto nulls = import_text("version: 2\nllm: ~\neditor:\n  shell_theme: null\n");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(*nulls, Json({{"version", 2}, {"editor", Json::object()}}));
  // The tag is accepted here and the version still reads, unlike the quoted '1' that the refusal
  // test rejects.
  auto tagged = import_text("version: !!str 1\n");
  ASSERT_TRUE(tagged) << tagged.error();
}

TEST(SettingsProfile, SecretScanFollowsItsRules) {
  struct Case {
    std::string yaml;
    std::optional<std::string> label;
  };
  // The first two cases mark the length limit: twelve characters after sk- pass and thirteen are
  // reported, also in the middle of a text. Bearer must be spelt so and be followed by something.
  // A forbidden key counts even when its value is null, and with two of them the first is named.
  // The key api_key_id is allowed, as the profile itself uses it.
  const Case cases[] = {
      {"a: sk-abcdefghijkl\n", std::nullopt},
      {"a: sk-abcdefghijklm\n", "api_key"},
      {"a: sk_abcdefghijklmnopq\n", std::nullopt},
      {"a: 'x.sk-1234567890123'\n", "api_key"},
      {"a: 'Bearer abc'\n", "token"},
      {"a: 'bearer abc'\n", std::nullopt},
      {"a: Bearer\n", std::nullopt},
      {"API_KEY: x\nTOKEN: y\nToken: z\n", std::nullopt},
      {"token: ~\napi_key: x\n", "token"},
      {"list:\n  - fine\n  - {secret: 1}\n", "secret"},
      {"Authorization: x\n", "authorization"},
      {"api_key_id: default\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    auto tree = profile::parse_yaml(c.yaml);
    ASSERT_TRUE(tree) << tree.error();
    // The label is the scan's own name for the field, not the spelling in the file: Authorization
    // is reported as authorization.
    EXPECT_EQ(profile::find_forbidden_secret_field(*tree), c.label);
  }
}

TEST(SettingsProfile, ExportRefusesBeforeOrInsteadOfWriting) {
  TempDir dir;
  const fs::path existing = dir.path() / "taken.yaml";
  kerno::testing::write_file(existing, "keep");
  auto valid = profile::SettingsProfileV1::from_json(Json{{"version", 1}});
  ASSERT_TRUE(valid);
  {
    // The user picks a file that exists. Export refuses, and the old content must still be there
    // afterwards.
    ScriptedDialogs answer(existing);
    auto refused = profile::export_settings_profile(*valid);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "目标文件已存在，请另选文件名或先删除该文件。");
    EXPECT_EQ(kerno::testing::read_file(existing), "keep");
  }
  {
    ScriptedDialogs cancel(std::nullopt);
    auto cancelled = profile::export_settings_profile(*valid);
    ASSERT_TRUE(cancelled);
    // Cancelling is a success without a value, not an error, so the caller can tell it from a
    // failed export.
    EXPECT_EQ(*cancelled, std::nullopt);
    auto none = profile::import_settings_profile();
    ASSERT_TRUE(none);
    // Import has no path to return, so a cancelled dialog shows up as a JSON null.
    EXPECT_TRUE(none->is_null());
  }
  const fs::path fresh = dir.path() / "new.yaml";
  // The dialog would supply a usable path for both refusals below, so a file at that path could
  // only come from an export that went on to write.
  ScriptedDialogs answer(fresh);
  // Building the document does not check the version; the same value that from_json takes is
  // refused by export.
  auto v3 = profile::SettingsProfileV1::from_json(Json{{"version", 3}});
  ASSERT_TRUE(v3);
  EXPECT_EQ(profile::export_settings_profile(*v3).error(), "仅支持导入 version=1 或 2 的 profile，当前为 3。");
  // The scan for secrets is also left to export, so this document can be built. The message is the
  // import one with its last word changed to export.
  auto secret = profile::SettingsProfileV1::from_json(
      Json{{"version", 1}, {"llm", {{"provider_id", "p"}, {"base_url", "u"}, {"model", "m"}, {"prompt", {{"stage_b_system", "Bearer abc"}}}}}});
  ASSERT_TRUE(secret);
  EXPECT_EQ(profile::export_settings_profile(*secret).error(),
            "profile 含敏感字段 `token`，请移除 API Key / Token / Secret 后再导出。");
  EXPECT_FALSE(fs::exists(fresh));
}

TEST(SettingsProfile, TheCommandArgumentIsReadUnderTheSameRules) {
  // Goes through the command line instead of calling export directly. The temporary folder lives
  // until the end of the full expression, so it exists for the whole call.
  auto result = kerno::testing::invoke(TempDir().path(), "export_settings_profile",
                                       R"({"profile":{"version":1,"llm":{"provider_id":"p","base_url":"u","model":"m","extra":1}}})");
  EXPECT_NE(result.exit_code, 0);
  // Both output streams are joined because the test does not depend on which of them carries the
  // message.
  EXPECT_NE((result.out + result.err).find("invalid args `profile` for command `export_settings_profile`: unknown field `extra`"),
            std::string::npos)
      << result.err << result.out;
}

TEST(SettingsProfile, LongNumbersReadInOnePass) {
  // Each run has 61,440 digits: far beyond what a number type holds, yet well below the 1 MiB
  // limit, so the size check does not step in first.
  const std::string zeros(60 * 1024, '0');
  const std::string nines(60 * 1024, '9');
  // Leading zeros keep the value; a number past every integer type reads as an infinity.
  auto version = import_text("version: " + zeros + "2\n");
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(*version, Json({{"version", 2}}));
  auto rate = import_text("version: 2\neditor:\n  global_playback_rate: 1." + zeros + "5\n");
  ASSERT_TRUE(rate) << rate.error();
  // The final 5 stands 61,441 places after the point, far below the precision of a double, so the
  // value rounds to 1.0.
  EXPECT_DOUBLE_EQ((*rate)["editor"]["global_playback_rate"].get<double>(), 1.0);
  auto huge = import_text("version: 1\nonline_stt:\n  enabled: true\n  provider_id: x\n  timeout_ms: " + nines + "\n");
  ASSERT_FALSE(huge);
  // Only the prefix is checked: the value has to fail as an invalid field, and the rest of the
  // message is left open.
  EXPECT_EQ(huge.error().rfind("profile 字段无效：", 0), 0u) << huge.error();
  // The same length in the other number forms: negative, hexadecimal, octal, a huge exponent, and
  // a long fraction with a huge negative exponent.
  for (const std::string& text : {"-" + nines, "0x" + std::string(60 * 1024, 'f'), "0o" + std::string(60 * 1024, '7'),
                                  "1e" + nines, "." + nines + "e-" + nines}) {
    // Four characters are enough to tell the forms apart without printing sixty thousand digits on
    // failure.
    SCOPED_TRACE(text.substr(0, 4));
    auto tree = profile::parse_yaml("n: " + text + "\n");
    ASSERT_TRUE(tree) << tree.error();
    // The exact value is left open, but a number too large or too small to hold must not turn into
    // null.
    EXPECT_FALSE(profile::yaml_to_json(*tree)["n"].is_null());
  }
}
