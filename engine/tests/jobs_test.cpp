// Job life cycles on scripted audio: progress, cancel, unknown ids, model preparation.

#include "engine_process.hpp"
#include "model_store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace kerno::engine::testing {
namespace {

nlohmann::json start_job(httplib::Client& client, const fs::path& dir) {
  return json_of(post_audio(client, "/v1/transcribe/async", placeholder_audio(dir)));
}

// Reads one status while each of the two windows is held, gathers the rest through wait_for_job,
// and checks the whole series afterwards. The hold is declared before the engine, so its folder is
// removed only after the engine object is destroyed.
TEST(AsyncJobTest, ReportsCumulativeProgressWindowByWindow) {
  WindowHold hold;
  EngineProcess engine(Env{{"KERNO_ASR_SCRIPT_SEGMENTS", "1"}, hold.env()});
  auto client = engine.client(false);
  const auto job_id = start_job(client, engine.dir())["job_id"].get<std::string>();
  std::vector<nlohmann::json> seen;
  const auto keep = [&](const nlohmann::json& s) { seen.push_back(s); };
  for (int window = 0; window < 2; ++window) {
    // The marker holds the number of windows finished before this one, so it must read 0 on the
    // first pass and 1 on the second; a timeout gives nullopt, which equals neither.
    ASSERT_EQ(hold.wait_held(kWaitBound), window);
    // The status must be read before the release: only while the second window is held is the job
    // sure to stand at one finished window, the state saw_partial looks for.
    keep(json_of(client.Get("/v1/transcribe/status?job_id=" + job_id)));
    hold.release();
  }
  const auto done = wait_for_job(client, job_id, keep);
  ASSERT_EQ(done["phase"], "done");
  EXPECT_EQ(done["window_count"], 2);
  EXPECT_EQ(done["segments"].size(), 3u);
  bool saw_partial = false;
  nlohmann::json previous = nlohmann::json::array();
  for (const auto& status : seen) {
    const auto& delta = status["segments_delta"];
    // Has to stop the test on failure, since the loop below reads delta at each index of previous
    // and a shorter list would be read past its end.
    ASSERT_GE(delta.size(), previous.size());
    for (std::size_t i = 0; i < previous.size(); ++i) EXPECT_EQ(delta[i], previous[i]);  // cumulative
    EXPECT_EQ(status["segments_total"], delta.size());
    saw_partial = saw_partial || (status["phase"] == "running" && status["window_index"] == 1);
    previous = delta;
  }
  EXPECT_TRUE(saw_partial) << "no status between the two windows";
}

TEST(AsyncJobTest, CancelEndsARunningJobAndUnknownIdsSayUnknown) {
  WindowHold hold;
  EngineProcess engine(Env{{"KERNO_ASR_SCRIPT_SEGMENTS", "1"}, hold.env(), {"KERNO_LOCAL_TOKEN", kToken}});
  auto client = engine.client();
  const auto running = start_job(client, engine.dir())["job_id"].get<std::string>();
  const auto queued = start_job(client, engine.dir())["job_id"].get<std::string>();
  // Waits until the first job is inside its first window; before that it might still count as
  // pending, and the counts of 1 and 1 below would not hold.
  ASSERT_EQ(hold.wait_held(kWaitBound), 0);
  const auto health = json_of(client.Get("/health"));  // answers while recognition work is under way
  EXPECT_EQ(health["inference_queue_running"], 1);
  EXPECT_EQ(health["inference_queue_pending"], 1);
  // The queued job is cancelled first: with the running one gone it could start, and no cancel of
  // a waiting job would be tested. The hold is never released, so the cancel itself must end the
  // held window.
  for (const auto& id : {queued, running}) {
    const auto answer = json_of(client.Post("/v1/transcribe/cancel", nlohmann::json{{"job_id", id}}.dump(),
                                            "application/json"));
    EXPECT_EQ(answer["cancelled"], true) << id;
    EXPECT_EQ(wait_for_job(client, id)["phase"], "cancelled") << id;
  }
  const auto again = json_of(client.Post("/v1/transcribe/cancel", nlohmann::json{{"job_id", running}}.dump(),
                                         "application/json"));
  EXPECT_EQ(again["cancelled"], false);
  // Compares the whole document, so a field besides phase would fail the check; a missing job_id
  // parameter is a 400 instead.
  EXPECT_EQ(json_of(client.Get("/v1/transcribe/status?job_id=job-none")), nlohmann::json({{"phase", "unknown"}}));
  EXPECT_EQ(client.Get("/v1/transcribe/status")->status, 400);
}

TEST(AsyncJobTest, HotWordsAreAcceptedWithAWarning) {
  EngineProcess engine(Env{{"KERNO_ASR_SCRIPT_SEGMENTS", "1"}});
  auto client = engine.client(false);
  const auto audio = placeholder_audio(engine.dir());
  for (const auto& [hotwords, warned] :
       std::vector<std::pair<std::optional<std::string>, bool>>{{"Kerno Halvenmoor", true}, {"   ", false},
                                                                {std::nullopt, false}}) {
    const auto doc = json_of(post_audio(client, "/v1/transcribe", audio, hotwords));
    const auto& warnings = doc["warnings"];
    // Checks both ways: the warning must be there for real words and absent for blank or missing
    // ones.
    EXPECT_EQ(std::find(warnings.begin(), warnings.end(), "hotword_param_unsupported") != warnings.end(), warned)
        << "hotwords '" << hotwords.value_or("(none)") << "'";
  }
}

nlohmann::json prepare_status(httplib::Client& client) { return json_of(client.Get("/v1/models/prepare-status")); }

// On timeout this returns the last status, still running, so the caller's check of the phase fails
// instead of the test hanging.
nlohmann::json wait_for_prepare(httplib::Client& client) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto status = prepare_status(client);
  while (status["phase"] == "running" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = prepare_status(client);
  }
  return status;
}

