// Real recognition of synthetic speech: structure of the transcript, never exact words.

#include "engine_process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace kerno::engine::testing {
namespace {

// Starts one engine and makes one speech file for the whole suite; the tests share them and each
// opens its own client. A test must not stop the engine or change speech.wav, or those after it
// would be affected.
class TranscriptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The engine comes first because the speech file is written into its folder.
    engine_ = new EngineProcess(Env{{"KERNO_LOCAL_TOKEN", kToken}});
    speech_ = new fs::path(speech_wav(engine_->dir(), "speech.wav",
                                      "hello world. this is a test of the speech recognition engine."));
  }
  static void TearDownTestSuite() {
    delete speech_;
    delete engine_;
  }
  static inline EngineProcess* engine_ = nullptr;
  static inline fs::path* speech_ = nullptr;
};

// Checks what every transcript document must hold when speech was recognised.
void expect_transcript(const nlohmann::json& doc) {
  EXPECT_EQ(doc["schema_version"], "1");
  EXPECT_EQ(doc["engine"], "kerno-asr:pocketsphinx-en-us");
  EXPECT_TRUE(doc["warnings"].is_array());
  EXPECT_GT(doc["duration_sec"].get<double>(), 0.0);
  const auto& segments = doc["segments"];
  // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
  ASSERT_TRUE(segments.is_array());
  ASSERT_FALSE(segments.empty());
  double previous_end = 0.0;
  for (const auto& seg : segments) {
    // Segments may touch but not overlap; with previous_end at 0 the first may begin at the very
    // start.
    EXPECT_GE(seg["start_sec"].get<double>(), previous_end);
    EXPECT_GT(seg["end_sec"].get<double>(), seg["start_sec"].get<double>());
    // Allows 50 ms of slack: in audio of 4.00 s a segment may end at 4.05.
    EXPECT_LE(seg["end_sec"].get<double>(), doc["duration_sec"].get<double>() + 0.05);
    EXPECT_FALSE(seg["text"].get<std::string>().empty());
    EXPECT_TRUE(seg["confidence"].is_number());
    EXPECT_TRUE(seg["low_confidence"].is_boolean());
    previous_end = seg["end_sec"].get<double>();
  }
  EXPECT_FALSE(doc["full_text"].get<std::string>().empty());
  ASSERT_TRUE(doc["timed_words"].is_array());
  EXPECT_FALSE(doc["timed_words"].empty());
  // A word may have zero length, unlike a segment.
  for (const auto& w : doc["timed_words"]) EXPECT_LE(w["start_ms"].get<int>(), w["end_ms"].get<int>());
}

TEST_F(TranscriptionTest, SynchronousWavGivesTimedSegments) {
  auto client = engine_->client();
  const auto res = post_audio(client, "/v1/transcribe", *speech_);
  // Without an answer res is empty and has no status to read, so the test must stop here.
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const auto doc = json_of(res);
  expect_transcript(doc);
  EXPECT_FALSE(doc.contains("error"));
  EXPECT_EQ(doc["segmentation_mode"], "word_pauses");
}

TEST_F(TranscriptionTest, OtherContainersDecode) {
  auto client = engine_->client();
  for (const auto* extension : {".flac", ".ogg", ".mp3", ".m4a"}) {
    const auto target = engine_->dir() / (std::string("speech") + extension);
    // Needs ffmpeg on the path. The quotes keep folder names with spaces whole, and -y overwrites
    // an existing target without asking.
    const auto command = "ffmpeg -loglevel error -y -i '" + speech_->string() + "' '" + target.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto doc = json_of(post_audio(client, "/v1/transcribe", target));
    // Names the container in failures raised inside expect_transcript, whose own messages would
    // not tell the four apart.
    SCOPED_TRACE(extension);
    expect_transcript(doc);
  }
}

TEST_F(TranscriptionTest, UndecodableUploadIsReportedInTheDocument) {
  auto client = engine_->client();
  const auto junk = engine_->dir() / "junk.wav";
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // upload reads it.
  std::ofstream(junk) << "this is not audio at all";
  const auto res = post_audio(client, "/v1/transcribe", junk);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto doc = json_of(res);
  EXPECT_EQ(doc["error"]["code"], "ffmpeg_failed");
  EXPECT_TRUE(doc["segments"].empty());
}

TEST_F(TranscriptionTest, RequestsWithoutAudioAreRefused) {
  auto client = engine_->client();
  EXPECT_EQ(client.Post("/v1/transcribe", "{}", "application/json")->status, 400);
  // A form that carries a field but no audio part is refused just like a body that is no form at
  // all.
  EXPECT_EQ(client.Post("/v1/transcribe/async", httplib::MultipartFormDataItems{{"hotwords", "x", "", ""}})->status,
            400);
}

TEST_F(TranscriptionTest, AsyncJobRecognisesEachWindow) {
  auto client = engine_->client();
  const auto audio = two_part_wav(engine_->dir(), *speech_, 31.0);
  const auto started = json_of(post_audio(client, "/v1/transcribe/async", audio));
  ASSERT_TRUE(started["job_id"].is_string());
  const auto done = wait_for_job(client, started["job_id"]);
  ASSERT_EQ(done["phase"], "done") << done.dump();
  expect_transcript(done);
  EXPECT_EQ(done["window_count"], 2);
  EXPECT_EQ(done["window_index"], 2);
  EXPECT_EQ(done["segmentation_mode"], "transcribe_windowed");
  const auto& warnings = done["warnings"];
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "transcribe_windowed:windows=2"), warnings.end());
  // Once the job is done, the cumulative list has caught up with the full one.
  EXPECT_EQ(done["segments_delta"], done["segments"]);
  EXPECT_EQ(done["segments_total"], done["segments"].size());
  EXPECT_GE(done["segments"].back()["start_sec"].get<double>(), 30.0);  // speech of the second window
}

}  // namespace
}  // namespace kerno::engine::testing
