// DashScope file transcription against the fake provider over TLS: upload, vocabulary,
// submission, polling on a test clock, result download, and the failures of each step.
#include <gtest/gtest.h>

#include <atomic>

#include "fakes/fake_dashscope.hpp"
#include "support/test_support.hpp"
#include "transcription/providers/dashscope_file_asr.hpp"
#include "transcription/providers/dashscope_upload.hpp"
#include "transcription/providers/dashscope_vocabulary.hpp"

namespace kerno::transcription::providers {
namespace {

using dashscope_file_asr::DashscopeRun;
using poll_wait::PollClock;
using vocabulary::SttVocabularyPlan;

// Virtual time that moves only when the run sleeps.
struct TestClock {
  // Atomic because the fake provider's time callback reads it while the run's sleeps advance it,
  // which stays well defined even across threads.
  std::atomic<std::int64_t> ms{0};
  // A sleep only adds to the counter and returns at once, so a 30 s polling budget costs no real
  // waiting. Both lambdas hold this, so the clock has to outlive each run that uses it.
  PollClock clock{[this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); },
                  [this](std::chrono::milliseconds d) { ms += d.count(); }};
};

// One sentence whose text agrees with its two words, so the full text is the same whichever source
// is used. The 5000 ms duration is longer than the sentence's end at 1500 ms, which shows in the
// output that the two are not mixed up.
Json sample_result() {
  return Json{{"properties", {{"original_duration_in_milliseconds", 5000}}},
              {"transcripts",
               {Json{{"sentences",
                      {Json{{"begin_time", 200},
                            {"end_time", 1500},
                            {"text", "你好。"},
                            {"words", {Json{{"text", "你"}, {"begin_time", 200}, {"end_time", 700}},
                                       Json{{"text", "好"}, {"punctuation", "。"}, {"begin_time", 700},
                                            {"end_time", 1500}}}}}}}}}}};
}

// The placeholder keeps a missing header apart from one sent with an empty value.
std::string header(const testing::RecordedRequest& r, const char* name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? std::string("<absent>") : it->second;
}

class DashscopeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Vocabulary ids outlive a single run, so an entry left by another test with the same key and
    // terms would suppress the vocabulary requests counted here.
    dashscope_vocabulary::clear_vocabulary_cache();
    fake.result = sample_result();
    // The fake stamps requests with the virtual time, which is what makes the at_ms differences in
    // the polling checks exact.
    fake.now_ms = [this] { return test_clock.ms.load(); };
    audio = dir.path() / "meeting.wav";
    // The literal has 20 characters, so the length of 21 takes in its closing NUL as well. The
    // upload is thereby checked with control bytes and a zero byte, which code that treats the
    // content as a C string would cut off.
    testing::write_file(audio, std::string("RIFF-audio-\x01\x02\x03-bytes", 21));
  }

  // Builds a complete run against the fixture's fake; tests then change single fields. The default
  // authorization has the "Bearer " form.
  DashscopeRun run_with(std::optional<std::string> authorization = "Bearer sk-test",
                        SttVocabularyPlan plan = {}) {
    DashscopeRun run;
    // This bounds the polling in virtual time, and the query count in the deadline test follows
    // from it.
    run.online_timeout = std::chrono::seconds(30);
    run.audio_path = audio;
    run.authorization = std::move(authorization);
    run.vocabulary = std::move(plan);
    run.log_root = dir.path();
    // Both clients carry the fake's route, so a request ends there whichever of the two sends it.
    run.clients = SttClients{build_stt_http_client(true, fake.route()).value(),
                             build_stt_http_client(false, fake.route()).value()};
    // Only a pointer is handed over; the clock belongs to the fixture, which outlives the runs
    // made in the test body.
    run.clock = &test_clock.clock;
    return run;
  }

  testing::TempDir dir;
  testing::FakeDashscope fake;
  TestClock test_clock;
  std::filesystem::path audio;
};

