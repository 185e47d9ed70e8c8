// Each KERNO_ASR_SCRIPT_* behaviour, as the application's tests rely on it.

#include "engine_process.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kerno::engine::testing {
namespace {

// One row of the table: the settings an engine starts with and the checks run against it. The name
// becomes part of the test's name, so it must be unique and made of plain letters and digits.
struct ScriptCase {
  const char* name;
  Env env;
  std::function<void(EngineProcess&, httplib::Client&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the row.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptedModeTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptedModeTest, BehavesAsScripted) {
  // Each row gets an engine of its own, since its settings are handed over in the environment at
  // the start.
  EngineProcess engine(GetParam().env);
  auto client = engine.client(false);
  GetParam().check(engine, client);
}

const std::vector<ScriptCase> kCases = {
    {"FixedSegments",
     {{"KERNO_ASR_SCRIPT_SEGMENTS", R"([{"start_sec":1,"end_sec":2.5,"text":"甲"},{"start_sec":3,"end_sec":4,"text":"乙"}])"}},
     [](EngineProcess& engine, httplib::Client& client) {
       const auto doc = json_of(post_audio(client, "/v1/transcribe", placeholder_audio(engine.dir())));
       EXPECT_EQ(doc["engine"], "kerno-asr:scripted");
       ASSERT_EQ(doc["segments"].size(), 2u);
       EXPECT_EQ(doc["segments"][1]["text"], "乙");
       EXPECT_EQ(doc["segments"][0]["start_sec"], 1);
       EXPECT_EQ(doc["full_text"], "甲 乙");
     }},
    {"Http500OnTranscribe",
     {{"KERNO_ASR_SCRIPT_TRANSCRIBE_HTTP_500", "1"}},
     [](EngineProcess& engine, httplib::Client& client) {
       for (const auto* path : {"/v1/transcribe", "/v1/transcribe/async"})
         EXPECT_EQ(post_audio(client, path, placeholder_audio(engine.dir()))->status, 500) << path;
       // The scripted failure of the transcription routes must not reach the probe.
       EXPECT_EQ(json_of(client.Get("/health"))["status"], "ok");
     }},
    {"ErrorInSuccessfulBody",
     {{"KERNO_ASR_SCRIPT_PAYLOAD_ERROR", "ffmpeg_failed:bad header"}},
     [](EngineProcess& engine, httplib::Client& client) {
       const auto res = post_audio(client, "/v1/transcribe", placeholder_audio(engine.dir()));
       EXPECT_EQ(res->status, 200);
       // The setting is split at its colon: ffmpeg_failed becomes the code and bad header the
       // message, inside an answer whose HTTP status is 200.
       EXPECT_EQ(json_of(res)["error"], nlohmann::json({{"code", "ffmpeg_failed"}, {"message", "bad header"}}));
       const auto job = json_of(post_audio(client, "/v1/transcribe/async", placeholder_audio(engine.dir())));
       // The async upload is still accepted with a job id; the same failure then shows up in the
       // job's status.
       const auto status = wait_for_job(client, job["job_id"]);
       EXPECT_EQ(status["phase"], "error");
       EXPECT_EQ(status["error"]["message"], "bad header");
     }},
    {"OldEngine",
     {{"KERNO_ASR_SCRIPT_OLD_ENGINE", "1"}},
     [](EngineProcess& engine, httplib::Client& client) {
       // The root document still lists the async route although posting to it gives 404, so the
       // listing alone does not tell a caller that the route works.
       EXPECT_EQ(json_of(client.Get("/"))["transcribe_async"], "/v1/transcribe/async");
       const auto res = post_audio(client, "/v1/transcribe/async", placeholder_audio(engine.dir()));
       EXPECT_EQ(res->status, 404);
       EXPECT_NE(res->body.find("Not Found"), std::string::npos);
     }},
    {"StaleBuild",
     {{"KERNO_ASR_SCRIPT_STALE_BUILD", "kerno-asr-sidecar 0.9.0 old"}},
     [](EngineProcess&, httplib::Client& client) {
       EXPECT_EQ(json_of(client.Get("/health"))["sidecar_build"], "kerno-asr-sidecar 0.9.0 old");
       const auto root = json_of(client.Get("/"));
       // Along with the scripted build string, the root document lacks these two entries.
       EXPECT_FALSE(root.contains("prepare_cancel"));
       EXPECT_FALSE(root.contains("model_catalog"));
     }},
    {"StartDelay",
     {{"KERNO_ASR_SCRIPT_START_DELAY_MS", "300"}},
     [](EngineProcess& engine, httplib::Client& client) {
       EXPECT_EQ(json_of(client.Get("/health"))["status"], "ok");
       EXPECT_NE(engine.log().find("listening"), std::string::npos);
     }},
    {"HealthStatusNotOk",
     {{"KERNO_ASR_SCRIPT_HEALTH_STATUS", "loading"}},
     [](EngineProcess&, httplib::Client& client) {
       const auto health = json_of(client.Get("/health"));
       EXPECT_EQ(health["service"], "kerno-asr");
       EXPECT_EQ(health["status"], "loading");
       // The service name stays the same while readiness drops, so a caller can tell a loading
       // engine from a foreign service.
       EXPECT_EQ(health["ready_for_transcribe"], false);
     }},
};

INSTANTIATE_TEST_SUITE_P(Modes, ScriptedModeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first run ends with the scripted code itself; in the second, soon is not a number, and the
// exit code is 2.
TEST(ScriptedExitTest, ExitsAtStartWithTheCode) {
  EXPECT_EQ(run_engine_to_exit(Env{{"KERNO_ASR_SCRIPT_EXIT_CODE", "7"}}), 7);
  EXPECT_EQ(run_engine_to_exit(Env{{"KERNO_ASR_SCRIPT_WINDOW_MS", "soon"}}), 2);  // a bad setting refuses to start
}

}  // namespace
}  // namespace kerno::engine::testing
