// The transcription commands through the real executable: a run of spoken English on the
// shipped engine, and the cancel command's answers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/invoke_fixture.hpp"
#include "support/kerno_serve.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/json.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both sides get this value: own_engine_env hands it to the commands and the first test hands it
// to the engine it starts, so the two agree.
constexpr const char* kToken = "kerno-invoke-token";

// No managed engine: a test starts the engine itself, with this token.
Env own_engine_env() { return {{"KERNO_SKIP_BUNDLED_ASR", "1"}, {"KERNO_LOCAL_TOKEN", kToken}}; }

// Needs espeak-ng on the machine. The port is checked first so that the engine that answers is the
// one started below and not a stranger.
TEST(TranscribeCommands, SpokenEnglishIsTranscribedAndSaved) {
  ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741";
  InvokeHome h(own_engine_env());
  const fs::path wav = h.sources.path() / "speech.wav";
  // std::system hands this line to a shell, so the single quotes keep the path and the sentence
  // together as one argument each.
  const std::string speak =
      "espeak-ng -w '" + wav.string() + "' 'hello world. this is a test of the speech recognition engine.'";
  ASSERT_EQ(std::system(speak.c_str()), 0);
  std::string project = h.ok("create_empty_project", {{"name", "Speech"}})["id"];
  Json imported = h.ok("import_audio_to_project", {{"projectId", project}, {"name", "speech"}, {"srcPath", wav.string()}});
  ASSERT_TRUE(imported.is_object());
  // The project was created empty just above, so the last file of the imported project is the one
  // this import added.
  std::string file = imported["files"].back()["id"];

  // Started only after the import, which therefore has to work with no engine. The handle is kept
  // in a variable because the engine ends with it.
  auto engine = start_engine({{"KERNO_LOCAL_TOKEN", kToken}});
  Json outcome = h.ok("project_run_transcribe", {{"fileId", file}});
  ASSERT_TRUE(outcome.is_object());
  // The keys are compared in order, not as a set: "warnings" before "transcribe_timeline" is not
  // alphabetical, so the answer has to keep the order in which its fields were written.
  std::vector<std::string> keys;
  for (auto it = outcome.begin(); it != outcome.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"detail", "engine", "warnings", "transcribe_timeline"}));
  EXPECT_EQ(outcome["engine"], "kerno-asr:pocketsphinx-en-us");

  const Json& segments = outcome["detail"]["segments"];
  ASSERT_FALSE(segments.empty());
  // Starts below zero so that a first segment at 0.0 passes; after that equal starts are allowed,
  // but a step back in time is not.
  double previous = -1;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(segments[i]["idx"], i);
    EXPECT_GE(segments[i]["start_sec"].get<double>(), previous);
    previous = segments[i]["start_sec"];
    EXPECT_EQ(segments[i]["text_stage"], "auto_transcribe");
    EXPECT_FALSE(segments[i]["text"].get<std::string>().empty());
  }
  // A separate command reads the file back, so the segments the run answered with must be equal to
  // those it saved.
  Json reloaded = h.ok("load_file", {{"fileId", file}});
  EXPECT_EQ(reloaded["segments"], segments);

  Json last = Json::parse(read_file(h.root / "transcribe_timeline_last.json"));
  EXPECT_EQ(last["outcome"], "success");
  std::vector<std::string> stages;
  for (const auto& e : last["transcribe_timeline"]) stages.push_back(e["stage"]);
  EXPECT_EQ(stages, (std::vector<std::string>{"preflight", "upload", "transcribe", "save"}));
  // The command has to give back the same record that the run left on disk.
  EXPECT_EQ(h.ok("get_last_transcribe_timeline", Json::object()), last);
  EXPECT_FALSE(fs::exists(h.root / "logs" / ("transcribe_recovery_" + file + ".json")));
}

// A recording imported without the engine; the file id.
std::string import_silence(const InvokeHome& h) {
  const fs::path wav = h.sources.path() / "take.wav";
  // Two seconds, long enough for the scripted segment from 0.2 to 1.4 in the next test to lie
  // inside the recording.
  write_silent_wav(wav, 2.0);
  std::string project = h.ok("create_empty_project", {{"name", "Take"}})["id"];
  Json imported = h.ok("import_audio_to_project", {{"projectId", project}, {"name", "take"}, {"srcPath", wav.string()}});
  // A helper that returns a value cannot use ASSERT, so a failed import comes back as an empty id
  // and the callers assert on that.
  return imported.is_object() ? imported["files"].back()["id"].get<std::string>() : std::string();
}

