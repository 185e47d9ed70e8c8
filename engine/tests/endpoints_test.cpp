// The engine as the supervision sees it: /health, the capability directory, the local
// token and the model endpoints.

#include "config.hpp"
#include "engine_process.hpp"
#include "model_store.hpp"

#include <gtest/gtest.h>

namespace kerno::engine::testing {
namespace {

// Shares one engine and one models folder among the tests of a suite, so the process starts once
// and state such as a loaded model carries over from test to test. gtest runs the setup again for
// the derived TokenRulesTest, which refills the same static pointers.
class EndpointsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    models_ = new TempDir();
    engine_ = new EngineProcess(Env{{"KERNO_LOCAL_TOKEN", kToken},
                                 {"KERNO_FUNASR_MODEL", "acme/test-model"},
                                 {"KERNO_FUNASR_LANGUAGE", "en"},
                                 {"KERNO_MODELS_ROOT", models_->path().string()}});
  }
  static void TearDownTestSuite() {
    // The engine goes first, as it was started with the models folder as its root.
    delete engine_;
    delete models_;
  }
  static inline TempDir* models_ = nullptr;
  static inline EngineProcess* engine_ = nullptr;
};

TEST_F(EndpointsTest, HealthIdentifiesEngineAndEchoesModelSettings) {
  // No token is sent although the engine has one: /health must answer the supervision without it.
  auto client = engine_->client(false);
  const auto health = json_of(client.Get("/health"));
  EXPECT_EQ(health["service"], "kerno-asr");
  EXPECT_EQ(health["status"], "ok");
  EXPECT_EQ(health["transcription_mode"], "funasr");
  EXPECT_EQ(health["ffmpeg_ok"], true);
  EXPECT_EQ(health["funasr_import_ok"], true);
  EXPECT_EQ(health["funasr_ready"], true);
  EXPECT_EQ(health["ready_for_transcribe"], true);
  EXPECT_EQ(health["funasr_required_models_cached"], true);
  EXPECT_EQ(health["funasr_model_id"], "acme/test-model");
  EXPECT_EQ(health["funasr_model_explicit_from_env"], true);
  EXPECT_EQ(health["funasr_language"], "en");
  EXPECT_EQ(health["kerno_models_root"], models_->path().string());
  EXPECT_EQ(health["local_token_required"], true);
  EXPECT_EQ(health["sidecar_build"], trim(read_file(KERNO_ENGINE_STAMP_FILE)));
  EXPECT_TRUE(health["inference_queue_pending"].is_number());
}

TEST_F(EndpointsTest, CapabilityDirectoryNamesRoutesThatExist) {
  // Uses the token so that a protected path reaches the router instead of stopping at 401, which
  // would look like an existing route.
  auto client = engine_->client();
  const auto root = json_of(client.Get("/"));
  for (const auto* key : {"transcribe_async", "prepare_model_async", "prepare_cancel", "model_catalog"}) {
    ASSERT_TRUE(root[key].is_string()) << key;
  }
  EXPECT_EQ(root["transcribe_async"], "/v1/transcribe/async");
  for (const auto& [key, value] : root.items()) {
    if (!value.is_string() || !value.get<std::string>().starts_with("/")) continue;
    const auto path = value.get<std::string>();
    auto get = client.Get(path);
    auto post = client.Post(path, "{}", "application/json");
    ASSERT_TRUE(get && post) << path;
    // A route registered for one method answers 404 to the other, so only 404 from both shows a
    // path that leads nowhere. For /v1/transcribe the GET is a 404 and the JSON POST a 400, which
    // passes.
    EXPECT_FALSE(get->status == 404 && post->status == 404) << key << " " << path;
  }
}

TEST_F(EndpointsTest, AnswersNameTheEngineItsModelAndTheLanguagesItServes) {
  auto client = engine_->client();
  // The braces make this the array ["en"], not a string.
  const nlohmann::json english = {"en"};
  const auto health = json_of(client.Get("/health"));
  EXPECT_EQ(health["recognition_languages"], english);
  EXPECT_EQ(health["engine"], "PocketSphinx");
  EXPECT_EQ(health["model_label"], "PocketSphinx 英语模型（en-US）");
  EXPECT_EQ(json_of(client.Get("/"))["recognition_languages"], english);
  const auto items = json_of(client.Get("/v1/models/catalog"))["items"];
  ASSERT_FALSE(items.empty());
  for (const auto& item : items) {
    EXPECT_EQ(item["languages"], english) << item.dump();
    EXPECT_EQ(item["label"], "PocketSphinx 英语模型（en-US）") << item.dump();
  }
  EXPECT_EQ(items[0]["catalog_id"], "paraformer-long-vad-punc");
}

// expected is compared exactly only when it is 401; another value means just that the token check
// let the request through. token tells three cases apart: nullopt sends no header, an empty string
// sends an empty one, and other text is sent as it is.
struct TokenCase {
  const char* method;
  const char* path;
  std::optional<std::string> token;
  int expected;
};

