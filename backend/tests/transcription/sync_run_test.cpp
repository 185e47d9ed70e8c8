// Transcription runs against the engine on 127.0.0.1:8741 (scripted answers), a fake
// listener on another loopback port, and the database of a temporary data root.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>

#include "engine/local_token.hpp"
#include "engine/warm.hpp"
#include "engine_window_hold.hpp"
#include "support/db_fixture.hpp"
#include "support/kerno_serve.hpp"
#include "support/wav_fixture.hpp"
#include "transcription/active_job.hpp"
#include "transcription/async_job.hpp"
#include "transcription/busy_unit.hpp"
#include "transcription/engine_cancel_proxy.hpp"
#include "transcription/listener_fixture.hpp"
#include "transcription/sync_run.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cancel_cmd::TranscribeCancelState;
using testing::Env;
using testing::FakeListener;

// The same value goes to this process in SetUp, to the engine through kScripted, and into the
// header of the requests the tests send themselves.
constexpr const char* kToken = "kerno-test-token";
constexpr const char* kLoopbackRefusal = "本机 ASR 地址必须是 127.0.0.1:8741 loopback，已拒绝向非本机地址发送音频。";
// With "1" in place of a JSON list the engine answers with three segments, the number the
// asynchronous test and the recovery test count.
const Env kScripted = {{"KERNO_LOCAL_TOKEN", kToken}, {"KERNO_ASR_SCRIPT_SEGMENTS", "1"}};

Env scripted_with(const Env& more) {
  Env env = kScripted;
  // Assignment through the index replaces an existing entry, so a test can put its own segments in
  // place of the "1" in kScripted; insert would keep the old value.
  for (const auto& [k, v] : more) env[k] = v;
  return env;
}

// A proxy the environment points at for the test's lifetime; requests to the engine must
// never reach it.
class ProxyInEnvironment {
 public:
  ProxyInEnvironment() : proxy_("{}") {
    for (const char* name : kNames) ::setenv(name, proxy_.url().c_str(), 1);
  }
  // The body runs before proxy_ is destroyed, so the variables are gone by the time the listener
  // is.
  ~ProxyInEnvironment() {
    for (const char* name : kNames) ::unsetenv(name);
  }
  int hits() const { return proxy_.hits(); }

 private:
  // Clients differ in which spelling they read, so both are set. The engine is reached over plain
  // http, hence no entry for https.
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  FakeListener proxy_;
};

