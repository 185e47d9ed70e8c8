// Choosing the adapter by "nativeAdapter": named services, the plain multipart upload for
// any other name, the URL checks, and what each records in the run record.
#include <gtest/gtest.h>

#include "transcription/online_api_key_cmd.hpp"
#include "transcription/online_provider_fixture.hpp"
#include "transcription/online_dispatch.hpp"
#include "transcription/online_secret_store.hpp"
#include "transcription/timeline.hpp"

namespace kerno::transcription::online_dispatch {
namespace {

using testing::FakeSttService;

class OnlineDispatch : public testing::ProviderFixture {
 protected:
  void SetUp() override {
    ProviderFixture::SetUp();
    // The handler registered at "/" also answers the "/transcribe" posts below. Its "engine" value
    // is a marker: a test that finds "plain" in the result knows that no adapter rewrote the
    // answer.
    fake.on("POST", "/", [](const auto&, auto& res) {
      FakeSttService::json(res, Json{{"engine", "plain"}, {"segments", Json::array()}, {"text", "ok"}});
    });
  }

  // Lists the stage names in the order of the record's entries, taken from a snapshot.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& e : record.snapshot().entries) out.push_back(e.stage);
    return out;
  }

  // Tests that check the outcome of several runs assign a new recorder before each, because a
  // failure left from an earlier run would satisfy the next check.
  TranscribeTimelineRecorder record{"file-1", "online"};
};

// Adapter names are compared exactly, without trimming or case folding. A name that does not match
// is no error; it falls back to the plain upload.
TEST_F(OnlineDispatch, NamesThatDifferInCaseOrSpaceTakeThePlainUpload) {
  for (const char* name : {"OpenAIAudio", "openaiAudio ", "whatever"}) {
    SCOPED_TRACE(name);
    auto run = run_for(fake.url() + "/transcribe", "Bearer p", "甲 乙");
    run.bridge.native_adapter = name;
    run.bridge.app_key = " app-1 ";
    // The count before the run is the index of the request this run adds: 0 for the first name, 1
    // for the second. If nothing was sent, at() throws instead of reading an older request.
    const auto before = fake.requests().size();
    auto answer = fetch_online_transcribe_json(run, record);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["engine"], "plain") << "the answer comes back unconverted";
    const auto sent = fake.requests().at(before);
    // Comparing the whole list also fixes the order of the fields and fails if an extra one is
    // sent.
    EXPECT_EQ(testing::form_fields(sent), (std::vector<std::string>{"file=<会议.wav>", "hotwords=甲 乙"}));
    EXPECT_EQ(testing::exact_header(sent, "Authorization"), "Bearer p");
    // The app key was given with spaces around it and must reach the header trimmed.
    EXPECT_EQ(testing::exact_header(sent, "X-Kerno-Stt-App-Key"), "app-1");
  }
  EXPECT_NE(log().find("INFO transcribe online_multipart"), std::string::npos);
}

