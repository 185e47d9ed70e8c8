// The Deepgram adapter: the authorization forms, the listen URL with keyword parameters,
// the raw audio body with its media type, the default endpoint over TLS, the proxy-free
// retry of a request that never left, and the reading of the first alternative.
#include <gtest/gtest.h>

#include "transcription/online_provider_fixture.hpp"
#include "transcription/providers/deepgram.hpp"

namespace kerno::transcription::providers::deepgram {
namespace {

using testing::FakeSttService;

// The pauses matter here: 0.1 s between "hello" and "world" keeps them in one segment, while the 2
// s before "again" starts a new one.
const Json kAnswer{{"results",
                    {{"channels",
                      Json::array({Json{{"alternatives",
                                         Json::array({Json{{"transcript", "hello world again"},
                                                           {"words", Json::array({
                                                                         Json{{"word", "hello"}, {"start", 0.1}, {"end", 0.5}},
                                                                         Json{{"word", "world"}, {"start", 0.6}, {"end", 1.0}},
                                                                         Json{{"word", "again"}, {"start", 3.0}, {"end", 3.4}},
                                                                     })}}})}}})}}}};

class Deepgram : public testing::ProviderFixture {
 protected:
  void SetUp() override {
    ProviderFixture::SetUp();
    // The handler reads the member through this when a request arrives, so a test can change
    // answer after SetUp.
    fake.on("POST", "/v1/listen", [this](const auto&, auto& res) { FakeSttService::json(res, answer); });
  }
  Json answer = kAnswer;
};

TEST(DeepgramAuthorization, Forms) {
  // "Bearer" is recognised in any letter case and replaced by "Token", while an existing token
  // scheme keeps its spelling. The blank after the scheme decides: "Bearerx" has none and is taken
  // as a bare key.
  const std::pair<const char*, const char*> cases[] = {
      {"Bearer x", "Token x"}, {"bEaReR   x ", "Token x"}, {"token x", "token x"},
      {"Token x", "Token x"},  {" key ", "Token key"},     {"Bearerx", "Token Bearerx"},
  };
  for (const auto& [given, sent] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(deepgram_authorization(given), sent);
  }
}

TEST_F(Deepgram, RawAudioWithItsTypeAndKeywords) {
  // The given address already has a query, so the keywords are joined with '&'. The hot words are
  // split at blanks into three parameters, and "术语" goes out as its six UTF-8 bytes,
  // percent-encoded.
  auto doc = transcribe_deepgram(run_for(fake.url() + "/v1/listen?model=nova-2", "Bearer dg-key", "术语 two words"));
  ASSERT_TRUE(doc) << doc.error();
  // The words' times are multiplied by 1000 for timed_words, while the segments keep seconds. The
  // answer carries no duration, so duration_sec is null and is not derived from the last word's
  // end.
  EXPECT_EQ(doc->dump(),
            R"({"duration_sec":null,"engine":"deepgram:listen","full_text":"hello world again","schema_version":"1",)"
            R"("segments":[{"confidence":null,"end_sec":1.0,"kind":"speech","low_confidence":false,"start_sec":0.1,"text":"hello world"},)"
            R"({"confidence":null,"end_sec":3.4,"kind":"speech","low_confidence":false,"start_sec":3.0,"text":"again"}],)"
            R"("timed_words":[{"end_ms":500,"start_ms":100,"text":"hello"},{"end_ms":1000,"start_ms":600,"text":"world"},)"
            R"({"end_ms":3400,"start_ms":3000,"text":"again"}],"warnings":[]})");
  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/v1/listen?model=nova-2&keywords=%E6%9C%AF%E8%AF%AD&keywords=two&keywords=words");
  EXPECT_EQ(testing::exact_header(sent[0], "Authorization"), "Token dg-key");
  EXPECT_EQ(testing::exact_header(sent[0], "Content-Type"), "audio/wav");
  EXPECT_EQ(sent[0].body, testing::kAudioBytes);
  EXPECT_TRUE(sent[0].form.empty());
  // The request must leave a log entry, yet the key must not show up anywhere in the log.
  EXPECT_NE(log().find("INFO deepgram listen"), std::string::npos);
  EXPECT_EQ(log().find("dg-key"), std::string::npos);
}

TEST_F(Deepgram, DefaultEndpointOverTls) {
  FakeSttService provider(/*tls=*/true);
  provider.on("POST", "/v1/listen", [](const auto&, auto& res) { FakeSttService::json(res, kAnswer); });
  // The empty address selects the built-in endpoint. The route below sends that host name to the
  // local TLS fake, so the real service is not contacted while the Host header and the default
  // query can still be checked.
  auto run = run_for("", "k", "a b");
  run.clients = SttClients{build_stt_http_client(true, provider.route()).value(),
                           build_stt_http_client(false, provider.route()).value()};
  ASSERT_TRUE(transcribe_deepgram(run));
  auto sent = provider.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].host, "api.deepgram.com");
  EXPECT_EQ(sent[0].target, "/v1/listen?model=nova-2&smart_format=true&keywords=a&keywords=b");
}