// Runs the transcription functions inside this process against an engine on the fixed port. SetUp
// and TearDown frame each test with two checks: the port is free before and after, and the count
// of busy units returns to where it was. Tests start the engine themselves, since some need a fake
// listener on that port or no engine at all.
class EngineRuns : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so nothing runs against an engine that
  // some other program started.
  void SetUp() override {
    ASSERT_FALSE(testing::port_8741_listening()) << "something already listens on 8741";
    engine::local_token::set_managed_local_token(kToken);
    // A unit held for the whole test: a release too many would show as a drop below it.
    held_ = BusyUnit::acquire();
    // Read after held_ was acquired, so the base already contains that unit and the tests compare
    // against base_ or base_ + 1.
    base_ = busy();
  }
  void TearDown() override {
    // The engine has to go first, or the wait for a free port below could not succeed.
    engine_.reset();
    engine::local_token::set_managed_local_token(std::nullopt);
    // held_ is a member and still alive here, so a count equal to base_ means that the test's own
    // units came back, neither more nor fewer.
    EXPECT_EQ(busy(), base_) << "the engine-busy count did not come back";
    EXPECT_TRUE(testing::wait_until([] { return !testing::port_8741_listening(); }, 5s));
  }

  static std::int32_t busy() { return engine::warm::TRANSCRIBE_IN_FLIGHT.load(); }
  // The new engine starts before the assignment drops the old one, and both want port 8741. A test
  // that changes engines therefore resets engine_ and waits for the port before it calls this
  // again.
  void start_engine(const Env& env) { engine_ = testing::start_engine(env); }

  // A project with one recording (40 s of silence) under the data root; the file id.
  std::string recording() {
    const std::string project = utils::uuid::new_v4(), file = utils::uuid::new_v4();
    fs::create_directories(db_.root() / "media");
    // Remembered in the fixture so that a test can delete the audio behind the back of the
    // database row.
    audio_ = db_.root() / "media" / (file + ".wav");
    testing::write_silent_wav(audio_, 40.0);
    db_.add_project(project, "P");
    db_.add_file(file, project, "rec.wav", "audio_only", audio_.string());
    return file;
  }

  std::expected<run_outcome::RunTranscribeOutcome, std::string> run(const std::string& file,
                                                                     std::optional<std::string> base = std::nullopt,
                                                                     std::optional<std::string> request_id = {}) {
    // The empty bridge makes this a run on the local engine. Without a base address the run uses
    // its default one.
    return sync_run::project_run_transcribe(db_.state(), cancel_, file, base, std::nullopt, request_id);
  }

  // Polls the engine's status of the job until it shows `phase`.
  static bool job_reaches(const std::string& job_id, const std::string& phase, std::chrono::seconds timeout) {
    httplib::Client engine("127.0.0.1", 8741);
    engine.set_default_headers({{"x-kerno-local-token", kToken}});
    return testing::wait_until(
        [&] {
          auto res = engine.Get("/v1/transcribe/status?job_id=" + job_id);
          // An unreachable engine gives an empty status, and a body that does not parse gives a
          // discarded value instead of an exception; both fail the is_object test below and are
          // simply polled again.
          const Json status = res ? Json::parse(res->body, nullptr, false) : Json();
          // Only the exact phase ends the wait: a job that ends in "error" while the test waits
          // for "done" uses up the whole timeout.
          return status.is_object() && status.value("phase", "") == phase;
        },
        timeout);
  }
  Json timeline() const { return Json::parse(testing::read_file(db_.root() / kLastTimelineFile)); }
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    // Kept in a named variable because the loop walks a reference into it; a temporary could be
    // gone before the first step.
    const Json record = timeline();
    for (const auto& e : record["transcribe_timeline"]) out.push_back(e["stage"]);
    return out;
  }
  std::string segment_texts(const std::string& file) {
    // The inner query fixes the order by idx before the texts are joined. For a file without
    // segments the tests expect an empty string here.
    return testing::query_text(db_.state().db_path,
                               "SELECT group_concat(text, '|') FROM (SELECT text FROM segments WHERE file_id = '" +
                                   file + "' ORDER BY idx)");
  }
  fs::path recovery_file(const std::string& file) const {
    return db_.root() / "logs" / ("transcribe_recovery_" + file + ".json");
  }

  testing::DbFixture db_;
  TranscribeCancelState cancel_;
  std::unique_ptr<testing::BackgroundProcess> engine_;
  fs::path audio_;
  BusyUnit held_;
  std::int32_t base_ = 0;
};

TEST_F(EngineRuns, SynchronousRunSavesSortedSegmentsAndLeavesNoRecoveryFile) {
  // The script is out of order and overlapping on purpose: "second" starts at 1.5 and comes first,
  // "first" runs from 0.2 to 1.7. The run has to sort them and cut the end of "first" from 1.7
  // back to 1.5.
  start_engine(scripted_with({{"KERNO_ASR_SCRIPT_SEGMENTS",
                               R"([{"start_sec":1.5,"end_sec":2.0,"text":"second"},)"
                               R"({"start_sec":0.2,"end_sec":1.7,"text":"first"}])"}}));
  const std::string file = recording();
  ProxyInEnvironment proxy;
  // The address is given with a slash at the end, which has to be accepted as the same loopback
  // address.
  auto outcome = run(file, "http://127.0.0.1:8741/");
  EXPECT_EQ(proxy.hits(), 0);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->engine, "kerno-asr:scripted");
  ASSERT_EQ(outcome->detail.segments.size(), 2u);
  EXPECT_EQ(outcome->detail.segments[0].text, "first");
  EXPECT_EQ(outcome->detail.segments[0].end_sec, 1.5) << "overlap trimmed to the next start";
  EXPECT_EQ(outcome->detail.segments[1].text_stage, "auto_transcribe");
  EXPECT_EQ(segment_texts(file), "first|second");
  // Ten characters are exactly the opening brace, the quoted key and its colon, so this pins
  // "detail" as the first field of the serialised outcome.
  EXPECT_EQ(Json(*outcome).dump().substr(0, 10), R"({"detail":)");
  EXPECT_EQ(timeline()["outcome"], "success");
  EXPECT_EQ(stages(), (std::vector<std::string>{"preflight", "upload", "transcribe", "save"}));
  EXPECT_FALSE(fs::exists(recovery_file(file)));
}