// gtest finds this by argument-dependent lookup and prints it for a failing case, for example
// "POST /v1/transcribe/cancel empty token".
void PrintTo(const TokenCase& c, std::ostream* os) {
  *os << c.method << " " << c.path << (c.token ? (c.token->empty() ? " empty token" : " with token") : " no token");
}

class TokenRulesTest : public EndpointsTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenRulesTest, ProtectedRoutesNeedTheLaunchToken) {
  const auto& c = GetParam();
  // Created without the default header, so the case's own token is the only one sent.
  auto client = engine_->client(false);
  httplib::Headers headers;
  if (c.token) headers.emplace("x-kerno-local-token", *c.token);
  auto res = std::string(c.method) == "GET" ? client.Get(c.path, headers)
                                            : client.Post(c.path, headers, "{}", "application/json");
  ASSERT_TRUE(res);
  if (c.expected == 401) {
    EXPECT_EQ(res->status, 401) << c.path;
    EXPECT_EQ(json_of(res)["detail"], "invalid_local_token");
  } else {
    EXPECT_NE(res->status, 401) << c.path;
  }
}

// The right token with one more character, so comparing only the common prefix would fail these
// cases.
const std::string kWrong = std::string(kToken) + "x";

// The first three rows are the open paths; the rest are protected paths without a token, with a
// bad one, or with the right one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenRulesTest,
    ::testing::Values(TokenCase{"GET", "/health", std::nullopt, 200}, TokenCase{"GET", "/", std::nullopt, 200},
                      TokenCase{"GET", "/v1/models/prepare-status", std::nullopt, 200},
                      TokenCase{"POST", "/v1/transcribe", std::nullopt, 401},
                      TokenCase{"POST", "/v1/transcribe/async", kWrong, 401},
                      TokenCase{"GET", "/v1/transcribe/status?job_id=x", std::nullopt, 401},
                      TokenCase{"GET", "/v1/transcribe/status?job_id=x", kToken, 200},
                      TokenCase{"POST", "/v1/transcribe/cancel", "", 401},
                      TokenCase{"POST", "/v1/models/warmup", kWrong, 401},
                      TokenCase{"POST", "/v1/models/prepare/async", std::nullopt, 401},
                      TokenCase{"POST", "/v1/models/prepare-cancel", std::nullopt, 401},
                      TokenCase{"GET", "/v1/models/catalog", std::nullopt, 401},
                      TokenCase{"GET", "/v1/models/catalog", kToken, 200},
                      TokenCase{"POST", "/v1/models/unload", std::nullopt, 401}));

TEST_F(EndpointsTest, TokenNeverReachesTheLog) {
  // This client sends the token, so it has passed through the engine before the log is searched;
  // the log holds both stdout and stderr.
  auto client = engine_->client();
  client.Get("/v1/models/catalog");
  EXPECT_EQ(engine_->log().find(kToken), std::string::npos);
}

// Follows one model through load and unload; warming first gives the unload something to drop, and
// the loaded id then has to turn from the model's name into null.
TEST_F(EndpointsTest, WarmupLoadsAndUnloadDropsTheModel) {
  auto client = engine_->client();
  ASSERT_EQ(client.Post("/v1/models/warmup")->status, 200);
  auto health = json_of(client.Get("/health"));
  EXPECT_EQ(health["selected_model_ready"], true);
  EXPECT_EQ(health["funasr_loaded_model_id"], "acme/test-model");
  EXPECT_EQ(json_of(client.Get("/v1/models/catalog"))["items"].back()["loaded"], true);

  const auto unloaded = json_of(client.Post("/v1/models/unload", "{}", "application/json"));
  EXPECT_EQ(unloaded["status"], "unloaded");
  EXPECT_TRUE(unloaded["funasr_loaded_model_id"].is_null());
  health = json_of(client.Get("/health"));
  EXPECT_EQ(health["selected_model_ready"], false);
  EXPECT_EQ(health["model_loaded_in_memory"], false);
}

// spawn passes on only PATH and the given variables, so a token set in the surrounding shell
// cannot reach this engine. The model id with .. is refused: the default id takes its place, the
// refused text is reported on its own, and the setting does not count as explicit.
TEST(EngineWithoutTokenTest, AnswersWithoutHeaderAndReportsRefusedModel) {
  EngineProcess engine(Env{{"KERNO_FUNASR_MODEL", "acme/../escape"}});
  auto client = engine.client(false);
  const auto health = json_of(client.Get("/health"));
  EXPECT_EQ(health["local_token_required"], false);
  EXPECT_EQ(health["funasr_model_id"], std::string(kDefaultHubModelId));
  EXPECT_EQ(health["funasr_model_env_rejected"], "acme/../escape");
  EXPECT_EQ(health["funasr_model_explicit_from_env"], false);
  // The catalogue is outside the open paths, so a 200 here shows that no configured token means no
  // check.
  EXPECT_EQ(client.Get("/v1/models/catalog")->status, 200);
}

}  // namespace
}  // namespace kerno::engine::testing