TEST(TranscribeCommands, HeadlessRunWaitsForTheEngineItLaunches) {
  ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741";
  InvokeHome h(own_engine_env());
  const std::string file = import_silence(h);
  ASSERT_FALSE(file.empty());
  // The launched engine listens only after a while, so the run starts before it answers.
  const Env managed = {{"KERNO_SKIP_BUNDLED_ASR", std::nullopt},
                       {"KERNO_LOCAL_TOKEN", std::nullopt},
                       {"KERNO_ASR_SCRIPT_START_DELAY_MS", "1500"},
                       {"KERNO_ASR_SCRIPT_SEGMENTS", R"([{"start_sec":0.2,"end_sec":1.4,"text":"waited for"}])"}};
  // Goes through invoke with its own environment instead of through h, so that this one command
  // manages an engine while the import and the later load_file still run under own_engine_env.
  auto run = invoke(h.home.path(), "project_run_transcribe", Json{{"fileId", file}}.dump(), managed);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const Json segments = Json::parse(run.out)["detail"]["segments"];
  ASSERT_EQ(segments.size(), 1u) << run.out;
  EXPECT_EQ(segments[0]["text"], "waited for");
  EXPECT_EQ(h.ok("load_file", {{"fileId", file}})["segments"], segments);
  // The launched engine must not outlive the command. The other tests that need 8741 begin by
  // asserting that it is free.
  EXPECT_TRUE(wait_until([] { return !port_8741_listening(); }, 5s));
}

TEST(TranscribeCommands, HeadlessRunNamesTheProcessThatManagesTheEngine) {
  ASSERT_FALSE(port_8741_listening()) << "something already listens on 8741";
  InvokeHome h(own_engine_env());
  const std::string file = import_silence(h);
  ASSERT_FALSE(file.empty());
  const Env managed = {{"KERNO_SKIP_BUNDLED_ASR", std::nullopt}, {"KERNO_LOCAL_TOKEN", std::nullopt}};
  // Uses the same home as the command below, so the two processes compete for the engine of one
  // installation.
  KernoServe first(h.home.path(), managed);
  // Without this wait the command could start before the first process has its engine up, and the
  // refusal would depend on timing.
  ASSERT_EQ(first.snapshot_when([](const Json& s) { return s.value("phase", "") == "ready"; })["phase"], "ready");
  auto run = invoke(h.home.path(), "project_run_transcribe", Json{{"fileId", file}}.dump(), managed);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  // The refusal is printed to standard output as a JSON string, with exit code 1, so it is parsed
  // like any other answer.
  EXPECT_EQ(Json::parse(run.out), "另一个 Kerno 进程正在管理本机 ASR 侧车，请在该进程的窗口中操作。");
  // The refused run must leave the file without segments.
  EXPECT_EQ(h.ok("load_file", {{"fileId", file}})["segments"], Json::array());
  EXPECT_EQ(first.stop(), 0);
}

TEST(TranscribeCommands, CancelAnswers) {
  InvokeHome h(own_engine_env());
  // An id made of blanks counts as a missing one and is an error, unlike the unknown id below,
  // which is answered with false.
  auto blank = h.call("project_cancel_transcribe", {{"requestId", "  "}});
  EXPECT_EQ(blank.exit_code, 1);
  EXPECT_EQ(Json::parse(blank.out), "缺少转写请求 id。");
  EXPECT_EQ(h.ok("project_cancel_transcribe", {{"requestId", "nobody"}}), false);
  // No run has taken place in this home, so there is no record and the answer is null.
  EXPECT_EQ(h.ok("get_last_transcribe_timeline", Json::object()), nullptr);
  // Reports about a job that is not known are accepted with null and not refused, for progress and
  // for failure alike.
  EXPECT_EQ(h.ok("record_transcribe_timeline_poll_progress", {{"jobId", "j"}, {"windowIndex", 1}, {"windowCount", 2}}),
            nullptr);
  EXPECT_EQ(h.ok("record_transcribe_timeline_poll_failure", {{"jobId", "j"}, {"errorMessage", "x"}}), nullptr);
}

}  // namespace
}  // namespace kerno::testing