TEST_F(OnlineDispatch, UrlRefusalsAreRecordedBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::optional<std::string> adapter;
    std::string url;
    std::string expected;
    std::vector<std::string> stages;
  };
  const std::string not_allowed = online_bridge::kUrlNotAllowed;
  // The plain rows leave the stage list empty, which means their stages are not checked. The two
  // named adapters have already opened "transcribe" when the URL is refused. A URL of spaces gets
  // its own message, not the one for a forbidden address.
  const Case cases[] = {
      {"plain, private network", std::nullopt, "http://192.168.1.5/x", not_allowed, {}},
      {"plain, ftp", std::nullopt, "ftp://localhost/x", not_allowed, {}},
      {"plain, blank", std::nullopt, "   ", "在线转写 URL 为空", {}},
      {"deepgram, private network", "deepgramListen", "http://192.168.1.5/v1/listen", not_allowed, {"transcribe"}},
      {"openai, private network", "openaiAudio", "http://192.168.1.5/v1/audio", not_allowed, {"transcribe"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record = TranscribeTimelineRecorder("file-1", "online");
    auto run = run_for(c.url, "k");
    run.bridge.native_adapter = c.adapter;
    auto answer = fetch_online_transcribe_json(run, record);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
    EXPECT_EQ(record.snapshot().outcome, "failed");
    EXPECT_EQ(record.snapshot().error_message, c.expected);
    // Only the first recorded stage is compared, so later entries would not fail the row.
    for (const auto& stage : c.stages) EXPECT_EQ(stages().front(), stage);
  }
  EXPECT_TRUE(fake.requests().empty());
}

// A run names its stored key by id: the key goes with the upload to the host it was saved for,
// in the provider's form, and to no other host.
TEST_F(OnlineDispatch, StoredKeysGoOnlyToTheirOwnHost) {
  FakeSttService elsewhere;
  elsewhere.on("POST", "/", [](const auto&, auto& res) { FakeSttService::json(res, Json{{"text", "x"}}); });
  DbState state{dir.path(), dir.path() / "kerno.sqlite3", nullptr};
  // Saving through the command stores the key together with the host of the URL given, which is
  // the binding the later runs are checked against.
  ASSERT_TRUE(online_api_key_cmd::stt_save_api_key(state, {std::string("default"), "sk-home", fake.url() + "/transcribe"}));

  // With no authorization in the settings, the header can only come from the stored key named by
  // its id.
  auto run = run_for(fake.url() + "/transcribe", std::nullopt);
  run.bridge.api_key_id = "default";
  auto answer = fetch_online_transcribe_json(run, record);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(testing::exact_header(fake.requests().back(), "Authorization"), "Bearer sk-home");

  // An absent adapter stands for the plain upload. The host check has to hold on each of these
  // paths, since each builds its own request.
  for (std::optional<std::string> adapter : {std::optional<std::string>(), std::optional<std::string>("openaiAudio"),
                                             std::optional<std::string>("assemblyai")}) {
    SCOPED_TRACE(adapter.value_or("plain"));
    record = TranscribeTimelineRecorder("file-1", "online");
    auto away = run_for(elsewhere.url() + "/transcribe", std::nullopt);
    away.bridge.native_adapter = adapter;
    away.bridge.api_key_id = "default";
    auto refused = fetch_online_transcribe_json(away, record);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("已保存的在线 STT 密钥只用于 127.0.0.1:")) << refused.error();
    EXPECT_EQ(record.snapshot().outcome, "failed");
  }
  // No request at all means that the recording stayed back too, not just the key.
  EXPECT_TRUE(elsewhere.requests().empty());
}

// A key saved without a host record (by an earlier version) and a connection moved to another
// endpoint: neither the key nor the recording leaves, the key stays unbound, and the built-in
// provider it was saved for still gets it.
TEST_F(OnlineDispatch, AKeyWithoutAHostRecordStaysWithTheBuiltInProvider) {
  // Writing the secret straight to the store skips the save command, so no host is recorded next
  // to it.
  ASSERT_TRUE(online_secret_store::write_stt_secret(dir.path(), "default", "sk-legacy"));
  // The host record sits beside the secret file, with the same name and the extension "host".
  const auto host_record = online_secret_store::stt_secret_path(dir.path(), "default").replace_extension("host");

  auto moved = run_for(fake.url() + "/transcribe", std::nullopt);
  moved.bridge.api_key_id = "default";
  auto refused = fetch_online_transcribe_json(moved, record);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "已保存的在线 STT 密钥未记录所属地址，不会发送到 " + fake.url().substr(7) +
                                 "。请到「环境 → 在线 STT」重新填写并保存后再使用。");
  EXPECT_TRUE(fake.requests().empty());
  // A refusal must not create the record as a side effect, or the key would from then on count as
  // belonging to the address that was just refused.
  EXPECT_FALSE(std::filesystem::exists(host_record));

  FakeSttService provider(/*tls=*/true);
  provider.on("POST", "/v1/listen", [](const auto&, auto& res) {
    FakeSttService::json(res, Json{{"results", {{"channels", Json::array({Json{{"alternatives", Json::array({Json{
                                                                         {"transcript", "好"}}})}}})}}}});
  });
  record = TranscribeTimelineRecorder("file-1", "online");
  // With an empty URL the adapter falls back to its built-in endpoint, the one place an unbound
  // key may go.
  auto home = run_for("", std::nullopt);
  home.bridge.native_adapter = "deepgramListen";
  home.bridge.api_key_id = "default";
  // Both clients carry the fake's route, so the run lands on it whichever client is used, while
  // the request still names the real host.
  home.clients = providers::SttClients{providers::build_stt_http_client(true, provider.route()).value(),
                                       providers::build_stt_http_client(false, provider.route()).value()};
  ASSERT_TRUE(fetch_online_transcribe_json(home, record));
  ASSERT_EQ(provider.requests().size(), 1u);
  EXPECT_EQ(provider.requests().at(0).host, "api.deepgram.com");
  // This provider takes the key after "Token", where the plain upload uses "Bearer".
  EXPECT_EQ(testing::exact_header(provider.requests().at(0), "Authorization"), "Token sk-legacy");
  // The successful run binds the key by writing the host record, so later runs have a host to
  // compare with.
  EXPECT_EQ(testing::read_file(host_record), "api.deepgram.com");
  EXPECT_TRUE(fake.requests().empty());
}