TEST_F(DashscopeRunTest, FullRunWithVocabulary) {
  auto doc = dashscope_file_asr::transcribe_dashscope_file_asr(
      run_with("Bearer sk-test", SttVocabularyPlan::from_hotwords("甲方 乙方")));
  ASSERT_TRUE(doc) << doc.error();
  // Milliseconds come out as seconds for the segments and the duration (5000 becomes 5.0), while
  // timed_words stay in milliseconds. The separate punctuation is joined to its word, giving "好。".
  EXPECT_EQ(doc->dump(),
            R"({"duration_sec":5.0,"engine":"dashscope:fun-asr:file","full_text":"你好。","schema_version":"1",)"
            R"("segments":[{"confidence":null,"end_sec":1.5,"kind":"speech","low_confidence":false,"start_sec":0.2,"text":"你好。"}],)"
            R"("timed_words":[{"end_ms":700,"start_ms":200,"text":"你"},{"end_ms":1500,"start_ms":700,"text":"好。"}],)"
            R"("warnings":[]})");

  auto all = fake.requests();
  std::vector<std::string> order;
  // The query string is cut off here to keep the order list readable; the upload policy's query is
  // checked on its own below. Without a '?', find gives npos and substr keeps the whole path.
  for (const auto& r : all) order.push_back(r.method + " " + r.host + " " + r.path.substr(0, r.path.find('?')));
  // The order carries dependencies: the form needs the policy's fields, the submission needs both
  // the uploaded object's key and the vocabulary id, and the download needs the address from the
  // last task answer.
  EXPECT_EQ(order, (std::vector<std::string>{
                       "GET dashscope.aliyuncs.com /api/v1/uploads",
                       "POST dashscope-file-mgr.oss-cn-beijing.aliyuncs.com /",
                       "POST dashscope.aliyuncs.com /api/v1/services/audio/asr/customization",
                       "POST dashscope.aliyuncs.com /api/v1/services/audio/asr/customization",
                       "POST dashscope.aliyuncs.com /api/v1/services/audio/asr/transcription",
                       "GET dashscope.aliyuncs.com /api/v1/tasks/task-1",
                       "GET dashscope.aliyuncs.com /api/v1/tasks/task-1",
                       "GET dashscope.aliyuncs.com /api/v1/tasks/task-1",
                       "GET dashscope-result-bj.oss-cn-beijing.aliyuncs.com /result.json",
                   }));

  const auto& policy = all[0];
  EXPECT_EQ(policy.path, "/api/v1/uploads?action=getPolicy&model=fun-asr");
  EXPECT_EQ(header(policy, "Authorization"), "Bearer sk-test");
  EXPECT_EQ(header(policy, "Content-Type"), "application/json");

  // The form: fields in order, the file last with its name and bytes, no key.
  const auto& form = all[1];
  EXPECT_EQ(header(form, "Authorization"), "<absent>");
  // Plain fields are shown as name=value and the file as name=<filename>, so one comparison covers
  // names, values and order without the binary content.
  std::vector<std::string> fields;
  for (const auto& part : form.form)
    fields.push_back(part.name + "=" + (part.filename.empty() ? part.content : "<" + part.filename + ">"));
  EXPECT_EQ(fields, (std::vector<std::string>{"OSSAccessKeyId=LTAI-test", "Signature=c2lnbmF0dXJl", "policy=cG9saWN5",
                                              "x-oss-object-acl=private", "x-oss-forbid-overwrite=true",
                                              "key=dashscope-instant/kerno-test/meeting.wav",
                                              "success_action_status=200", "file=<meeting.wav>"}));
  // Stops the test before form[7] is read if a part is missing.
  ASSERT_EQ(form.form.size(), 8u);
  EXPECT_EQ(form.form[7].content, std::string("RIFF-audio-\x01\x02\x03-bytes", 21));
  // The part may go out without a media type or with the generic one; both are accepted.
  EXPECT_TRUE(form.form[7].content_type.empty() || form.form[7].content_type == "application/octet-stream")
      << form.form[7].content_type;

  // No vocabulary yet: list, then create.
  EXPECT_EQ(Json::parse(all[2].body)["input"]["action"], "list_vocabulary");
  // The hot-word string is split at the space into two items that keep their order, each with
  // weight 4.
  const Json create = Json::parse(all[3].body);
  EXPECT_EQ(create.dump(),
            R"({"input":{"action":"create_vocabulary","prefix":"kerno","target_model":"fun-asr","vocabulary":)"
            R"([{"lang":"zh","text":"甲方","weight":4},{"lang":"zh","text":"乙方","weight":4}]},"model":"speech-biasing"})");

  const auto& submit = all[4];
  EXPECT_EQ(header(submit, "X-DashScope-Async"), "enable");
  EXPECT_EQ(header(submit, "X-DashScope-OssResourceResolve"), "enable");
  EXPECT_EQ(header(submit, "Authorization"), "Bearer sk-test");
  EXPECT_EQ(submit.body,
            R"({"input":{"file_urls":["oss://dashscope-instant/kerno-test/meeting.wav"]},"model":"fun-asr",)"
            R"("parameters":{"channel_id":[0],"language_hints":["zh"],"vocabulary_id":"vocab-kerno-new"}})");

  // Polls 2 s apart, the first 2 s after the task id.
  EXPECT_EQ(all[5].at_ms - submit.at_ms, 2000);
  EXPECT_GE(all[6].at_ms - all[5].at_ms, 2000);
  EXPECT_GE(all[7].at_ms - all[6].at_ms, 2000);
  EXPECT_EQ(header(all[5], "X-DashScope-OssResourceResolve"), "enable");

  // The pre-signed result address gets no key.
  EXPECT_EQ(header(all[8], "Authorization"), "<absent>");

  // Same terms again: no vocabulary request at all.
  auto again = dashscope_file_asr::transcribe_dashscope_file_asr(
      run_with("sk-test", SttVocabularyPlan::from_hotwords("甲方 乙方")));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(fake.requests_to("/api/v1/services/audio/asr/customization").size(), 2u);

  // Another key with the same terms is not served from the cache.
  fake.vocabulary_list = Json::array({Json{{"status", "DISABLED"}, {"vocabulary_id", "vocab-off"}},
                                      Json{{"status", "OK"}, {"vocabulary_id", "vocab-kerno-old"}}});
  auto other_key = dashscope_file_asr::transcribe_dashscope_file_asr(
      run_with("sk-other", SttVocabularyPlan::from_hotwords("甲方 乙方")));
  ASSERT_TRUE(other_key) << other_key.error();
  auto vocab = fake.requests_to("/api/v1/services/audio/asr/customization");
  // Indexes 0 and 1 are the first run's list and create, 2 is the new key's list, and 3 is the
  // update checked below.
  ASSERT_EQ(vocab.size(), 4u);
  EXPECT_EQ(Json::parse(vocab[3].body)["input"]["action"], "update_vocabulary");
  EXPECT_EQ(Json::parse(vocab[3].body)["input"]["vocabulary_id"], "vocab-kerno-old");
}

