// The multipart upload against a loopback listener that is not the engine: the form, the
// headers, and what each kind of answer becomes.
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "transcription/cancel_cmd.hpp"
#include "transcription/listener_fixture.hpp"
#include "transcription/multipart_upload.hpp"
#include "transcription/timeline.hpp"

namespace kerno::transcription {
namespace {

namespace fs = std::filesystem;
using testing::FakeListener;
using namespace transcription::multipart_upload;

// Uploads a tiny recording to a fake listener and checks what arrived there and what the answer
// was turned into. SetUp writes the audio file, and request() builds a sendable request that a
// test then adjusts field by field. The recorder belongs to the fixture and requests only point to
// it, so the stages of several uploads in one test collect in the same timeline. Hit counts on the
// listener show when nothing was sent or nothing was followed.
class Upload : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name is not plain ASCII, so the form test also shows that it arrives unchanged.
    audio_ = dir_.path() / "täst.wav";
    testing::write_file(audio_, "RIFF....WAVE");
  }
  UploadRequest request(const FakeListener& to, std::string hotwords = "") {
    return {.url = to.url() + "/v1/transcribe", .audio_path = audio_, .hotwords = std::move(hotwords),
            .direct = true, .app_data_root = dir_.path(), .record = &record_};
  }
  testing::TempDir dir_;
  fs::path audio_;
  TranscribeTimelineRecorder record_{"f", "local"};
};

TEST_F(Upload, FormCarriesTheFileAndOnlyNonEmptyHotwords) {
  FakeListener to(R"({"segments":[]})");
  auto answer = post_transcribe_multipart(request(to));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json::parse(R"({"segments":[]})"));
  auto sent = to.last();
  ASSERT_TRUE(sent.has_file("file"));
  EXPECT_EQ(sent.get_file_value("file").content, "RIFF....WAVE");
  EXPECT_EQ(sent.get_file_value("file").filename, "täst.wav");
  EXPECT_FALSE(sent.has_file("hotwords"));
  // Exactly one part: empty hotwords leave no empty field behind.
  EXPECT_EQ(sent.files.size(), 1u);
  EXPECT_FALSE(sent.has_header("Authorization"));
  EXPECT_FALSE(sent.has_header("x-kerno-local-token")) << "the token goes only to the engine's address";

  // Three kinds of blank are treated differently: hotwords of spaces are sent as they are, a blank
  // authorization sends no header, and the app key is trimmed.
  auto with_spaces = request(to, "  ");
  with_spaces.authorization = "   ";
  with_spaces.app_key = " key ";
  ASSERT_TRUE(post_transcribe_multipart(with_spaces));
  sent = to.last();
  EXPECT_EQ(sent.get_file_value("hotwords").content, "  ");
  EXPECT_FALSE(sent.has_header("Authorization"));
  EXPECT_EQ(sent.get_header_value("X-Kerno-Stt-App-Key"), "key");
  auto s = record_.snapshot();
  // Both uploads of this test wrote to the same recorder, so the count covers the two together.
  ASSERT_EQ(s.entries.size(), 3u);
  EXPECT_EQ(s.entries[2].stage, "upload");
}

TEST_F(Upload, TheRecordingAndItsKeysNeverFollowARedirect) {
  // This listener would give a usable answer, so a followed redirect would show up as a success
  // and a hit.
  FakeListener elsewhere(R"({"segments":[]})");
  for (int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    FakeListener origin("", status);
    // Only the port is taken from the other listener's URL; the host becomes localhost, so the
    // target differs from the origin in name and port.
    origin.set_location("http://localhost:" + elsewhere.url().substr(elsewhere.url().rfind(':') + 1) + "/v1/transcribe");
    auto online = request(origin);
    online.direct = false;
    online.authorization = "Bearer secret";
    online.app_key = "app-secret";
    auto answer = post_transcribe_multipart(online);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().starts_with("ASR HTTP " + std::to_string(status))) << answer.error();
    // One request per status: the redirect is neither followed nor retried.
    EXPECT_EQ(origin.hits(), 1);
    EXPECT_EQ(origin.last().get_header_value("X-Kerno-Stt-App-Key"), "app-secret");
  }
  EXPECT_EQ(elsewhere.hits(), 0);
}

TEST_F(Upload, AnswersThatAreNotUsable) {
  {
    FakeListener empty("");
    auto r = post_transcribe_multipart(request(empty));
    ASSERT_FALSE(r);
    // An empty body with status 200 has been uploaded properly, so the failure is booked on the
    // transcribe stage.
    EXPECT_EQ(record_.snapshot().error_code, "asr_payload");
    EXPECT_EQ(record_.snapshot().failed_stage, "transcribe");
  }
  {
    FakeListener refused(std::string(2000, 'x'), 500);
    auto r = post_transcribe_multipart(request(refused));
    ASSERT_FALSE(r);
    // The body holds 2000 characters, of which the message keeps the first 500.
    EXPECT_EQ(r.error(), "ASR HTTP 500 Internal Server Error: " + std::string(500, 'x'));
  }
  {
    FakeListener token(R"({"detail":"INVALID_LOCAL_TOKEN"})", 401);
    auto r = post_transcribe_multipart(request(token));
    ASSERT_FALSE(r);
    // This detail text in a 401 gets its own message instead of the general "ASR HTTP 401".
    EXPECT_TRUE(r.error().starts_with("本机 ASR 拒绝了转写请求（本地安全令牌不匹配）。"));
  }
}

TEST_F(Upload, NothingIsSentForAMissingFileOrACancelledRun) {
  FakeListener to("{}");
  auto missing = request(to);
  missing.audio_path = dir_.path() / "gone.wav";
  auto r = post_transcribe_multipart(missing);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("读取音频元数据: ")) << r.error();

  cancel_cmd::TranscribeCancelState state;
  cancel_cmd::CancelRegistration run(state, std::string("r"));
  // The run has to be registered under "r" first, so that the cancel finds it.
  ASSERT_TRUE(cancel_cmd::project_cancel_transcribe(state, "r"));
  auto cancelled = request(to);
  cancelled.cancel = &run.context();
  auto c = post_transcribe_multipart(cancelled);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "转写已取消");
  // Counts for both attempts: the missing file and the cancelled run each stop before the first
  // request.
  EXPECT_EQ(to.hits(), 0);
}

}  // namespace
}  // namespace kerno::transcription