// The step delay keeps the first job under way while the second request, the status read and the
// cancel arrive.
TEST(PrepareJobTest, OneJobAtATimeCancelThenComplete) {
  TempDir models;
  EngineProcess engine(Env{{"KERNO_MODELS_ROOT", models.path().string()},
                        {"KERNO_ASR_SCRIPT_PREPARE_STEP_MS", "200"},
                        {"KERNO_LOCAL_TOKEN", kToken}});
  auto client = engine.client();
  EXPECT_EQ(prepare_status(client)["phase"], "idle");
  const auto body = nlohmann::json{{"model_id", std::string(kDefaultHubModelId)}, {"force", false}}.dump();
  const auto first = json_of(client.Post("/v1/models/prepare/async", body, "application/json"));
  ASSERT_EQ(first["started"], true);
  const auto second = json_of(client.Post("/v1/models/prepare/async", body, "application/json"));
  EXPECT_EQ(second["started"], false);
  EXPECT_EQ(second["reason"], "already_running");
  EXPECT_EQ(second["job_id"], first["job_id"]);
  EXPECT_EQ(prepare_status(client)["phase"], "running");

  EXPECT_EQ(json_of(client.Post("/v1/models/prepare-cancel"))["cancelled"], true);
  // The cancel answer may come before the job has stopped, so the phase is polled.
  const auto cancelled = wait_for_prepare(client);
  EXPECT_EQ(cancelled["phase"], "cancelled");
  EXPECT_EQ(json_of(client.Post("/v1/models/prepare-cancel"))["cancelled"], false);
  // A cancelled preparation leaves the engine on the system model; the finished one below switches
  // it to the cache.
  EXPECT_EQ(json_of(client.Get("/health"))["funasr_model_source"], "system");

  ASSERT_EQ(json_of(client.Post("/v1/models/prepare/async", body, "application/json"))["started"], true);
  const auto done = wait_for_prepare(client);
  ASSERT_EQ(done["phase"], "done") << done.dump();
  EXPECT_EQ(done["progress_percent"], 100);
  EXPECT_TRUE(complete_cache_model_dir(done["result"]["path"].get<std::string>()).has_value());
  EXPECT_TRUE(fs::path(done["result"]["path"].get<std::string>()).string().starts_with(models.path().string()));
  EXPECT_EQ(json_of(client.Get("/health"))["funasr_model_source"], "cache");
  EXPECT_EQ(client.Post("/v1/models/prepare/async", R"({"model_id":"a/../b"})", "application/json")->status, 400);
}

}  // namespace
}  // namespace kerno::engine::testing
