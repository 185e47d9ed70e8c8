// The AssemblyAI adapter against a fake service on a virtual clock: upload, transcript
// request with key terms, polling until completion or the deadline; and the conversion of
// a completed transcript.
#include <gtest/gtest.h>

#include "transcription/assemblyai_adapter.hpp"
#include "transcription/online_provider_fixture.hpp"

namespace kerno::transcription::assemblyai_adapter {
namespace {

using testing::FakeSttService;

// Scripts a service that accepts the upload, creates a transcript and reports it as processing for
// a set number of polls before completing. Tests change the members below before running the
// adapter; the handlers read them at each request.
class Assemblyai : public testing::ProviderFixture {
 protected:
  void SetUp() override {
    ProviderFixture::SetUp();
    fake.on("POST", "/v2/upload", [](const auto&, auto& res) {
      FakeSttService::json(res, Json{{"upload_url", "https://cdn.assemblyai.example/u-1"}});
    });
    // The space in the id is deliberate: it shows whether the adapter encodes the id when it
    // builds the polling path.
    fake.on("POST", "/v2/transcript", [](const auto&, auto& res) { FakeSttService::json(res, Json{{"id", "tr 1"}}); });
    fake.on("GET", "/v2/transcript/", [this](const auto&, auto& res) {
      // The counter goes up on every poll, also when none completes. With processing_polls at 1,
      // the first poll answers "processing" and the second returns the transcript.
      if (++polls <= processing_polls || processing_polls < 0)
        return FakeSttService::json(res, Json{{"status", "processing"}});
      FakeSttService::json(res, completed);
    });
  }

