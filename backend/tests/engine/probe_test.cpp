// The questions supervision asks whatever listens on the engine port.
#include <gtest/gtest.h>

#include "engine/probe.hpp"

namespace kerno::engine::probe {
namespace {

// Malformed text throws here, so a typo in a test case shows up as an exception and not as a false
// answer.
Json parse(const char* text) { return Json::parse(text); }

// The body decides, not the HTTP status: the exact health answer counts as the engine even with a
// 500. Other JSON is foreign and its service is named in the detail, with 未知 when there is no
// service string. A body that is not JSON, the empty one included, gets the second message.
TEST(PortProbe, ClassifiesTheHealthAnswer) {
  struct Case {
    std::uint16_t status;
    const char* body;
    AsrPortStatus expected;
    std::optional<std::string> detail;
  };
  // The third case has the right service but the status "loading", which is enough to make it
  // foreign.
  const Case cases[] = {
      {200, R"({"service":"kerno-asr","status":"ok"})", AsrPortStatus::KernoAsr, std::nullopt},
      {500, R"({"service":"kerno-asr","status":"ok"})", AsrPortStatus::KernoAsr, std::nullopt},
      {200, R"({"service":"kerno-asr","status":"loading"})", AsrPortStatus::Foreign,
       "8741 已被其他服务占用（service=kerno-asr，HTTP 200）。内置侧车无法同端口启动。"},
      {200, R"({"service":7})", AsrPortStatus::Foreign,
       "8741 已被其他服务占用（service=未知，HTTP 200）。内置侧车无法同端口启动。"},
      {404, "[1,2]", AsrPortStatus::Foreign, "8741 已被其他服务占用（service=未知，HTTP 404）。内置侧车无法同端口启动。"},
      {200, "", AsrPortStatus::Foreign,
       "8741 有服务响应，但不是 kerno-asr /health JSON（HTTP 200）。请先结束占用该端口的其他进程。"},
      {403, "<html>no</html>", AsrPortStatus::Foreign,
       "8741 有服务响应，但不是 kerno-asr /health JSON（HTTP 403）。请先结束占用该端口的其他进程。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto probe = classify_asr_port_probe(c.status, c.body);
    EXPECT_EQ(probe.status, c.expected);
    EXPECT_EQ(probe.http_status, c.status);
    EXPECT_EQ(probe.detail, c.detail);
  }
}

// The name comes from an unknown program and ends up in a message, so its length must be bounded.
// Here it is 2000 characters, yet the whole detail, whose Chinese characters take three bytes
// each, stays under 700 bytes.
TEST(PortProbe, ServiceNameInTheDetailIsCut) {
  Json health = {{"service", std::string(2000, 's')}, {"status", "ok"}};
  auto probe = classify_asr_port_probe(200, health.dump());
  ASSERT_TRUE(probe.detail);
  EXPECT_LT(probe.detail->size(), 700u);
}

// Needs port 8741 to be unused on the machine. Without an answer there is no HTTP status, so that
// field stays empty, while the detail is filled even for the good outcome.
TEST(PortProbe, NothingListeningIsFree) {
  auto probe = probe_asr_port_sync();
  EXPECT_EQ(probe.status, AsrPortStatus::Free);
  EXPECT_EQ(probe.http_status, std::nullopt);
  EXPECT_EQ(probe.detail, "8741 端口无监听，可启动内置侧车。");
  // The enum converts to its snake_case name in JSON.
  Json wire = AsrPortStatus::KernoAsr;
  EXPECT_EQ(wire, "kerno_asr");
}

// The comparison is case-sensitive and ignores extra keys. An array holding both strings is simply
// a no, not an exception.
TEST(HealthAnswers, ThisSystemsEngineOnlyWithServiceAndStatusExact) {
  EXPECT_TRUE(is_kerno_asr_health_json(parse(R"({"service":"kerno-asr","status":"ok","x":1})")));
  EXPECT_FALSE(is_kerno_asr_health_json(parse(R"({"service":"kerno-asr","status":"OK"})")));
  EXPECT_FALSE(is_kerno_asr_health_json(parse(R"({"service":"kerno-asr"})")));
  EXPECT_FALSE(is_kerno_asr_health_json(parse(R"({"service":"other","status":"ok"})")));
  EXPECT_FALSE(is_kerno_asr_health_json(parse(R"(["kerno-asr","ok"])")));
}

// The first capability can be shown in three ways: the key model_catalog, the key
// local_asr_model_catalog, whose mere presence counts even with null, or prepare_model_async with
// a path ending in /async. Cancelling and asynchronous transcription have no substitute.
TEST(HealthAnswers, FreshBuildNeedsAllThreeCapabilities) {
  struct Case {
    const char* directory;
    bool fresh;
  };
  // The third and fourth cases differ only in that path ending, and the fourth is refused. The
  // last object has all the keys, but transcribe_async is true where a path is expected.
  const Case cases[] = {
      {R"({"model_catalog":"/v1/models/catalog","prepare_cancel":"/v1/models/prepare-cancel",
           "transcribe_async":"/v1/transcribe/async"})",
       true},
      {R"({"local_asr_model_catalog":null,"prepare_cancel":"/v1/models/prepare-cancel",
           "transcribe_async":"/v1/transcribe/async"})",
       true},
      {R"({"prepare_model_async":"/v1/models/prepare/async","prepare_cancel":"/v1/models/prepare-cancel",
           "transcribe_async":"/v1/transcribe/async"})",
       true},
      {R"({"prepare_model_async":"/v1/models/prepare","prepare_cancel":"/v1/models/prepare-cancel",
           "transcribe_async":"/v1/transcribe/async"})",
       false},
      {R"({"model_catalog":"/c","transcribe_async":"/v1/transcribe/async"})", false},
      {R"({"model_catalog":"/c","prepare_cancel":"/v1/models/prepare-cancel"})", false},
      {R"({"model_catalog":"/c","prepare_cancel":"/v1/models/prepare-cancel","transcribe_async":true})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(is_fresh_capability_directory(parse(c.directory)), c.fresh);
  }
}

// Only the JSON value true marks a preparation as stale. A missing flag, false or the string
// "true" leaves a running one active.
TEST(HealthAnswers, ActivePreparationIsRunningAndNotStale) {
  EXPECT_TRUE(prepare_status_json_is_active_running(parse(R"({"phase":"running"})")));
  EXPECT_TRUE(prepare_status_json_is_active_running(parse(R"({"phase":"running","stale":false})")));
  EXPECT_TRUE(prepare_status_json_is_active_running(parse(R"({"phase":"running","stale":"true"})")));
  EXPECT_FALSE(prepare_status_json_is_active_running(parse(R"({"phase":"running","stale":true})")));
  EXPECT_FALSE(prepare_status_json_is_active_running(parse(R"({"phase":"done"})")));
}

}  // namespace
}  // namespace kerno::engine::probe