// The term has 16 characters, one above the limit of 15 for non-ASCII terms. It is turned down
// before a vocabulary request is sent, and the transcription goes on without a vocabulary_id
// instead of failing.
TEST_F(DashscopeRunTest, RejectedTermsRunWithoutVocabularyAndWarn) {
  auto doc = dashscope_file_asr::transcribe_dashscope_file_asr(
      run_with("sk-test", SttVocabularyPlan::from_hotwords("一二三四五六七八九十一二三四五六")));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ((*doc)["warnings"], Json::array({"online_vocabulary_sync_failed"}));
  EXPECT_TRUE(fake.requests_to("/api/v1/services/audio/asr/customization").empty());
  EXPECT_FALSE(Json::parse(fake.requests_to("/api/v1/services/audio/asr/transcription")[0].body)["parameters"].contains(
      "vocabulary_id"));
}

TEST_F(DashscopeRunTest, FailureTable) {
  struct Case {
    const char* name;
    // Applied after the fake has its default answers and before the run starts, so each row
    // changes just the one step it is about.
    std::function<void(testing::FakeDashscope&)> setup;
    std::optional<std::string> authorization;
    std::string expected;
  };
  // The two failed-task rows differ in their message: a message that is present but not a string
  // gives the general text even though a code is there, while a missing message falls back to the
  // code.
  const Case cases[] = {
      {"no key", [](auto&) {}, "  ", "百炼 ASR：请在内存凭证中填写百炼 API Key（sk-…）"},
      {"plain http upload host", [](auto& f) { f.upload_host = "http://dashscope-file-mgr.oss-cn-beijing.aliyuncs.com"; },
       "sk-test", "百炼上传凭证 upload_host 不在允许的 HTTPS 阿里云域名下"},
      {"upload host outside the domains", [](auto& f) { f.upload_host = "https://uploads.example.com"; }, "sk-test",
       "百炼上传凭证 upload_host 不在允许的 HTTPS 阿里云域名下"},
      {"task query answers 404", [](auto& f) { f.query_status = 404; }, "sk-test",
       "百炼任务查询 HTTP 404 Not Found: no such task"},
      {"task never ends", [](auto& f) { f.running_polls = -1; }, "sk-test", "百炼文件转写轮询超时"},
      {"task failed with a numeric message",
       [](auto& f) { f.task_final = Json{{"output", {{"task_status", "FAILED"}, {"message", 7}, {"code", "Bad"}}}}; },
       "sk-test", "百炼文件转写: 转写失败"},
      {"task failed with a code",
       [](auto& f) { f.task_final = Json{{"output", {{"task_status", "FAILED"}, {"code", "InvalidFile"}}}}; }, "sk-test",
       "百炼文件转写: InvalidFile"},
      {"success without result address",
       [](auto& f) { f.task_final = Json{{"output", {{"task_status", "SUCCEEDED"}}}}; }, "sk-test",
       "百炼任务成功但缺少 transcription_url"},
      {"result address outside the domains",
       [](auto& f) {
         // The host begins with an allowed domain but ends in example.org, so a prefix or
         // substring comparison would let it through.
         f.task_final = Json{{"output",
                              {{"task_status", "SUCCEEDED"},
                               {"results", {{{"transcription_url", "https://aliyuncs.com.example.org/r.json"}}}}}}};
       },
       "sk-test", "百炼转写结果地址不在允许的 HTTPS 阿里云域名下"},
      {"result without sentences", [](auto& f) { f.result = Json{{"transcripts", Json::array()}}; }, "sk-test",
       "百炼文件转写未返回分句"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each row keeps its settings and recorded requests apart from the other
    // rows.
    testing::FakeDashscope local;
    local.result = sample_result();
    // The virtual clock is shared and not reset between rows. The row that never ends moves it
    // past 30 s and later rows still finish polling, so the deadline has to count from the run
    // itself, not from the clock's zero.
    local.now_ms = [this] { return test_clock.ms.load(); };
    c.setup(local);
    auto run = run_with(c.authorization);
    // run_with wired the clients to the fixture's fake, so they are replaced to reach this row's
    // own one.
    run.clients = SttClients{build_stt_http_client(true, local.route()).value(),
                             build_stt_http_client(false, local.route()).value()};
    auto doc = dashscope_file_asr::transcribe_dashscope_file_asr(run);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.expected);
    // The form post is the only request with the bare path "/". A count of zero shows that the
    // audio was not sent once the policy named a host that is not allowed.
    const auto form_posts = std::ranges::count_if(local.requests(), [](const auto& r) { return r.path == "/"; });
    if (c.expected.starts_with("百炼上传凭证 upload_host")) EXPECT_EQ(form_posts, 0);
    // A blank authorization has to fail before the first request, the upload policy included.
    if (c.authorization == "  ") EXPECT_TRUE(local.requests().empty());
  }
}

