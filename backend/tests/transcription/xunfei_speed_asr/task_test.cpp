// The iFlytek transcription API: the "dhw" hot-word value, the creation and query bodies,
// and how answers become a task id, "not yet visible" or the user's error text.
#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "transcription/providers/xunfei_speed_asr/task.hpp"
#include "transcription/xunfei_fixture.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::task {
namespace {

using testing::FakeAnswer;
using vocabulary::SttVocabularyPlan;

// Shared by the classification and creation tests, so the direct call and the full request path
// are held to the same wording.
constexpr const char* kLicc =
    "讯飞 AppID 未开通「极速录音转写大模型」服务，或免费额度已过期/用尽（错误码 11200 licc failed）。"
    "请在讯飞控制台为该 AppID 开通该服务并领取/购买额度后重试。";

SttVocabularyPlan plan_of(std::vector<std::string> terms) { return SttVocabularyPlan{"", std::move(terms)}; }

TEST(XunfeiHotwords, DhwValue) {
  // The limit is counted in characters, not bytes: the cut version keeps the first 16 of 20
  // characters, which are 48 bytes in UTF-8.
  const std::string twenty = "一二三四五六七八九十甲乙丙丁戊己庚辛壬癸";
  const std::string sixteen = "一二三四五六七八九十甲乙丙丁戊己";
  {
    // No terms gives an absent value rather than an empty string, so the caller can leave the key
    // out.
    const auto v = xunfei_hotword_dhw(plan_of({}));
    EXPECT_FALSE(v.dhw);
    EXPECT_TRUE(v.warnings.empty());
  }
  {
    // Outer spaces are trimmed and the empty term is dropped without a warning; only real
    // truncation is reported.
    const auto v = xunfei_hotword_dhw(plan_of({" 甲方 ", "", "乙方"}));
    EXPECT_EQ(v.dhw, "甲方,乙方");
    EXPECT_TRUE(v.warnings.empty());
  }
  {
    // The list is cut to 200 terms and each of those is cut to 16 characters. That makes 200
    // warnings for the terms plus one for the list, 201 in all, with the same text.
    const auto v = xunfei_hotword_dhw(plan_of(std::vector<std::string>(201, twenty)));
    ASSERT_TRUE(v.dhw);
    std::vector<std::string> expected(200, sixteen);
    EXPECT_EQ(*v.dhw, fmt::format("{}", fmt::join(expected, ",")));
    EXPECT_EQ(v.warnings, std::vector<std::string>(201, kHotwordTruncated));
  }
  {
    // The cut to 200 comes before blanks are dropped. The one real term stands at place 201, so it
    // is lost, the 200 blanks vanish, and what remains is no value and a single warning.
    std::vector<std::string> terms(200, "  ");
    terms.push_back("甲方");
    const auto v = xunfei_hotword_dhw(plan_of(terms));
    EXPECT_FALSE(v.dhw);
    EXPECT_EQ(v.warnings, std::vector<std::string>{kHotwordTruncated});
  }
}

TEST(XunfeiTask, CreationBodyHasSortedKeysAndDhwOnlyWhenUsable) {
  TaskRequest request{.accent = "mandarin", .dhw = std::nullopt, .audio_url = "https://u/a.wav", .audio_size = 1234};
  // The whole dump is compared, so key order and the fixed business values are part of the
  // expectation; a new or reordered field fails here.
  EXPECT_EQ(creation_body("app-1", request, "rid").dump(),
            R"({"business":{"accent":"mandarin","domain":"pro_ost_ed","language":"zh_cn","request_id":"rid",)"
            R"("speaker_num":0,"vspp_on":0},"common":{"app_id":"app-1"},"data":{"audio_size":1234,"audio_src":"http",)"
            R"("audio_url":"https://u/a.wav","encoding":"raw","format":"audio/L16;rate=16000"}})");
  // A value of only spaces counts as none: the key is left out instead of being sent blank.
  request.dhw = "  ";
  EXPECT_EQ(creation_body("app-1", request, "rid").dump().find("dhw"), std::string::npos);
  request.dhw = "甲方,乙方";
  EXPECT_EQ(creation_body("app-1", request, "rid")["business"]["dhw"], "甲方,乙方");
  EXPECT_EQ(query_body("app-1", "T1").dump(), R"({"business":{"task_id":"T1"},"common":{"app_id":"app-1"}})");
}

TEST(XunfeiTask, AnswerClassification) {
  struct Case {
    const char* answer;
    long status;
    const char* error;  // the error text of a refused answer
  };
  // A code may be a number or a string of digits, and once one is found the HTTP status no longer
  // shapes the text. With no integer code, as in the last two rows (1.5 does not count), the
  // status and the raw body are quoted instead. A message that is present but null still hides
  // desc, so code 5 ends with the general text and not "d".
  const Case cases[] = {
      {R"({"code": 11200, "message": "licc failed"})", 403, kLicc},
      {R"({"code": "11202"})", 429, "讯飞并发/流控超限（错误码 11202/11203），请稍后重试。"},
      {R"({"code": 11203})", 429, "讯飞并发/流控超限（错误码 11202/11203），请稍后重试。"},
      {R"({"code": 11201})", 403, "讯飞当日调用量已超限（错误码 11201），请次日重试或提升额度。"},
      {R"({"code": "10999", "desc": "bad audio"})", 400, "讯飞 OST 错误 10999：bad audio"},
      {R"({"code": 5, "message": null, "desc": "d"})", 400, "讯飞 OST 错误 5：讯飞转写失败"},
      {R"({"message": "gone"})", 502, "讯飞 OST HTTP 502 Bad Gateway: {\"message\": \"gone\"}"},
      {R"({"code": 1.5})", 500, "讯飞 OST HTTP 500 Internal Server Error: {\"code\": 1.5}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(ost_friendly_error(Json::parse(c.answer), c.status, c.answer), c.error);
  }
  // The result must fit a signed 64-bit integer. 18446744073709551615 is the unsigned maximum and
  // is refused, as is 9223372036854775808, one above the signed maximum, while the signed minimum
  // is still accepted. A lone sign has no digits and gives nothing.
  EXPECT_EQ(ost_api_code(Json::parse(R"({"code": 18446744073709551615})")), std::nullopt);
  EXPECT_EQ(ost_api_code(Json::parse(R"({"code": "-9223372036854775808"})")), INT64_MIN);
  EXPECT_EQ(ost_api_code(Json::parse(R"({"code": "+"})")), std::nullopt);
  EXPECT_EQ(ost_api_code(Json::parse(R"({"code": "9223372036854775808"})")), std::nullopt);
}

TEST(XunfeiTask, TaskNotYetVisible) {
  // Either sign is enough: code 10401 in number or string form, or a message equal to "no data
  // found" in any letter case, whatever the code. The match is on the whole text, so a trailing
  // full stop fails, and desc is not consulted.
  for (const char* yes : {R"({"code": 10401})", R"({"code": "10401"})", R"({"code": 0, "message": "No Data Found"})",
                          R"({"code": 7, "message": "NO DATA FOUND"})"})
    EXPECT_TRUE(is_query_task_not_found(Json::parse(yes))) << yes;
  for (const char* no : {R"({"code": 0, "message": "no data found."})", R"({"code": 1, "desc": "no data found"})",
                         R"({"code": 0})"})
    EXPECT_FALSE(is_query_task_not_found(Json::parse(no))) << no;
}

class XunfeiTaskFake : public ::testing::Test {
 protected:
  // No audio file is needed here: the size and the URL are plain values that must reach the
  // request body unchanged.
  std::expected<std::string, std::string> create() {
    return create_transcription_task(
        testing::session_for(fake),
        TaskRequest{.accent = "mandarin", .dhw = "甲方", .audio_url = fake.stored_url, .audio_size = 64000},
        dir.path());
  }
  testing::TempDir dir;
  testing::FakeIflytek fake;
};

TEST_F(XunfeiTaskFake, CreationAnswers) {
  struct Case {
    FakeAnswer answer;
    const char* task_id_or_error;
  };
  // The same code 11200 gets the long explanation under HTTP 403 but the service's bare message
  // under 200, so the friendly texts belong to failed HTTP answers. Code 0 with a task id is
  // accepted even under 500. A body that is not JSON is carried as code -1 with the body as its
  // message, hence "错误 -1：upstream broke".
  const Case cases[] = {
      {FakeAnswer::json(Json{{"code", 0}, {"data", {{"task_id", "T1"}}}}), "T1"},
      {FakeAnswer::json(Json{{"code", "0"}, {"data", Json::object()}}), "pro_create 缺少 task_id"},
      {FakeAnswer::json(Json{{"code", 0}, {"data", {{"task_id", ""}}}}), ""},
      {FakeAnswer::json(Json{{"code", 11200}, {"message", "licc failed"}}, 403), kLicc},
      {FakeAnswer::json(Json{{"code", 11200}, {"message", "licc failed"}}, 200), "licc failed"},
      {FakeAnswer::json(Json{{"code", 0}, {"data", {{"task_id", "T2"}}}}, 500), "T2"},
      {FakeAnswer{500, "upstream broke"}, "讯飞 OST 错误 -1：upstream broke"},
      {FakeAnswer{502, R"({"msg":"x"})"}, R"(讯飞 OST HTTP 502 Bad Gateway: {"msg":"x"})"},
      {FakeAnswer::json(Json{{"code", "10999"}, {"desc", "bad audio"}}, 400), "讯飞 OST 错误 10999：bad audio"},
      {FakeAnswer::json(Json{{"code", 3}}, 200), "讯飞转写失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task_id_or_error);
    // One fake serves all rounds, so its answer is replaced each time while its list of requests
    // keeps growing.
    fake.answers["/v2/ost/pro_create"] = c.answer;
    const auto id = create();
    EXPECT_EQ(id ? *id : id.error(), c.task_id_or_error);
  }
  // The first round's request stands for all of them, since create() sends the same fields every
  // time. The request id is made inside the call, so only its form can be checked.
  const auto sent = fake.requests_to("/v2/ost/pro_create").front();
  EXPECT_EQ(sent.host, auth::kOstApiHost);
  const Json body = Json::parse(sent.body);
  EXPECT_EQ(body["business"]["dhw"], "甲方");
  EXPECT_EQ(body["data"]["audio_size"], 64000);
  EXPECT_TRUE(utils::uuid::is_canonical(body["business"]["request_id"].get<std::string>()));
  EXPECT_EQ(fake.bad_signatures(), 0);
}

TEST_F(XunfeiTaskFake, QueryAnswers) {
  // The script is used up one answer per query, so the three calls below must stay in this order.
  // The first two say "not yet visible" in different ways, by code and by message under 404, and
  // both must come back as the marker that the polling loop can tell from a real failure.
  fake.query_script = {FakeAnswer::json(Json{{"code", 10401}, {"message", "task not exist"}}),
                       FakeAnswer::json(Json{{"code", 0}, {"message", "No data found"}}, 404),
                       FakeAnswer::json(Json{{"code", 0}, {"data", {{"task_status", 2}}}})};
  const auto session = testing::session_for(fake);
  EXPECT_EQ(query_task(session, "T1").error(), kTaskNotFoundMarker);
  EXPECT_EQ(query_task(session, "T1").error(), kTaskNotFoundMarker);
  EXPECT_EQ(query_task(session, "T1").value()["data"]["task_status"], 2);
  EXPECT_EQ(fake.requests_to("/v2/ost/query").front().body, R"({"business":{"task_id":"T1"},"common":{"app_id":"app-test"}})");
}

}  // namespace
}  // namespace kerno::transcription::providers::xunfei_speed_asr::task