  int polls = 0;
  int processing_polls = 1;  // negative: never completes
  // Word times are in milliseconds and audio_duration is in seconds, so 240 has to come out as
  // 0.24 in the document while 95 stays 95.0.
  Json completed{{"status", "completed"},
                 {"text", "Hello there."},
                 {"audio_duration", 95},
                 {"words", Json::array({Json{{"text", "Hello"}, {"start", 240}, {"end", 600}},
                                        Json{{"text", "there."}, {"start", 2000}, {"end", 2400}}})}};
};

TEST_F(Assemblyai, UploadCreateAndPolls) {
  // The input is untidy on purpose: extra slashes after the base, spaces around the key and more
  // terms than the request will carry.
  auto doc = transcribe_assemblyai_native(run_for(fake.url() + "//", " key-aai ", testing::numbered_terms(150)));
  ASSERT_TRUE(doc) << doc.error();
  // Compares the whole serialized document. Without utterances each word becomes a segment in
  // seconds, and the same words appear again under timed_words in milliseconds.
  EXPECT_EQ(doc->dump(),
            R"({"duration_sec":95.0,"engine":"assemblyai:v2","full_text":"Hello there.","schema_version":"1",)"
            R"("segments":[{"confidence":null,"end_sec":0.6,"kind":"speech","low_confidence":false,"start_sec":0.24,"text":"Hello"},)"
            R"({"confidence":null,"end_sec":2.4,"kind":"speech","low_confidence":false,"start_sec":2.0,"text":"there."}],)"
            R"("timed_words":[{"end_ms":600,"start_ms":240,"text":"Hello"},{"end_ms":2400,"start_ms":2000,"text":"there."}],)"
            R"("warnings":[]})");

  auto sent = fake.requests();
  // One upload, one creation and two polls; the count is asserted before the elements are indexed
  // below.
  ASSERT_EQ(sent.size(), 4u);
  std::vector<std::string> order;
  for (const auto& r : sent) order.push_back(r.method + " " + r.target);
  EXPECT_EQ(order, (std::vector<std::string>{"POST /v2/upload", "POST /v2/transcript", "GET /v2/transcript/tr%201",
                                             "GET /v2/transcript/tr%201"}));
  for (const auto& r : sent) {
    // The key goes out trimmed and bare, with no scheme word in front, under a header name whose
    // lower-case spelling is checked exactly.
    EXPECT_EQ(testing::exact_header(r, "authorization"), "key-aai") << r.target;
    EXPECT_EQ(testing::exact_header(r, "Authorization"), "<absent>") << r.target;
  }
  EXPECT_EQ(testing::exact_header(sent[0], "Content-Type"), "application/octet-stream");
  EXPECT_EQ(sent[0].body, testing::kAudioBytes);

  const Json create = Json::parse(sent[1].body);
  EXPECT_EQ(create["audio_url"], "https://cdn.assemblyai.example/u-1");
  // Of the 150 terms the first 100 are sent, in their original order: t0 to t99.
  ASSERT_EQ(create["keyterms_prompt"].size(), 100u);
  EXPECT_EQ(create["keyterms_prompt"][0], "t0");
  EXPECT_EQ(create["keyterms_prompt"][99], "t99");
  // The first poll 2 s after the transcript was requested, the next 2 s later.
  EXPECT_EQ(sent[2].at_ms - sent[1].at_ms, 2000);
  EXPECT_EQ(sent[3].at_ms - sent[2].at_ms, 2000);
  for (const char* line : {"INFO transcribe assemblyai_upload", "INFO transcribe assemblyai_create",
                           "INFO transcribe assemblyai_completed"})
    EXPECT_NE(log().find(line), std::string::npos) << line;
}

TEST_F(Assemblyai, NoTermsLeaveTheKeyOut) {
  ASSERT_TRUE(transcribe_assemblyai_native(run_for(fake.url(), "k")));
  // The exact body shows that keyterms_prompt is left out altogether, not sent as an empty array.
  EXPECT_EQ(fake.requests_to("/v2/transcript")[0].body, R"({"audio_url":"https://cdn.assemblyai.example/u-1"})");
}

TEST_F(Assemblyai, NeverCompletingEndsAtTheDeadlineThatGrowsWithTheAudio) {
  // A negative value makes every poll answer "processing", so only the deadline can end the run.
  processing_polls = -1;
  auto short_run = transcribe_assemblyai_native(run_for(fake.url(), "k"));
  ASSERT_FALSE(short_run);
  EXPECT_EQ(short_run.error(), "AssemblyAI 轮询超时");
  // 30 s from the upload: checks at 0, 2, … 30 s pass, the one at 32 s does not.
  EXPECT_EQ(polls, 16);

  polls = 0;
  // Both the counter and the virtual time start over, so that the second run's count can be read
  // on its own.
  virtual_clock.ms = 0;
  auto run = run_for(fake.url(), "k");
  // 19.2 s is rounded up to 20 and added to the 30 s base. Checks at 0, 2, … 50 s pass, which
  // makes 26 polls.
  run.audio_duration_sec = 19.2;  // the deadline becomes 30 + 20 s
  auto long_run = transcribe_assemblyai_native(run);
  ASSERT_FALSE(long_run);
  EXPECT_EQ(long_run.error(), "AssemblyAI 轮询超时");
  EXPECT_EQ(polls, 26);
  // The same rule on plain numbers: 600 + 7200 = 7800 s, and an unknown duration adds nothing.
  EXPECT_EQ(overall_deadline(std::chrono::seconds(600), 7200.0).count(), 7800);
  EXPECT_EQ(overall_deadline(std::chrono::seconds(600), std::nullopt).count(), 600);
}

// Each row breaks one step of the run and pins the exact message. An empty base stands for the
// scripted service's own address, and an empty script leaves the default upload and creation rules
// in charge.
TEST_F(Assemblyai, FailureTable) {
  struct Case {
    const char* name;
    std::string base;
    std::optional<std::string> key;
    std::function<void(FakeSttService&)> script;
    std::string expected;
  };
  // Returns a function that installs one fixed answer. Everything is captured by value because the
  // rule runs long after this call has returned.
  auto answer = [](const char* method, const char* path, int status, std::string body) {
    return [=](FakeSttService& f) {
      f.on(method, path, [=](const auto&, auto& res) {
        res.status = status;
        res.set_content(body, "application/json");
      });
    };
  };
  // Some rows carry a limit: " / " counts as a blank base, plain http is refused for a private
  // network address, a 450-character error body is cut to 400, and a numeric id counts as missing.
  const Case cases[] = {
      {"blank base", " / ", "k", {}, "AssemblyAI base URL 为空"},
      {"private network base", "http://10.1.2.3", "k", {},
       "AssemblyAI base 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1"},
      {"no key", "", std::nullopt, {}, "AssemblyAI 缺少 authorization / API Key"},
      {"upload refused", "", "k", answer("POST", "/v2/upload", 401, std::string(450, 'e')),
       "AssemblyAI 上传 HTTP 401 Unauthorized: " + std::string(400, 'e')},
      {"upload without address", "", "k", answer("POST", "/v2/upload", 200, "{}"),
       "AssemblyAI 上传响应缺少 upload_url"},
      {"create refused", "", "k", answer("POST", "/v2/transcript", 400, "bad"),
       "AssemblyAI 创建转写 HTTP 400 Bad Request: bad"},
      {"create without id", "", "k", answer("POST", "/v2/transcript", 200, R"({"id":5})"),
       "AssemblyAI 创建响应缺少 id"},
      {"poll refused", "", "k", answer("GET", "/v2/transcript/", 503, "busy"),
       "AssemblyAI 状态 HTTP 503 Service Unavailable: busy"},
      {"transcript failed", "", "k", answer("GET", "/v2/transcript/", 200, R"({"status":"error","error":"bad audio"})"),
       "AssemblyAI: bad audio"},
      {"transcript failed without text", "", "k", answer("GET", "/v2/transcript/", 200, R"({"status":"error"})"),
       "AssemblyAI: 转写失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSttService scripted;
    if (c.script) c.script(scripted);
    // The fixture's own rules answer whatever the case leaves alone.
    scripted.on("POST", "/v2/upload", [](const auto&, auto& res) {
      FakeSttService::json(res, Json{{"upload_url", "https://cdn/u"}});
    });
    scripted.on("POST", "/v2/transcript", [](const auto&, auto& res) { FakeSttService::json(res, Json{{"id", "t"}}); });
    // A blank base such as " / " is not empty() and is passed on as it is.
    auto doc = transcribe_assemblyai_native(run_for(c.base.empty() ? scripted.url() : c.base, c.key));
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.expected);
  }
}

// Checks the conversion alone, without a service. Expected segments are written as start-end,
// kind, text and confidence, joined by '|'.
TEST(AssemblyaiTranscript, ConversionTable) {
  const Json words = Json::array({Json{{"text", "a"}, {"start", 0}, {"end", 400}}});
  struct Case {
    const char* name;
    Json transcript;
    const char* segments;
    const char* warnings;
    bool timed_words;
    Json duration;
  };
  // The rows follow the order of preference: utterances, then words, then the bare text as one
  // placeholder spanning the audio (0 to 12.5 s), then a warning. An utterance without times lands
  // at 0-0, and an empty utterance list falls through to the words. Only segments made from words
  // come with timed_words. A missing duration stays null, a negative one becomes 0.
  const Case cases[] = {
      {"utterances win over words",
       Json{{"utterances", Json::array({Json{{"start", 1000}, {"end", 2500}, {"text", " hi "}, {"confidence", 0.9}},
                                        Json{{"text", "x"}}})},
            {"words", words},
            {"audio_duration", 95}},
       "1-2.5 speech hi 0.9|0-0 speech x null", "[]", false, 95.0},
      {"words when there are no utterances", Json{{"utterances", Json::array()}, {"words", words}},
       "0-0.4 speech a null", "[]", true, nullptr},
      {"text only", Json{{"text", " 全文 "}, {"audio_duration", 12.5}}, "0-12.5 placeholder 全文 null", "[]", false,
       12.5},
      {"nothing", Json{{"text", ""}, {"audio_duration", -3}}, "",
       R"(["AssemblyAI 返回空分句；请检查音频与账户额度。"])", false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = assemblyai_transcript_json_to_kerno(c.transcript);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(testing::segment_lines(*doc), c.segments);
    EXPECT_EQ((*doc)["warnings"].dump(), c.warnings);
    EXPECT_EQ(doc->contains("timed_words"), c.timed_words);
    EXPECT_EQ((*doc)["duration_sec"], c.duration);
  }
  // An error text fails the conversion even without a status field, whereas an empty one is
  // ignored and the text is used.
  EXPECT_EQ(assemblyai_transcript_json_to_kerno(Json{{"error", "quota exceeded"}}).error(), "AssemblyAI: quota exceeded");
  EXPECT_TRUE(assemblyai_transcript_json_to_kerno(Json{{"error", ""}, {"text", "ok"}}));
}

}  // namespace
}  // namespace kerno::transcription::assemblyai_adapter