TEST_F(DashscopeRunTest, PollingStopsAtTheDeadline) {
  // A negative count keeps the task running for good, so only the deadline can end this run.
  fake.running_polls = -1;
  auto doc = dashscope_file_asr::transcribe_dashscope_file_asr(run_with());
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "百炼文件转写轮询超时");
  auto polls = fake.requests_to("/api/v1/tasks/");
  // The submission's time is the zero point for the deadline arithmetic.
  const auto submitted = fake.requests_to("/api/v1/services/audio/asr/transcription")[0].at_ms;
  // Checks at 0, 2, ... 30 s pass; the one at 32 s does not, after its query.
  ASSERT_EQ(polls.size(), 16u);
  // Queries go out at 2, 4, ... 32 s, which makes 16. The check at exactly 30 s still passes, so
  // one more sleep and query follow before the run gives up.
  EXPECT_EQ(polls.back().at_ms - submitted, 32000);
}

TEST_F(DashscopeRunTest, CancelDuringPollingEndsTheRun) {
  cancel_cmd::TranscribeCancelState cancels;
  // Declared after the cancel state it registers with, so it is destroyed first.
  cancel_cmd::CancelRegistration registration(cancels, std::string("req-1"));
  fake.running_polls = -1;
  // Replaces the callback set in SetUp and uses the fake's own time lookup as the trigger. Polls
  // come at 2 s and 4 s; stamping the second one cancels the request, and the run must stop before
  // a third query, hence the count of 2 below.
  fake.now_ms = [&] {
    if (test_clock.ms.load() >= 4000) cancels.cancel("req-1");
    return test_clock.ms.load();
  };
  auto run = run_with();
  run.cancel = registration.context();
  auto doc = dashscope_file_asr::transcribe_dashscope_file_asr(run);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "转写已取消");
  EXPECT_EQ(fake.requests_to("/api/v1/tasks/").size(), 2u);
}

