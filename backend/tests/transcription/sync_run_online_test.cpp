// "project_run_transcribe" with online settings, end to end against fake services: the
// answer normalised and saved, and a cancel while AssemblyAI is polled.
#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_stt_service.hpp"
#include "support/db_fixture.hpp"
#include "support/wav_fixture.hpp"
#include "transcription/sync_run.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using online_bridge::OnlineTranscribeBridge;
using cancel_cmd::TranscribeCancelState;
using testing::FakeSttService;

// Holds what a run needs: the database under a temporary root, the cancel registry and the fake
// service. The run is called directly in this process, so the test can cancel through the same
// registry object.
class OnlineRun : public ::testing::Test {
 protected:
  // A project with one 40 s recording; the file id.
  std::string recording() {
    const std::string project = utils::uuid::new_v4(), file = utils::uuid::new_v4();
    fs::create_directories(db_.root() / "media");
    const fs::path audio = db_.root() / "media" / (file + ".wav");
    // The length matters: the first test expects its last sentence to end at 40.0, the end of the
    // recording.
    testing::write_silent_wav(audio, 40.0);
    db_.add_project(project, "P");
    db_.add_file(file, project, "rec.wav", "audio_only", audio.string());
    return file;
  }
  // Reads the file again at each call, so a test sees the record as the latest run left it.
  Json timeline() const { return Json::parse(testing::read_file(db_.root() / kLastTimelineFile)); }
  std::string log() const { return testing::read_file(db_.root() / "logs" / "desktop.log"); }

  testing::DbFixture db_;
  TranscribeCancelState cancel_;
  FakeSttService fake;
};

TEST_F(OnlineRun, OpenaiAnswerIsSplitIntoSentencesAndSaved) {
  // One segment for the whole text: the run cuts it into sentences over the recording.
  fake.on("POST", "/v1/audio/transcriptions", [](const auto&, auto& res) {
    // The answer has a text and a duration but no segments, so sentence times cannot come from the
    // service and have to be spread over the 40 seconds.
    FakeSttService::json(res, Json{{"text", "第一句。第二句！"}, {"duration", 40.0}});
  });
  const std::string file = recording();
  OnlineTranscribeBridge bridge{.transcribe_url = fake.url() + "/v1/audio/transcriptions",
                                .authorization = "Bearer sk-run",
                                .native_adapter = "openaiAudio"};
  // The fourth argument, the address of the local engine, stays empty because the bridge selects
  // the online route. The last one is the request id, which the timeline shows again as jobId.
  auto outcome = sync_run::project_run_transcribe(db_.state(), cancel_, file, std::nullopt, bridge, "req-1");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->engine, "openai:whisper-1:verbose_json");
  ASSERT_EQ(outcome->detail.segments.size(), 2u);
  EXPECT_EQ(outcome->detail.segments[0].text, "第一句。");
  // Only the outer edges are fixed, 0.0 for the first sentence and 40.0 for the last; the cut
  // between them is left open.
  EXPECT_EQ(outcome->detail.segments[0].start_sec, 0.0);
  EXPECT_EQ(outcome->detail.segments[1].text, "第二句！");
  EXPECT_EQ(outcome->detail.segments[1].end_sec, 40.0);
  EXPECT_EQ(outcome->detail.segments[1].kind, "placeholder");
  // The warning tells the caller that the times were shared out and not measured; the same code
  // must appear in the log line checked below.
  EXPECT_NE(std::ranges::find(outcome->warnings, "online_segmentation_proportional"), outcome->warnings.end());

  const Json t = timeline();
  EXPECT_EQ(t["outcome"], "success");
  EXPECT_EQ(t["source"], "online");
  EXPECT_EQ(t["jobId"], "req-1");
  std::vector<std::string> stages;
  for (const auto& e : t["transcribe_timeline"]) stages.push_back(e["stage"]);
  // An online run has no "upload" stage of its own, whereas a run on the local engine records one
  // between "preflight" and "transcribe".
  EXPECT_EQ(stages, (std::vector<std::string>{"preflight", "transcribe", "save"}));
  EXPECT_NE(log().find(R"(INFO transcribe online_segment_normalize ["online_segmentation_proportional"])"),
            std::string::npos);
  // The log must not contain the key from the authorization header.
  EXPECT_EQ(log().find("sk-run"), std::string::npos);
}

TEST_F(OnlineRun, CancelWhileAssemblyaiPollsEndsTheRunAtOnce) {
  fake.on("POST", "/v2/upload", [](const auto&, auto& res) { FakeSttService::json(res, Json{{"upload_url", "u"}}); });
  fake.on("POST", "/v2/transcript", [](const auto&, auto& res) { FakeSttService::json(res, Json{{"id", "t1"}}); });
  // The job stays in "processing" at each poll, so the run cannot finish by itself and only the
  // cancel can end it soon.
  fake.on("GET", "/v2/transcript/", [](const auto&, auto& res) {
    FakeSttService::json(res, Json{{"status", "processing"}});
  });
  const std::string file = recording();
  // This adapter gets the root of the service and adds the /v2 paths itself, while the bridge of
  // the first test carries the complete address.
  OnlineTranscribeBridge bridge{.transcribe_url = fake.url(), .authorization = "aai-key", .native_adapter = "assemblyai"};
  // The run blocks while it polls, so it needs its own thread. The future waits for that thread
  // when destroyed; file and bridge are declared before it and so outlive the references the
  // lambda holds.
  auto running = std::async(std::launch::async, [&] {
    return sync_run::project_run_transcribe(db_.state(), cancel_, file, std::nullopt, bridge, " req-7 ");
  });
  // The cancel has to fall into the wait between two polls, so the test goes on only once the
  // first poll has arrived.
  ASSERT_TRUE(testing::wait_until([&] { return !fake.requests_to("/v2/transcript/").empty(); }, 20s));

  // The run is registered under its trimmed id, so the wait before the next poll watches this
  // cancel slice by slice (cancel_cmd_test checks the slices on a test clock).
  EXPECT_EQ(cancel_cmd::project_cancel_transcribe(cancel_, "req-7"), true);
  ASSERT_EQ(running.wait_for(20s), std::future_status::ready) << "still running after the cancel";
  auto outcome = running.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "转写已取消");
  EXPECT_EQ(timeline()["outcome"], "cancelled");
  EXPECT_NE(log().find("INFO transcribe_cancelled"), std::string::npos);
  // One poll in total shows that the run left its wait without asking again. The slash at the end
  // keeps the POST that creates the job out of the count.
  EXPECT_EQ(fake.requests_to("/v2/transcript/").size(), 1u);
}

}  // namespace
}  // namespace kerno::transcription
