// A whole iFlytek speed transcription against the fake service on a test clock: the
// requests in order, the document, the log, the work folder (private while the run lasts,
// gone after success, failure and cancel), the credentials, polling and its endings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

#include "support/wav_fixture.hpp"
#include "transcription/cancel_cmd.hpp"
#include "transcription/providers/xunfei_speed_asr.hpp"
#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "transcription/xunfei_fixture.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr {
namespace {

namespace fs = std::filesystem;
using poll_wait::PollClock;
using testing::FakeAnswer;
using testing::FakeIflytek;

// Virtual time that moves only when the run sleeps; `on_sleep` sees the new time.
struct TestClock {
  // Atomic because the fake also reads it, through now_ms, while it handles requests and the run
  // may be moving the time on another thread.
  std::atomic<std::int64_t> ms{0};
  // Called on the thread that sleeps, after the time has moved, so a test can act at an exact
  // virtual moment in the middle of a wait.
  std::function<void(std::int64_t)> on_sleep;
  // Both functions hold this, so the clock works only as long as this object stays where it is.
  // Sleeping just adds to the counter, so a run of many virtual seconds does not really wait.
  PollClock clock{[this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); },
                  [this](std::chrono::milliseconds d) {
                    ms += d.count();
                    if (on_sleep) on_sleep(ms.load());
                  }};
};

// The status is taken as JSON, not as an int, so that a case can also send a fraction.
FakeAnswer status_answer(const Json& status) {
  return FakeAnswer::json(Json{{"code", 0}, {"data", {{"task_id", "T1"}, {"task_status", status}}}});
}

// A finished task with the sample lattice and this status.
FakeAnswer finished_with_status(const Json& status) {
  // Starts from the fake's usual finished answer and replaces only the status, so that these cases
  // differ from a normal ending in nothing else.
  Json answer = Json::parse(FakeIflytek::finished(testing::sample_lattice()).body);
  answer["data"]["task_status"] = status;
  return FakeAnswer::json(answer);
}

class XunfeiRunTest : public ::testing::Test {
 protected:
  // The fake stamps requests with the virtual time, which makes the gaps between polls exact. The
  // temp root must exist beforehand, because work_dirs() iterates over it and would throw on a
  // missing folder.
  void SetUp() override {
    fake.now_ms = [this] { return clock.ms.load(); };
    audio = dir.path() / "take.pcm";
    testing::write_file(audio, testing::patterned_bytes(64000));
    fs::create_directories(temp_root());
  }

  fs::path temp_root() const { return dir.path() / "tmp"; }
  fs::path log_root() const { return dir.path() / "data"; }
  // Gives an empty string before the first line has been logged, so a test can look for text
  // without checking for the file.
  std::string log() const {
    std::error_code ec;
    return fs::exists(log_root() / "logs" / "desktop.log", ec) ? testing::read_file(log_root() / "logs" / "desktop.log")
                                                               : std::string();
  }
  // Finds the run's folders by name prefix alone. An empty result after a run therefore means that
  // the run removed its folder.
  std::vector<fs::path> work_dirs() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(temp_root()))
      if (e.path().filename().string().starts_with("xunfei_asr_")) out.push_back(e.path());
    return out;
  }

  // The odd values are deliberate: the spaces around the app id, the "Bearer " in front of the key
  // and the blank accent must become "app-test", "key-test" and "mandarin" on the way to the
  // requests. The run points to the fixture's clock, so it must not outlive the fixture.
  XunfeiRun run_with(std::vector<std::string> terms = {}) {
    XunfeiRun run;
    run.polling_budget = std::chrono::seconds(600);
    run.audio_path = audio;
    run.app_key = " app-test ";
    run.authorization = "Bearer key-test";
    run.api_secret = fake.api_secret;
    run.accent = "  ";
    run.vocabulary = vocabulary::SttVocabularyPlan{"", std::move(terms)};
    run.log_root = log_root();
    run.cancel = registration.context();
    run.clients = testing::clients_routed_to(fake);
    run.clock = &clock.clock;
    run.temp_root = temp_root();
    return run;
  }

  testing::TempDir dir;
  FakeIflytek fake;
  TestClock clock;
  cancel_cmd::TranscribeCancelState cancel_state;
  // Declared after cancel_state because it is built on it. Its id "req-1" is the one the cancel
  // tests name.
  cancel_cmd::CancelRegistration registration{cancel_state, std::string("req-1")};
  fs::path audio;
};