TEST(DashscopeKey, AuthorizationForms) {
  using dashscope_upload::dashscope_api_key;
  // Surrounding blanks are trimmed before the prefix is looked for, so "Bearer " becomes "Bearer",
  // no longer has the prefix with its space, and comes back as the key itself. The prefix is
  // case-sensitive: "bearer sk-1" is kept whole.
  EXPECT_EQ(dashscope_api_key(std::string("Bearer sk-1")).value(), "sk-1");
  EXPECT_EQ(dashscope_api_key(std::string(" sk-1 ")).value(), "sk-1");
  EXPECT_EQ(dashscope_api_key(std::string("bearer sk-1")).value(), "bearer sk-1");
  EXPECT_EQ(dashscope_api_key(std::string("Bearer ")).value(), "Bearer");
  EXPECT_FALSE(dashscope_api_key(std::nullopt));
}

TEST(DashscopeHosts, ResourceRule) {
  // A host passes only over https and only as a subdomain: the dot before the domain must be
  // there, so evilaliyuncs.com fails, and so does the bare aliyuncs.com. Letter case, surrounding
  // blanks and an explicit port 443 do not matter.
  const std::pair<const char*, bool> cases[] = {
      {"https://dashscope.aliyuncs.com/x", true},
      {"  https://bucket.oss-cn-beijing.ALIYUNCS.com:443/a?b=c  ", true},
      {"https://console.alibabacloud.com/", true},
      {"http://bucket.oss-cn-beijing.aliyuncs.com/", false},
      {"https://aliyuncs.com/", false},
      {"https://evilaliyuncs.com/", false},
      {"https://aliyuncs.com.example.org/", false},
      {"not a url", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(dashscope_upload::is_allowed_dashscope_resource_url(url), allowed);
  }
  // The byte 0xff is not valid UTF-8, so the whole name is replaced by a fixed one; a valid
  // non-ASCII name is kept as it is.
  EXPECT_EQ(dashscope_upload::upload_file_name(std::filesystem::path("/tmp/a\xff.wav")), "audio.wav");
  EXPECT_EQ(dashscope_upload::upload_file_name(std::filesystem::path("/tmp/会议.m4a")), "会议.m4a");
}

}  // namespace
}  // namespace kerno::transcription::providers