TEST_F(EngineRuns, BothRunsHandTheGlossaryHotWordsToTheEngine) {
  const fs::path log = db_.root() / "engine-requests.jsonl";
  start_engine(scripted_with({{"KERNO_ASR_SCRIPT_REQUEST_LOG", log.string()}}));
  const std::string file = recording();
  // The rows lead to "科诺 Kerno Older": the alias field is split at the full-width comma, "kerno"
  // is dropped because it differs from "Kerno" only in case, and "Off" is left out because its
  // hotword_enabled is 0 although it was updated last.
  db_.sql("INSERT INTO glossary_terms (term, aliases, hotword_enabled, created_at_ms, updated_at_ms) VALUES "
          "('科诺', 'Kerno，公式', 1, 1, 5), ('Older', 'kerno', 1, 1, 1), ('Off', '', 0, 1, 9)");
  // Makes "公式" a text that gets corrected to "公司". It is an alias in the glossary above and must
  // not reach the engine as a hot word.
  db_.sql("INSERT INTO correction_memory (before_text, after_text, created_at_ms, updated_at_ms) "
          "VALUES ('公式', '公司', 1, 1)");
  ASSERT_TRUE(run(file));
  auto started = async_job::project_transcribe_async_start(db_.state(), file, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  // Finalize fetches the result of a finished job, so the test waits for "done" first.
  ASSERT_TRUE(job_reaches(started->job_id, "done", 30s));
  ASSERT_TRUE(async_job::project_transcribe_async_finalize(db_.state(), file, started->job_id, std::nullopt));

  std::vector<Json> requests;
  // The engine writes one JSON object per line. Two lines are expected, so the status polls made
  // by job_reaches do not show up in this log.
  std::istringstream lines(testing::read_file(log));
  for (std::string line; std::getline(lines, line);) requests.push_back(Json::parse(line));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["route"], "/v1/transcribe");
  EXPECT_EQ(requests[1]["route"], "/v1/transcribe/async");
  for (const Json& r : requests) EXPECT_EQ(r["hotwords"], "科诺 Kerno Older");
}