TEST_F(XunfeiRunTest, FullRunEndsWithTheDocument) {
  fake.query_script = {status_answer(2), status_answer(2), status_answer(2),
                       FakeIflytek::finished(testing::sample_lattice())};
  // The work folder while the upload arrives: there, and private.
  std::vector<std::string> seen;
  // The folder is gone when the run returns, so the only moment to look at it is while a request
  // is being handled. The list must end with a single "700": one folder, seen during one upload.
  fake.on_request = [&](const std::string& path) {
    if (path != "/file/upload") return;
    for (const auto& d : work_dirs()) {
      struct stat st {};
      ::stat(d.c_str(), &st);
      // The mask keeps the permission bits and drops the file type, so the text is "700" and not
      // "40700".
      seen.push_back(fmt::format("{:o}", st.st_mode & 0777));
    }
  };
  std::vector<std::string> phases;
  auto run = run_with({"甲方", "乙方"});
  run.on_phase = [&](std::string_view p) { phases.emplace_back(p); };

  auto doc = transcribe_xunfei_speed_asr(run);
  ASSERT_TRUE(doc) << doc.error();
  // The whole document is compared as text, including key order. The duration 5.25 is the end of
  // the last segment, and the full text is the two segment texts without a separator.
  EXPECT_EQ(doc->dump(),
            R"({"duration_sec":5.25,"engine":"iflytek:speed-transcription:file","full_text":"你好，再见。",)"
            R"("schema_version":"1","segments":[)"
            R"({"confidence":null,"end_sec":3.4,"kind":"speech","low_confidence":false,"start_sec":1.2,"text":"你好，"},)"
            R"({"confidence":null,"end_sec":5.25,"kind":"speech","low_confidence":false,"start_sec":4.0,"text":"再见。"}],)"
            R"("warnings":[]})");
  EXPECT_EQ(seen, std::vector<std::string>{"700"});
  EXPECT_TRUE(work_dirs().empty());
  EXPECT_EQ(phases, (std::vector<std::string>{"prepare", "upload", "task", "poll", "parse"}));

  const auto all = fake.requests();
  std::vector<std::string> order;
  for (const auto& r : all) order.push_back(r.host + r.path);
  // One upload, one creation and four queries: three answered with status 2 and the one that
  // finishes. Each must come after the step whose result it uses, the URL for the creation and the
  // task id for the queries.
  EXPECT_EQ(order, (std::vector<std::string>{"upload-ost-api.xfyun.cn/file/upload", "ost-api.xfyun.cn/v2/ost/pro_create",
                                             "ost-api.xfyun.cn/v2/ost/query", "ost-api.xfyun.cn/v2/ost/query",
                                             "ost-api.xfyun.cn/v2/ost/query", "ost-api.xfyun.cn/v2/ost/query"}));
  EXPECT_EQ(fake.bad_signatures(), 0);
  // The pass-through file went up as it is, under its own name.
  EXPECT_EQ(all[0].form[0].filename, "take.pcm");
  EXPECT_TRUE(all[0].form[0].content == testing::patterned_bytes(64000));
  const Json create = Json::parse(all[1].body);
  EXPECT_EQ(create["business"]["accent"], "mandarin");
  EXPECT_EQ(create["business"]["dhw"], "甲方,乙方");
  EXPECT_EQ(create["common"]["app_id"], "app-test");
  EXPECT_EQ(create["data"]["audio_size"], 64000);
  EXPECT_EQ(create["data"]["audio_url"], fake.stored_url);
  EXPECT_EQ(Json::parse(all[2].body)["business"]["task_id"], "T1");
  // The first query at once, then one every 2 s.
  EXPECT_EQ(all[2].at_ms, all[1].at_ms);
  // The wait lies only between queries. It is exact because nothing but the run's own sleeps moves
  // the clock.
  for (std::size_t i = 3; i < all.size(); ++i) EXPECT_EQ(all[i].at_ms - all[i - 1].at_ms, 2000);

  // The log's redaction masks every run of 8 or more key characters from "sk" on, so
  // "task_status=2" reaches the file as "ta[REDACTED]=2".
  const std::string text = log();
  // The counts are in characters, not bytes: the two terms and their comma make 5, and the full
  // text has 6 with its punctuation.
  for (const char* line : {"INFO xunfei dhw chars=5", "INFO xunfei upload bytes=64000 multipart=false",
                           "INFO xunfei pro_create submit", "INFO xunfei query ta[REDACTED]=2",
                           "INFO xunfei query ta[REDACTED]=4", "INFO xunfei speed_asr segments=2 full_text_len=6"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Neither the key nor the secret may appear in the log, even though both are used to sign every
  // request of this run.
  EXPECT_EQ(text.find("key-test"), std::string::npos);
  EXPECT_EQ(text.find(fake.api_secret), std::string::npos);
}

TEST_F(XunfeiRunTest, ConvertedAudioIsWhatGoesUp) {
  audio = dir.path() / "meeting.wav";
  // Stereo at 44100 Hz is not a form that can be passed through, so this file has to be converted
  // before it goes up.
  testing::write_tone_wav(audio, 0.5, 44100, 330.0, 2);
  fake.query_script = {FakeIflytek::finished(testing::sample_lattice(), 3)};
  auto doc = transcribe_xunfei_speed_asr(run_with());
  ASSERT_TRUE(doc) << doc.error();
  const auto upload = fake.requests_to("/file/upload").at(0);
  EXPECT_EQ(upload.form[0].filename, "xunfei_normalized.wav");
  EXPECT_TRUE(upload.form[0].content.starts_with("RIFF"));
  // The creation request must give the size of the converted file that was uploaded, not that of
  // meeting.wav.
  EXPECT_EQ(Json::parse(fake.requests_to("/v2/ost/pro_create").at(0).body)["data"]["audio_size"],
            upload.form[0].content.size());
  // A run without terms has no hot-word value, so the line about its length must be missing as
  // well.
  EXPECT_EQ(log().find("INFO xunfei dhw chars="), std::string::npos);
  EXPECT_TRUE(work_dirs().empty());
}

TEST(XunfeiCredentials, Extraction) {
  struct Case {
    std::optional<std::string> app, key, secret;
    const char* key_or_error;
  };
  // "Bearer " is removed only with this spelling and a space after it, so "bearer abc" stays
  // whole. "  Bearer  " is trimmed first, which takes away that space, and the word itself is left
  // as the key. The parts are checked in the order app id, key, secret: with all three missing,
  // the app id is the one named.
  const Case cases[] = {
      {"a", " Bearer  abc ", "s", "abc"},
      {"a", "abc", "s", "abc"},
      {"a", "bearer abc", "s", "bearer abc"},
      {"a", "  Bearer  ", "s", "Bearer"},
      {"a", "   ", "s", "讯飞 APIKey 未配置"},
      {"a", std::nullopt, "s", "讯飞 APIKey 未配置"},
      {std::nullopt, std::nullopt, std::nullopt, "讯飞 AppID 未配置"},
      {" ", "k", "s", "讯飞 AppID 未配置"},
      {"a", "k", " ", "讯飞 APISecret 未配置"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key_or_error);
    const auto creds = extract_credentials(c.app, c.key, c.secret);
    EXPECT_EQ(creds ? creds->api_key : creds.error(), c.key_or_error);
  }
}

TEST_F(XunfeiRunTest, MissingCredentialCreatesNoWorkFolder) {
  auto run = run_with();
  run.app_key.reset();
  EXPECT_EQ(transcribe_xunfei_speed_asr(run).error(), "讯飞 AppID 未配置");
  // Stricter than work_dirs(): nothing at all may have been created, as the credentials are
  // checked before the folder is made and before anything is sent.
  EXPECT_TRUE(fs::is_empty(temp_root()));
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(XunfeiRunTest, FailuresEndTheRunAndLeaveNoWorkFolder) {
  struct Case {
    const char* name;
    std::function<void(FakeIflytek&, XunfeiRun&)> setup;
    std::string error;
  };
  const std::string licc =
      "讯飞 AppID 未开通「极速录音转写大模型」服务，或免费额度已过期/用尽（错误码 11200 licc failed）。"
      "请在讯飞控制台为该 AppID 开通该服务并领取/购买额度后重试。";
  // Each row breaks a different step, and the text must reach the caller as that step worded it. A
  // negative status ends the polling, whether as task_status -1 or as the string "-2" under
  // status. A message that is not a string hides desc here too. With the wrong secret the fake
  // refuses the signature of the first request, the upload.
  const Case cases[] = {
      {"licc failed",
       [](FakeIflytek& f, XunfeiRun&) {
         f.answers["/v2/ost/pro_create"] = FakeAnswer::json(Json{{"code", 11200}, {"message", "licc failed"}}, 403);
       },
       licc},
      {"upload refused",
       [](FakeIflytek& f, XunfeiRun&) {
         f.answers["/file/upload"] = FakeAnswer::json(Json{{"code", 1}, {"message", "denied"}});
       },
       "denied"},
      {"task failed",
       [](FakeIflytek& f, XunfeiRun&) {
         f.query_script = {status_answer(1),
                           FakeAnswer::json(Json{{"code", 0}, {"message", "boom"}, {"data", {{"task_status", -1}}}})};
       },
       "boom"},
      {"task failed without words",
       [](FakeIflytek& f, XunfeiRun&) {
         f.query_script = {
             FakeAnswer::json(Json{{"code", 0}, {"message", 5}, {"desc", "d"}, {"data", {{"status", "-2"}}}})};
       },
       "讯飞转写失败"},
      {"query broke", [](FakeIflytek& f, XunfeiRun&) { f.query_script = {FakeAnswer{500, "oops"}}; },
       "讯飞 OST 错误 -1：oops"},
      {"empty lattice", [](FakeIflytek& f, XunfeiRun&) { f.query_script = {FakeIflytek::finished(Json::array())}; },
       "讯飞 lattice 未解析出语段"},
      {"wrong secret", [](FakeIflytek&, XunfeiRun& r) { r.api_secret = "not-the-secret"; },
       R"(讯飞上传 HTTP 401 Unauthorized: {"code":10313,"message":"HMAC signature cannot be verified"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIflytek fresh;
    auto run = run_with();
    // run_with() leads to the fixture's fake, so the clients are pointed to this case's own. The
    // setup comes after that, because it may change both the fake and the run.
    run.clients = testing::clients_routed_to(fresh);
    c.setup(fresh, run);
    EXPECT_EQ(transcribe_xunfei_speed_asr(run).error(), c.error);
    EXPECT_TRUE(work_dirs().empty());
  }
  auto run = run_with();
  // A missing file fails while its metadata is read. Only the prefix is compared, since the
  // system's own words follow it.
  run.audio_path = dir.path() / "missing.wav";
  EXPECT_TRUE(transcribe_xunfei_speed_asr(run).error().starts_with("读取音频元数据: "));
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(XunfeiRunTest, StatusForms) {
  struct Case {
    const char* name;
    std::vector<FakeAnswer> script;
    std::size_t queries;
    const char* log_line;
  };
  // The string "3" ends the run like the number. A missing status and the fraction 3.5 both count
  // as 0, which means go on polling; cutting 3.5 down to 3 would have ended the run at the first
  // query. A task that is not yet visible is asked for again as well, so those rows need 2
  // queries.
  const Case cases[] = {
      {"string 3 ends", {finished_with_status("3")}, 1, "ta[REDACTED]=3"},
      {"no status is 0", {FakeAnswer::json(Json{{"code", 0}, {"data", Json::object()}}), finished_with_status(4)}, 2,
       "ta[REDACTED]=0"},
      {"fraction is 0", {status_answer(3.5), finished_with_status(4)}, 2, "ta[REDACTED]=0"},
      {"not yet visible", {FakeAnswer::json(Json{{"code", 10401}}), finished_with_status(4)}, 2,
       "INFO xunfei query task not yet visible, retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIflytek fresh;
    fresh.query_script = c.script;
    auto run = run_with();
    run.clients = testing::clients_routed_to(fresh);
    // Each case logs to a folder of its own, so a line written by an earlier case cannot satisfy
    // the search.
    run.log_root = dir.path() / c.name;
    auto doc = transcribe_xunfei_speed_asr(run);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(fresh.requests_to("/v2/ost/query").size(), c.queries);
    EXPECT_NE(testing::read_file(run.log_root / "logs" / "desktop.log").find(c.log_line), std::string::npos);
  }
}

TEST_F(XunfeiRunTest, PollingBudgetEndsTheRunBeforeAnotherQuery) {
  // One answer is enough for the whole run: once the script is down to its last entry, the fake
  // goes on giving that one.
  fake.query_script = {status_answer(1)};
  auto run = run_with();
  run.polling_budget = std::chrono::seconds(30);
  EXPECT_EQ(transcribe_xunfei_speed_asr(run).error(), "讯飞转写轮询超时");
  const auto queries = fake.requests_to("/v2/ost/query");
  ASSERT_EQ(queries.size(), 15u);  // at 0, 2, ..., 28 s; the check at 30 s sends none
  // Fifteen queries have fourteen gaps of 2000 ms, which makes 28000.
  EXPECT_EQ(queries.back().at_ms - queries.front().at_ms, 28000);
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(XunfeiRunTest, CancelDuringAWaitEndsWithinAQuarterSecond) {
  fake.query_script = {status_answer(1)};
  std::int64_t cancelled_at = -1;
  clock.on_sleep = [&](std::int64_t now) {
    // The queries fall at 0 and 2000 ms and the next is due at 4000, so the first wake-up from
    // 2900 on lies inside a wait. The test for a negative value keeps the first such moment, so
    // that later sleeps cannot move it and hide a slow reaction.
    if (cancelled_at < 0 && now >= 2900) {
      cancelled_at = now;
      cancel_cmd::project_cancel_transcribe(cancel_state, "req-1");
    }
  };
  EXPECT_EQ(transcribe_xunfei_speed_asr(run_with()).error(), "转写已取消");
  // Measured in virtual time, so it limits how long the run still asks to sleep after the cancel.
  // A wait made as one sleep of 2 s could not pass; it has to be split into short steps with a
  // check between them.
  EXPECT_LE(clock.ms.load() - cancelled_at, 250);
  EXPECT_EQ(fake.requests_to("/v2/ost/query").size(), 2u);
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(XunfeiRunTest, CancelDuringTheUploadEndsTheRun) {
  fake.on_request = [&](const std::string& path) {
    // The cancel arrives while the upload is being handled, outside any polling wait. The run must
    // still end with the cancel text, send no query and remove its folder.
    if (path == "/file/upload") cancel_cmd::project_cancel_transcribe(cancel_state, "req-1");
  };
  EXPECT_EQ(transcribe_xunfei_speed_asr(run_with()).error(), "转写已取消");
  EXPECT_TRUE(fake.requests_to("/v2/ost/query").empty());
  EXPECT_TRUE(work_dirs().empty());
}

}  // namespace
}  // namespace kerno::transcription::providers::xunfei_speed_asr