// A blank URL is an error for the plain upload, but this adapter has a default endpoint to put in
// its place.
TEST_F(OnlineDispatch, DeepgramWithoutUrlGoesToItsDefaultEndpoint) {
  FakeSttService provider(/*tls=*/true);
  provider.on("POST", "/v1/listen", [](const auto&, auto& res) {
    FakeSttService::json(res, Json{{"results", {{"channels", Json::array({Json{{"alternatives", Json::array({Json{
                                                                         {"transcript", "好"}}})}}})}}}});
  });
  auto run = run_for("", "k");
  run.bridge.native_adapter = "deepgramListen";
  run.clients = providers::SttClients{providers::build_stt_http_client(true, provider.route()).value(),
                                       providers::build_stt_http_client(false, provider.route()).value()};
  auto answer = fetch_online_transcribe_json(run, record);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["engine"], "deepgram:listen");
  // On success the record is finished here by the caller, whereas a failed fetch has already
  // marked it as failed when it returns.
  record.finish_success({});
  EXPECT_EQ(stages(), std::vector<std::string>{"transcribe"});
  EXPECT_EQ(provider.requests().at(0).host, "api.deepgram.com");
}

TEST_F(OnlineDispatch, AdapterFailureIsRecordedWithItsStage) {
  // The URL is allowed and the authorization is a single space, so the run gets past the URL check
  // and fails in the adapter, which treats a blank token as missing.
  auto run = run_for(fake.url() + "/v1/audio", " ");
  run.bridge.native_adapter = "openaiAudio";
  auto answer = fetch_online_transcribe_json(run, record);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "OpenAI 转写需要 Authorization（Bearer Token）。");
  EXPECT_EQ(record.snapshot().failed_stage, "transcribe");
  // The vocabulary channel follows from the settings alone, so it can be asked for even after a
  // failed run.
  EXPECT_EQ(vocabulary_channel(run.bridge), vocabulary::SttVocabularyChannel::OpenaiPrompt);
}

TEST_F(OnlineDispatch, IflytekRunsGoToItsClientWhateverTheUrl) {
  // The other adapters refuse this address. Here the error is about the missing APISecret, which
  // shows that the URL plays no part in an iFlytek run.
  auto run = run_for("http://192.168.1.5/x", "Bearer k");
  run.bridge.native_adapter = "xunfeiSpeedAsr";
  run.bridge.app_key = "app-1";
  auto answer = fetch_online_transcribe_json(run, record);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "讯飞 APISecret 未配置");
  EXPECT_EQ(record.snapshot().failed_stage, "transcribe");
  EXPECT_EQ(vocabulary_channel(run.bridge), vocabulary::SttVocabularyChannel::XunfeiHotwords);
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace kerno::transcription::online_dispatch