TEST_F(EngineRuns, AsynchronousJobReportsProgressAndReleasesItsUnitOnce) {
  start_engine(scripted_with({{"KERNO_ASR_SCRIPT_WINDOW_MS", "200"}}));
  const std::string file = recording();
  ProxyInEnvironment proxy;
  auto started = async_job::project_transcribe_async_start(db_.state(), file, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(Json(*started), Json({{"jobId", started->job_id}}));
  // Start returns while the engine is still working, so the unit has to stay held beyond the call
  // until the job is finalized, fails or is cancelled.
  EXPECT_EQ(busy(), base_ + 1);

  // Progress is written to the timeline file at once, with the outcome "in_progress", and not only
  // when the job ends.
  ASSERT_TRUE(async_job::record_transcribe_timeline_poll_progress(db_.state(), started->job_id, 1, 2));
  EXPECT_EQ(timeline()["outcome"], "in_progress");
  EXPECT_EQ(timeline()["windowIndex"], 1);
  EXPECT_EQ(timeline()["jobId"], started->job_id);

  ASSERT_TRUE(job_reaches(started->job_id, "done", 30s));

  auto outcome = async_job::project_transcribe_async_finalize(db_.state(), file, started->job_id, std::nullopt);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->detail.segments.size(), 3u);
  EXPECT_EQ(busy(), base_);
  Json t = timeline();
  EXPECT_EQ(t["outcome"], "success");
  // The window count came from the progress report above; it has to survive into the final record.
  EXPECT_EQ(t["windowCount"], 2);
  EXPECT_EQ(stages(), (std::vector<std::string>{"preflight", "upload", "transcribe", "save"}));
  ASSERT_TRUE(outcome->transcribe_timeline);

  // The first finalize used up the stored timeline and its unit. The second still fetches and
  // saves the result, but with a new record that knows only the "save" stage, and it has no unit
  // to give back.
  auto again = async_job::project_transcribe_async_finalize(db_.state(), file, started->job_id, std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(busy(), base_) << "a second finalize released a unit it did not hold";
  EXPECT_EQ(stages(), (std::vector<std::string>{"save"}));
  EXPECT_EQ(proxy.hits(), 0);
}

TEST_F(EngineRuns, PollFailureClosesTheJobAndReleasesItsUnit) {
  // Five seconds per window keep the job running while the failure is reported, so the unit is
  // released by the report and not by a finished job.
  start_engine(scripted_with({{"KERNO_ASR_SCRIPT_WINDOW_MS", "5000"}}));
  const std::string file = recording();
  auto started = async_job::project_transcribe_async_start(db_.state(), file, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(async_job::record_transcribe_timeline_poll_failure(db_.state(), started->job_id,
                                                                 "识别引擎推理失败（x）：y。"));
  EXPECT_EQ(busy(), base_);
  // The code is derived from the message passed in: the text about a failed inference becomes
  // "asr_inference".
  EXPECT_EQ(timeline()["errorCode"], "asr_inference");
  // A report for a job that is already closed succeeds but changes nothing in the count.
  ASSERT_TRUE(async_job::record_transcribe_timeline_poll_failure(db_.state(), started->job_id, "again"));
  EXPECT_EQ(busy(), base_);
}

TEST_F(EngineRuns, ConfirmedEngineCancelClosesTheJobAndReleasesItsUnit) {
  engine::testing::WindowHold hold;  // never released: the cancel ends the held window
  start_engine(scripted_with({hold.env()}));
  const std::string file = recording();
  auto started = async_job::project_transcribe_async_start(db_.state(), file, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(busy(), base_ + 1);
  // Waits until the engine is inside a window, so that the cancel meets work in progress and not a
  // queued job.
  ASSERT_EQ(hold.wait_held(60s), 0);

  // What the page's stop sends through the loopback proxy.
  httplib::Client engine("127.0.0.1", 8741);
  engine.set_default_headers({{"x-kerno-local-token", kToken}});
  auto res = engine.Post("/v1/transcribe/cancel", Json({{"job_id", started->job_id}}).dump(), "application/json");
  ASSERT_TRUE(res);
  // The request went straight to the engine, so nothing in this process knows of the cancel yet.
  // The answer is put into the form the proxy handles and then passed on by hand.
  const engine::loopback::LoopbackResponse answer{static_cast<std::uint16_t>(res->status), Json::parse(res->body)};
  auto job = engine_cancel_proxy::confirmed_cancel_job("/v1/transcribe/cancel", "post", answer);
  ASSERT_EQ(job, started->job_id);
  // This step closes the stored timeline as cancelled, writes it out and returns the unit that
  // start had taken.
  ASSERT_TRUE(active_job::cancel_and_persist_active_timeline(db_.state().app_data_root, *job));
  EXPECT_EQ(busy(), base_);
  EXPECT_EQ(timeline()["outcome"], "cancelled");
  ASSERT_TRUE(active_job::cancel_and_persist_active_timeline(db_.state().app_data_root, *job));
  EXPECT_EQ(busy(), base_) << "a second confirmation released a unit it did not hold";
}

TEST_F(EngineRuns, FinalizeAfterAConfirmedCancelKeepsTheCancelledRecord) {
  // The fake takes the engine's own port, because finalize refuses any other address; for that
  // reason this test starts no engine.
  FakeListener status(R"({"phase":"cancelled"})", 200, 8741);
  const std::string file = recording();
  // Builds by hand what a started job leaves behind: a recorder with two stages and the job id,
  // stored together with one busy unit. Storing moves the recorder, so all its calls come before
  // that.
  TranscribeTimelineRecorder parked(file, "local");
  parked.begin_stage("preflight");
  parked.begin_stage("transcribe");
  parked.set_job_id("job-7");
  active_job::store_active_timeline("job-7", {std::move(parked), BusyUnit::acquire()});
  ASSERT_TRUE(active_job::cancel_and_persist_active_timeline(db_.state().app_data_root, "job-7"));
  const Json cancelled = timeline();
  ASSERT_EQ(cancelled["outcome"], "cancelled");

  auto outcome = async_job::project_transcribe_async_finalize(db_.state(), file, "job-7", status.url());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "转写已取消");
  // Finalize sees the phase "cancelled" and fails, but the whole record must stay as the cancel
  // wrote it, stages included, instead of being replaced by a new failure.
  EXPECT_EQ(timeline(), cancelled);
  EXPECT_EQ(stages(), (std::vector<std::string>{"preflight", "transcribe"}));
}

// Needs no fixture, since the function only looks at the path, the method and the answer it is
// given.
TEST(EngineCancelProxy, OnlyAConfirmedCancelOfAJobCounts) {
  using engine::loopback::LoopbackResponse;
  // The phase may still be "running" when the engine confirms; the flag and the job id decide, not
  // the phase.
  const Json confirmed = {{"cancelled", true}, {"job_id", "j1"}, {"phase", "running"}};
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> method;
    LoopbackResponse response;
    std::optional<std::string> job;
  };
  // The first row is also the lenient one: blanks around the path and a lower-case method are
  // accepted. The other rows each break a single condition and must give no job.
  const std::vector<Case> cases = {
      {"confirmed", " /v1/transcribe/cancel ", "post", {200, confirmed}, "j1"},
      {"not a POST", "/v1/transcribe/cancel", std::nullopt, {200, confirmed}, std::nullopt},
      {"another path", "/v1/transcribe/status", "POST", {200, confirmed}, std::nullopt},
      {"engine error", "/v1/transcribe/cancel", "POST", {500, confirmed}, std::nullopt},
      {"not cancelled", "/v1/transcribe/cancel", "POST", {200, {{"cancelled", false}, {"job_id", "j1"}}}, std::nullopt},
      {"no job id", "/v1/transcribe/cancel", "POST", {200, {{"cancelled", true}}}, std::nullopt},
      {"text body", "/v1/transcribe/cancel", "POST", {200, Json("cancelled")}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine_cancel_proxy::confirmed_cancel_job(c.path, c.method, c.response), c.job) << c.name;
}

TEST_F(EngineRuns, NonLoopbackAddressIsRefusedBeforeAnythingIsSent) {
  // The listener answers like a healthy engine, so the refusal can rest only on its address and
  // not on a failed health check.
  FakeListener other(R"({"service":"kerno-asr","status":"ok"})");
  const std::string file = recording();
  auto sync = run(file, other.url());
  ASSERT_FALSE(sync);
  EXPECT_EQ(sync.error(), kLoopbackRefusal);
  EXPECT_EQ(timeline()["errorCode"], "sidecar_connect");
  auto async = async_job::project_transcribe_async_start(db_.state(), file, other.url());
  ASSERT_FALSE(async);
  EXPECT_EQ(async.error(), kLoopbackRefusal);
  // Finalize sends no audio, yet it is held to the same address rule as the two calls that do.
  auto finalize = async_job::project_transcribe_async_finalize(db_.state(), file, "job-1", other.url());
  ASSERT_FALSE(finalize);
  EXPECT_EQ(finalize.error(), kLoopbackRefusal);
  // Not even a health request may go out, so the address has to be checked before the first
  // connection.
  EXPECT_EQ(other.hits(), 0);
  EXPECT_EQ(busy(), base_);
}

TEST_F(EngineRuns, ChineseRecordingIsRefusedByTheEnglishEngineBeforeUpload) {
  const fs::path log = db_.root() / "engine-requests.jsonl";
  start_engine(scripted_with({{"KERNO_ASR_SCRIPT_REQUEST_LOG", log.string()}}));
  const std::string file = recording();
  fs::create_directories(db_.root() / "prefs");
  // The temporary stream is closed at the end of this statement, so the setting is on disk before
  // the run reads it. The line break after "zh" must not matter.
  std::ofstream(db_.root() / "prefs" / "funasr_language.txt") << "zh\n";
  const std::string refusal =
      "本机 ASR 只能识别英语，无法识别所选的中文录音。请在「环境 → 在线 STT」配置在线服务转写这段录音，或在「环境 → 本机 ASR」改选识别语言。";
  auto sync = run(file);
  ASSERT_FALSE(sync);
  EXPECT_EQ(sync.error(), refusal);
  auto async = async_job::project_transcribe_async_start(db_.state(), file, std::nullopt);
  ASSERT_FALSE(async);
  EXPECT_EQ(async.error(), refusal);
  // The engine is running and would have logged a request; a log file that does not exist shows
  // that both runs stopped before the upload.
  EXPECT_FALSE(fs::exists(log)) << testing::read_file(log);
  EXPECT_EQ(segment_texts(file), "");
  EXPECT_EQ(busy(), base_);
}

TEST_F(EngineRuns, RefusedStatusAndPayloadErrorsGiveTheirTexts) {
  const std::string file = recording();
  {
    start_engine(scripted_with({{"KERNO_ASR_SCRIPT_TRANSCRIBE_HTTP_500", "1"}}));
    // The text is put together from the HTTP status and the raw body, which is why the braces of
    // the JSON appear in the message.
    const std::string text = R"(ASR HTTP 500 Internal Server Error: {"detail":"scripted_transcribe_failure"})";
    auto sync = run(file);
    ASSERT_FALSE(sync);
    EXPECT_EQ(sync.error(), text);
    EXPECT_EQ(timeline()["failedStage"], "transcribe");
    EXPECT_EQ(timeline()["errorCode"], "asr_payload");
    auto async = async_job::project_transcribe_async_start(db_.state(), file, std::nullopt);
    ASSERT_FALSE(async);
    EXPECT_EQ(async.error(), text);
    EXPECT_EQ(busy(), base_);
    engine_.reset();
    // The next engine needs the port, so the old one must have let go of it first.
    ASSERT_TRUE(testing::wait_until([] { return !testing::port_8741_listening(); }, 5s));
  }
  start_engine(scripted_with({{"KERNO_ASR_SCRIPT_PAYLOAD_ERROR", "ffmpeg_failed:bad header"}}));
  auto payload = run(file);
  ASSERT_FALSE(payload);
  // The engine's error is split at its first colon: "ffmpeg_failed" selects this text and "bad
  // header" is inserted into it.
  EXPECT_EQ(payload.error(), "音频规范化失败（ffmpeg_failed）：bad header。源文件过长或编码异常时可尝试先在外部转成较短片段。");
  // A normalisation error is booked on the "upload" stage although the engine did answer; the HTTP
  // 500 above was booked on "transcribe".
  EXPECT_EQ(timeline()["failedStage"], "upload");
  EXPECT_EQ(timeline()["errorCode"], "normalize_failed");
}

TEST_F(EngineRuns, FinalizeOfAStatusWithoutPhase) {
  // The status answer is valid JSON but has no phase, which finalize has to read as a job the
  // engine does not know.
  FakeListener status("{}", 200, 8741);
  const std::string file = recording();
  auto outcome = async_job::project_transcribe_async_finalize(db_.state(), file, "job/1 x", status.url());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "转写任务不存在（侧车可能已重启）");
  Json t = timeline();
  EXPECT_EQ(t["outcome"], "failed");
  EXPECT_EQ(t["jobId"], "job/1 x");
  EXPECT_EQ(t["errorCode"], "transcribe_failed");
  EXPECT_EQ(status.hits("/v1/transcribe/status"), 1);
  // The slash and the blank in the id would break a raw query string. The listener gets the id
  // back whole, so finalize must have encoded it.
  EXPECT_EQ(status.last("/v1/transcribe/status").get_param_value("job_id"), "job/1 x");
}

TEST_F(EngineRuns, LongEngineMessagesAreCut) {
  const std::string file = recording();
  // The message is 5000 characters long and the limit keeps the first 500, all of them "m"; an "n"
  // in the result would mean that a later part was taken.
  const std::string long_message = std::string(2500, 'm') + std::string(2500, 'n');
  start_engine(scripted_with({{"KERNO_ASR_SCRIPT_PAYLOAD_ERROR", "engine_broke:" + long_message}}));
  const std::string cut = std::string(500, 'm');
  auto sync = run(file);
  ASSERT_FALSE(sync);
  EXPECT_EQ(sync.error(), "ASR 返回错误 (engine_broke): " + cut);

  auto started = async_job::project_transcribe_async_start(db_.state(), file, std::nullopt);
  ASSERT_TRUE(started) << started.error();
  // A scripted payload error does not fail the start of an asynchronous job. It shows up later as
  // the phase "error", and finalize reports it.
  ASSERT_TRUE(job_reaches(started->job_id, "error", 10s));
  auto finalized = async_job::project_transcribe_async_finalize(db_.state(), file, started->job_id, std::nullopt);
  ASSERT_FALSE(finalized);
  // Here the cut message stands alone, while the synchronous run puts the error code in front of
  // it.
  EXPECT_EQ(finalized.error(), cut);
}

TEST_F(EngineRuns, DeletedAudioFailsInThePreflight) {
  const std::string file = recording();
  // The database row stays and still names the path, so the run has to look at the disk itself. No
  // engine is started: the preflight must fail before one is needed.
  fs::remove(audio_);
  auto expect_missing = [&](const std::string& error) {
    EXPECT_EQ(error, "项目音频文件缺失");
    EXPECT_EQ(timeline()["failedStage"], "preflight");
    EXPECT_EQ(timeline()["errorCode"], "audio_missing");
  };
  auto sync = run(file);
  ASSERT_FALSE(sync);
  expect_missing(sync.error());
  auto async = async_job::project_transcribe_async_start(db_.state(), file, std::nullopt);
  ASSERT_FALSE(async);
  expect_missing(async.error());
}

TEST_F(EngineRuns, FailedSaveKeepsTheResultInARecoveryFile) {
  start_engine(kScripted);
  const std::string file = recording();
  // The trigger makes each insert into segments fail, so the engine's work succeeds and only the
  // save goes wrong.
  db_.sql("CREATE TRIGGER refuse_segments BEFORE INSERT ON segments BEGIN SELECT RAISE(ABORT, 'forced refusal'); END");
  auto failed = run(file);
  ASSERT_FALSE(failed);
  const fs::path recovery = recovery_file(file);
  // The error joins the database's own message with the path of the file, so the user learns where
  // the segments are.
  EXPECT_EQ(failed.error(), "forced refusal（未落库语段已写入 " + recovery.string() + "）");
  ASSERT_TRUE(fs::exists(recovery));
  struct stat st {};
  ASSERT_EQ(::stat(recovery.c_str(), &st), 0);
  // The file holds transcript text, so only its owner may read and write it. The mask removes the
  // file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  Json saved = Json::parse(testing::read_file(recovery));
  EXPECT_EQ(saved["kind"], "transcribe_segments_recovery");
  EXPECT_EQ(saved["file_id"], file);
  EXPECT_EQ(saved["segments"].size(), 3u);
  EXPECT_EQ(timeline()["failedStage"], "save");
  EXPECT_EQ(timeline()["errorCode"], "save_failed");

  db_.sql("DROP TRIGGER refuse_segments");
  auto ok = run(file);
  ASSERT_TRUE(ok) << ok.error();
  // A later run that does save has to remove the recovery file left by the failed one.
  EXPECT_FALSE(fs::exists(recovery));
}

TEST_F(EngineRuns, LocalRunWithRequestIdRunsToItsEndOrIsCancelled) {
  engine::testing::WindowHold hold;  // never released: the cancel ends the held window
  start_engine(scripted_with({hold.env()}));
  const std::string file = recording();
  // The call returns only when the run is over, so it goes to a second thread and leaves this one
  // free to cancel.
  auto pending = std::async(std::launch::async, [&] { return run(file, std::nullopt, std::string("req-1")); });
  // Cancel while the engine works on the request.
  ASSERT_EQ(hold.wait_held(60s), 0);
  auto health = testing::engine_get("/health");
  ASSERT_TRUE(health);
  // The engine's own count shows that the request is being worked on, so the cancel must end a
  // running inference and not just a waiting call.
  EXPECT_GT(Json::parse(health->second).value("inference_queue_running", 0), 0);
  EXPECT_TRUE(cancel_.is_registered("req-1"));
  EXPECT_EQ(cancel_cmd::project_cancel_transcribe(cancel_, "req-1"), true);
  if (pending.wait_for(60s) != std::future_status::ready) {
    // Needed before the test returns: the destructor of pending waits for its thread, which would
    // stay blocked as long as the engine holds the window.
    engine_.reset();  // ends the run the cancel left held
    FAIL() << "the cancel did not end the run";
  }
  auto cancelled = pending.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "转写已取消");
  EXPECT_EQ(timeline()["outcome"], "cancelled");
  EXPECT_EQ(timeline()["jobId"], "req-1");
  // The run takes its id out of the registry when it ends, so a second cancel finds nothing and
  // answers false.
  EXPECT_EQ(cancel_cmd::project_cancel_transcribe(cancel_, "req-1"), false);
  // The engine above was started with the hold and would stop the next run as well, so a fresh one
  // without it takes over the port.
  engine_.reset();
  ASSERT_TRUE(testing::wait_until([] { return !testing::port_8741_listening(); }, 5s));

  start_engine(kScripted);
  auto finished = run(file, std::nullopt, std::string("req-2"));
  ASSERT_TRUE(finished) << finished.error();
  // An id must also leave the registry after a run that succeeds, not only after a cancelled one.
  EXPECT_FALSE(cancel_.is_registered("req-2"));
}

}  // namespace
}  // namespace kerno::transcription
