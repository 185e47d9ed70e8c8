// The OpenAI-compatible adapter against a fake endpoint, and the conversion of its verbose
// answer into the normalised document.
#include <gtest/gtest.h>

#include "transcription/online_provider_fixture.hpp"
#include "transcription/openai_audio_adapter.hpp"

namespace kerno::transcription::openai_audio_adapter {
namespace {

using testing::FakeSttService;

// Runs the OpenAI-compatible adapter against a local fake service, then tests the conversion of
// its answer alone. Each fixture test registers handlers on the fake before starting a run, and
// afterwards compares the returned document or error, and where it matters the recorded requests
// and the log. The table at the end needs no server: it passes JSON straight to the converter and
// compares a compact text form of the segments.
class OpenaiAudio : public testing::ProviderFixture {
 protected:
  std::string endpoint() { return fake.url() + "/v1/audio/transcriptions"; }
};

TEST_F(OpenaiAudio, FormFieldsInOrderWithAuthorizationAndPrompt) {
  fake.on("POST", "/v1/audio/transcriptions", [](const auto&, auto& res) {
    FakeSttService::json(res, Json{{"text", "你好。再见。"},
                                   {"duration", 3.5},
                                   {"segments", Json::array({Json{{"start", 0.0}, {"end", 1.2}, {"text", " 你好。 "}},
                                                             Json{{"start", 1.5}, {"end", 3.0}, {"text", "再见。"}}})}});
  });
  // Everything is padded to show the clean-up: URL and authorization are trimmed, and the double
  // space between the two terms becomes a single one in the prompt.
  auto doc = transcribe_openai_native(run_for(" " + endpoint() + " ", "  Bearer sk-open  ", "甲方  乙方"));
  ASSERT_TRUE(doc) << doc.error();
  // Comparing the whole dump also pins what single checks would miss: null confidence, the number
  // format (0.0, not 0), the schema version and the trimmed segment text.
  EXPECT_EQ(doc->dump(),
            R"({"duration_sec":3.5,"engine":"openai:whisper-1:verbose_json","full_text":"你好。再见。",)"
            R"("schema_version":"1","segments":[)"
            R"({"confidence":null,"end_sec":1.2,"kind":"speech","low_confidence":false,"start_sec":0.0,"text":"你好。"},)"
            R"({"confidence":null,"end_sec":3.0,"kind":"speech","low_confidence":false,"start_sec":1.5,"text":"再见。"}],)"
            R"("warnings":[]})");

  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1/audio/transcriptions");
  EXPECT_EQ(testing::exact_header(sent[0], "Authorization"), "Bearer sk-open");
  // The list compares order as well as content. The granularity field must be sent twice under the
  // same name, once per value.
  EXPECT_EQ(testing::form_fields(sent[0]),
            (std::vector<std::string>{"file=<会议.wav>", "model=whisper-1", "response_format=verbose_json",
                                      "timestamp_granularities[]=word", "timestamp_granularities[]=segment",
                                      "prompt=甲方 乙方"}));
  // The audio has a NUL as its fifth byte and bytes that are not UTF-8, so an upload handled as a
  // C string would stop after "RIFF".
  EXPECT_EQ(sent[0].form[0].content, testing::kAudioBytes);
  EXPECT_NE(log().find("INFO transcribe openai_native"), std::string::npos);
  // The run is logged, but the token must not appear in that log.
  EXPECT_EQ(log().find("sk-open"), std::string::npos);
}

TEST_F(OpenaiAudio, NoPromptWithoutTerms) {
  fake.on("POST", "/", [](const auto&, auto& res) { FakeSttService::json(res, Json{{"text", ""}}); });
  auto doc = transcribe_openai_native(run_for(endpoint(), "Bearer k"));
  ASSERT_TRUE(doc) << doc.error();
  // The five parts are file, model, response format and the two granularities; without terms the
  // prompt is left out, not sent empty.
  EXPECT_EQ(fake.requests()[0].form.size(), 5u);
  // Empty text is a successful run with a warning, not an error.
  EXPECT_EQ((*doc)["warnings"], Json::array({kEmptyTextWarning}));
}

TEST_F(OpenaiAudio, FailureTable) {
  fake.on("POST", "/denied", [](const auto&, auto& res) {
    res.status = 401;
    // The body is longer than the error may quote: of these 600 characters the expected message
    // keeps the first 500.
    res.set_content(std::string(600, 'x'), "text/plain");
  });
  fake.on("POST", "/garbled", [](const auto&, auto& res) { res.set_content("{not json", "application/json"); });
  fake.on("POST", "/apierror", [](const auto&, auto& res) {
    FakeSttService::json(res, Json{{"error", {{"type", "invalid_request_error"}}}});
  });
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> authorization;
    std::string expected;
    bool reaches_fake;
  };
  const Case cases[] = {
      {"blank URL", "  ", "Bearer k", "在线转写 URL 为空", false},
      {"private network over http", "http://192.168.1.5/v1/audio/transcriptions", "Bearer k",
       "在线转写 URL 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1", false},
      {"no authorization", fake.url() + "/denied", "   ", "OpenAI 转写需要 Authorization（Bearer Token）。", false},
      {"refused with a long body", fake.url() + "/denied", "Bearer k",
       "OpenAI HTTP 401 Unauthorized: " + std::string(500, 'x'), true},
      {"an error object without message", fake.url() + "/apierror", "Bearer k", "OpenAI API: unknown", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps recording across rows, so only the difference tells whether this row sent a
    // request.
    const auto before = fake.requests().size();
    auto doc = transcribe_openai_native(run_for(c.url, c.authorization));
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.expected);
    EXPECT_EQ(fake.requests().size() - before, c.reaches_fake ? 1u : 0u);
  }
  // Kept out of the table because the message comes from the JSON parser; the test pins only that
  // it lacks the "OpenAI" prefix and that the failure is logged.
  auto garbled = transcribe_openai_native(run_for(fake.url() + "/garbled", "Bearer k"));
  ASSERT_FALSE(garbled);
  EXPECT_FALSE(garbled.error().starts_with("OpenAI")) << garbled.error();
  EXPECT_NE(log().find("ERROR openai transcribe json "), std::string::npos);
  EXPECT_NE(log().find("ERROR openai transcribe http 401 Unauthorized "), std::string::npos);

