// The online settings of a run: decoding, the time-out rule and the endpoint URL rule.
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "transcription/online_bridge.hpp"
#include "utils/json_wire_parse.hpp"

namespace kerno::transcription::online_bridge {
namespace {

// Each row goes through the wire parser and then from_json, and the error rows compare the whole
// text, so a change of wording in the decoder fails here.
TEST(OnlineBridge, DecodingTable) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: decodes
  };
  // A null optional field and an unknown key are both accepted. The array form is positional and
  // must have all seven elements, with nulls for the unused ones: a lone URL gives "invalid length
  // 1" instead of being padded.
  const Case cases[] = {
      {R"({"transcribeUrl":"https://a/x"})", nullptr},
      {R"({"transcribeUrl":"https://a/x","authorization":null,"timeoutSec":null,"extra":[1]})", nullptr},
      {R"(["https://a/x","k",45,"openaiAudio",null,null,null])", nullptr},
      {R"({})", "missing field `transcribeUrl`"},
      {R"({"transcribeUrl":"a","transcribeUrl":"b"})", "duplicate field `transcribeUrl`"},
      {R"({"transcribeUrl":"a","timeoutSec":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"transcribeUrl":"a","timeoutSec":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"transcribeUrl":7})", "invalid type: integer `7`, expected a string"},
      {R"(["https://a/x"])", "invalid length 1, expected struct OnlineTranscribeBridge with 7 elements"},
      {R"("https://a/x")", R"(invalid type: string "https://a/x", expected struct OnlineTranscribeBridge)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The parsed value must still show that a key came twice, or the duplicate row could not be
    // reported by from_json.
    auto decoded = OnlineTranscribeBridge::from_json(utils::json_wire_parse::parse(c.json));
    if (c.error) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.error);
    } else {
      // The fatal assertion stops the test before a failed result is dereferenced.
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->transcribe_url, "https://a/x");
    }
  }
  // Distinct values in each slot show the positional order: a swap of app key and secret, for
  // instance, would fail below.
  auto array = OnlineTranscribeBridge::from_json(Json::parse(R"(["u","Bearer k",45,"openaiAudio","ak","sec","zh"])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->authorization, "Bearer k");
  EXPECT_EQ(array->timeout_sec, 45u);
  EXPECT_EQ(array->native_adapter, "openaiAudio");
  EXPECT_EQ(array->app_key, "ak");
  EXPECT_EQ(array->api_secret, "sec");
  EXPECT_EQ(array->accent, "zh");
}

TEST(OnlineBridge, TimeoutRule) {
  // Values are held between 30 and 600 seconds, so 5 becomes 30 and 3600 becomes 600, while an
  // absent value takes the upper bound. UINT64_MAX must be clamped before any narrowing: as a
  // signed number it would turn into -1 and come out as 30.
  const std::pair<std::optional<std::uint64_t>, int> cases[] = {
      {5, 30}, {30, 30}, {45, 45}, {600, 600}, {3600, 600}, {std::nullopt, 600}, {UINT64_MAX, 600}};
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given ? std::to_string(*given) : "absent");
    OnlineTranscribeBridge bridge{.transcribe_url = "https://a", .timeout_sec = given};
    EXPECT_EQ(online_timeout(bridge).count(), expected);
  }
}

TEST(OnlineBridge, UrlRule) {
  const std::pair<const char*, bool> cases[] = {
      {"https://api.example.com/v1/audio/transcriptions", true},
      {"  https://10.0.0.8/x  ", true},
      {"http://localhost:9000/transcribe", true},
      {"http://LOCALHOST/x", true},
      {"http://127.0.0.1:8741/v1/transcribe", true},
      {"http://[::1]:5000/x", true},
      {"http://192.168.1.5/x", false},
      {"http://127.0.0.2/x", false},
      {"http://localhost.example.com/x", false},
      {"ftp://localhost/x", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(is_allowed_stt_transcribe_url(url), allowed);
  }
}

TEST(OnlineBridge, CommandRejectsABridgeWithoutUrlBeforeTheRun) {
  testing::TempDir home;
  const std::map<std::string, std::optional<std::string>> env = {{"KERNO_SKIP_BUNDLED_ASR", "1"}};
  // Nothing here creates a file "f", so seeing the decoding message shows that the settings are
  // decoded before the file matters. The message arrives on standard output together with exit
  // code 1.
  auto run = testing::invoke(home.path(), "project_run_transcribe", R"({"fileId":"f","online":{}})", env);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("missing field `transcribeUrl`"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kerno::transcription::online_bridge