TEST_F(Deepgram, RequestThatNeverLeftIsSentOnceMoreWithoutProxy) {
  int closed_port = 0;
  {
    FakeSttService gone;
    closed_port = std::stoi(gone.url().substr(17));
  }
  // In curl's connect-to form, the empty host and port before the address match any target, so a
  // client with this route is refused whatever URL it asks for.
  utils::http::HttpTestRoute refused{.connect_to = {"::127.0.0.1:" + std::to_string(closed_port)}};
  auto run = run_for(fake.url() + "/v1/listen", "k");
  // Only the first client is refused; the second reaches the fake directly. The single recorded
  // request with the complete body shows that the audio is sent again in full on the second try.
  run.clients = SttClients{build_stt_http_client(true, refused).value(), build_stt_http_client(false).value()};
  auto doc = transcribe_deepgram(run);
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].body, testing::kAudioBytes);

  // With both clients refused there is no third attempt, and the failure is returned. Only the
  // opening of its text is compared, since the rest comes from the transport.
  run.clients = SttClients{build_stt_http_client(true, refused).value(), build_stt_http_client(false, refused).value()};
  auto twice = transcribe_deepgram(run);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().starts_with("Deepgram 请求失败: ")) << twice.error();
}

TEST_F(Deepgram, AnswerTable) {
  struct Case {
    const char* name;
    Json answer;
    int status;
    std::string expected;  // the failure, or the segments' texts joined by "|"
  };
  const Case cases[] = {
      {"no channel", Json{{"results", {{"channels", Json::array()}}}}, 200,
       "Deepgram 响应缺少 results.channels[0].alternatives[0]"},
      {"refused", Json{{"err_msg", "bad key"}}, 401, R"(Deepgram HTTP 401 Unauthorized: {"err_msg":"bad key"})"},
      {"no words: one segment with the whole transcript",
       Json{{"results", {{"channels", Json::array({Json{{"alternatives", Json::array({Json{{"transcript", "整段"}}})}}})}}}},
       200, "整段"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSttService scripted;
    // The handler captures the row by reference, which holds because the fake ends with the same
    // loop pass.
    scripted.on("POST", "/", [&](const auto&, auto& res) { FakeSttService::json(res, c.answer, c.status); });
    auto doc = transcribe_deepgram(run_for(scripted.url() + "/v1/listen", "k"));
    if (!doc) {
      // Also catches a row that should have succeeded, since its expected text is not an error
      // message.
      EXPECT_EQ(doc.error(), c.expected);
      continue;
    }
    std::string texts;
    for (const auto& s : (*doc)["segments"]) texts += (texts.empty() ? "" : "|") + s["text"].get<std::string>();
    EXPECT_EQ(texts, c.expected);
    // Only the row without words gets this far. It must carry the warning, and timed_words must be
    // missing altogether, not present as an empty list.
    EXPECT_EQ((*doc)["warnings"], Json::array({kNoSegmentsWarning}));
    EXPECT_FALSE(doc->contains("timed_words"));
  }
  // A blank key is turned down with its own message.
  EXPECT_EQ(transcribe_deepgram(run_for(fake.url(), " ")).error(), "Deepgram：需要 API Key（Bearer）");
}

}  // namespace
}  // namespace kerno::transcription::providers::deepgram