  // Nothing listens: the transport failure's text.
  int closed_port = 0;
  { FakeSttService gone; closed_port = std::stoi(gone.url().substr(17)); }
  auto refused = transcribe_openai_native(run_for(fmt::format("http://127.0.0.1:{}/x", closed_port), "Bearer k"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("OpenAI 请求失败: ")) << refused.error();
}

TEST(OpenaiVerboseJson, ConversionTable) {
  // The words lie 1.6 seconds apart, from 0.4 to 2.0, and come out as two segments when the second
  // row builds segments from them.
  const Json two_words = Json::array({Json{{"word", "a"}, {"start", 0.0}, {"end", 0.4}},
                                      Json{{"word", "b"}, {"start", 2.0}, {"end", 2.3}}});
  struct Case {
    const char* name;
    Json answer;
    const char* segments;  // segment_lines
    const char* warnings;
    bool timed_words;
  };
  // The rows trace the choice of source. Several segments are kept as they are, a single one is
  // replaced by the words, text alone becomes one placeholder from 0 to the duration, and nothing
  // at all leaves an empty list with a warning. The words are carried along as timed_words in both
  // rows that have them, whichever source wins.
  const Case cases[] = {
      {"two segments keep theirs and still carry the words",
       Json{{"segments", Json::array({Json{{"start", 0}, {"end", 1}, {"text", "x"}},
                                      Json{{"start", 1}, {"end", 2}, {"text", ""}}})},
            {"words", two_words}},
       "0-1 speech x null|1-2 speech  null", "[]", true},
      {"one segment gives way to the words",
       Json{{"segments", Json::array({Json{{"start", 0}, {"end", 3}, {"text", "a b"}}})}, {"words", two_words}},
       "0-0.4 speech a null|2-2.3 speech b null", "[]", true},
      {"text only: one placeholder over the duration", Json{{"text", " 全文 "}, {"duration", 12.5}},
       "0-12.5 placeholder 全文 null", "[]", false},
      {"nothing at all", Json{{"text", ""}}, "", R"(["OpenAI 返回空文本；请检查音频与模型。"])", false},
      {"a segment without end ends at its start",
       Json{{"segments", Json::array({Json{{"start", 4.5}, {"text", "y"}}})}}, "4.5-4.5 speech y null", "[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = openai_verbose_json_to_kerno(c.answer);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(testing::segment_lines(*doc), c.segments);
    EXPECT_EQ((*doc)["warnings"].dump(), c.warnings);
    EXPECT_EQ(doc->contains("timed_words"), c.timed_words);
  }

  // A start given as the string "1" counts as missing, and one bad segment fails the whole
  // conversion. The index in the message counts from zero, so "segment 1" is the second; the first
  // is valid although it has no end.
  auto bad_start = openai_verbose_json_to_kerno(
      Json{{"segments", Json::array({Json{{"start", 0}, {"text", "ok"}}, Json{{"start", "1"}, {"text", "bad"}}})}});
  ASSERT_FALSE(bad_start);
  EXPECT_EQ(bad_start.error(), "OpenAI segment 1 缺少 start");
  EXPECT_EQ(openai_verbose_json_to_kerno(Json{{"error", {{"message", "quota"}}}}).error(), "OpenAI API: quota");
}

}  // namespace
}  // namespace kerno::transcription::openai_audio_adapter
