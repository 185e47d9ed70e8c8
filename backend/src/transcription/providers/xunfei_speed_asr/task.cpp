/*
 * Creates and queries transcription tasks, and sorts each answer into accepted JSON or an error
 * text. Both paths build a sorted JSON body and meet in post_and_classify, which serializes it,
 * has it signed and posted, and then applies the acceptance rules in order. Creation goes on to
 * pull the task id out of the accepted answer; a query hands the whole answer back. The hot-word
 * value is computed separately and reaches the creation body through the request's `dhw`. Nothing
 * is kept between calls.
 */
#include "transcription/providers/xunfei_speed_asr/task.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/desktop_log.hpp"
#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "utils/text.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::task {

namespace vocabulary = transcription::vocabulary;

namespace {

std::expected<Json, std::string> post_and_classify(const SignedSession& session, std::string_view path,
                                                   const SortedJson& value, bool is_query) {
  auto body = signed_post::compact_json(value);
  if (!body) return std::unexpected(body.error());
  auto answer = signed_post::post_signed(session, auth::kOstApiHost, path, *body, "application/json",
                                         {"讯飞 OST HTTP 失败: {}", "读取 OST 响应: {}"});
  if (!answer) return std::unexpected(answer.error());
  const Json& json = answer->json;
  // Must come before the code and status rules, which would turn a task that is not visible yet
  // into a final failure. Creation skips it, so a 10401 there is an ordinary error.
  if (is_query && is_query_task_not_found(json)) return std::unexpected(std::string(kTaskNotFoundMarker));
  // The code outranks the HTTP status: code 0 is accepted even under a non-2xx status. `json`
  // refers to the moved value and must not be read afterwards.
  if (api_code_ok(json)) return std::move(answer->json);
  // A 2xx answer with another code yields the provider's own text without the number; the wording
  // of ost_friendly_error is used for non-2xx answers.
  if (answer->status >= 200 && answer->status < 300) return std::unexpected(signed_post::message_or_desc(json, kTaskFailed));
  return std::unexpected(ost_friendly_error(json, answer->status, answer->text));
}

}  // namespace

HotwordValue xunfei_hotword_dhw(const vocabulary::SttVocabularyPlan& plan) {
  HotwordValue out;
  std::vector<std::string> kept;
  // The limit counts plan entries, not kept terms, so blank ones use up places: with a limit of
  // 200, 203 entries of which 2 of the first 200 are blank give 198 terms and one warning for the
  // excess.
  const std::size_t examined = std::min(plan.terms.size(), vocabulary::kXunfeiHotwords);
  for (std::size_t i = 0; i < examined; ++i) {
    const std::string term = utils::text::trim(plan.terms[i]);
    if (term.empty()) continue;
    std::string cut = utils::text::first_chars(term, vocabulary::kXunfeiTermChars);
    // The cut limits characters but the comparison is in bytes; a shorter result therefore means
    // characters were dropped, for Chinese terms too.
    if (cut.size() < term.size()) out.warnings.emplace_back(kHotwordTruncated);
    kept.push_back(std::move(cut));
  }
  if (plan.terms.size() > vocabulary::kXunfeiHotwords) out.warnings.emplace_back(kHotwordTruncated);
  // `dhw` stays empty when no term is left, and creation_body then leaves the key out.
  if (!kept.empty()) out.dhw = fmt::format("{}", fmt::join(kept, ","));
  return out;
}

SortedJson creation_body(const std::string& app_id, const TaskRequest& request, const std::string& request_id) {
  SortedJson business{{"accent", request.accent},  {"domain", "pro_ost_ed"}, {"language", "zh_cn"},
                      {"request_id", request_id},  {"speaker_num", 0},       {"vspp_on", 0}};
  // A blank value is treated like an absent one. Trimming serves the test only; the value is sent
  // as given.
  if (request.dhw && !utils::text::trim(*request.dhw).empty()) business["dhw"] = *request.dhw;
  // A braced list of key and value pairs becomes an object, so the doubled braces around a single
  // pair are needed to get {"app_id": ...} rather than an array.
  return SortedJson{{"business", std::move(business)},
                    {"common", {{"app_id", app_id}}},
                    {"data",
                     {{"audio_size", request.audio_size},
                      {"audio_src", "http"},
                      {"audio_url", request.audio_url},
                      {"encoding", "raw"},
                      {"format", "audio/L16;rate=16000"}}}};
}

// The credential probe sends this body too, so a change of shape affects both.
SortedJson query_body(const std::string& app_id, const std::string& task_id) {
  return SortedJson{{"business", {{"task_id", task_id}}}, {"common", {{"app_id", app_id}}}};
}

std::expected<std::string, std::string> create_transcription_task(const SignedSession& session,
                                                                  const TaskRequest& request,
                                                                  const std::filesystem::path& log_root) {
  // The request id is made once per call and sits inside the body, so a second transport attempt
  // within post_signed repeats the same id under a new signature.
  const SortedJson body = creation_body(session.credentials.app_id, request, utils::uuid::new_v4());
  // Logged before the request, so the line shows an attempt, not a created task.
  base::desktop_log::append_desktop_log_line(log_root, "INFO xunfei pro_create submit");
  auto answer = post_ost_json(session, kCreatePath, body);
  if (!answer) return std::unexpected(answer.error());
  // Code 0 alone is not enough: without a string id there is nothing to query later, so the answer
  // is refused.
  const Json task_id = json_at(*answer, "/data/task_id");
  if (!task_id.is_string()) return std::unexpected(std::string("pro_create 缺少 task_id"));
  return task_id.get<std::string>();
}

std::expected<Json, std::string> query_task(const SignedSession& session, const std::string& task_id) {
  return post_ost_query_json(session, query_body(session.credentials.app_id, task_id));
}

// An answer without a readable code gives an empty optional, which does not equal 0 and so is not
// accepted.
bool api_code_ok(const Json& answer) { return ost_api_code(answer) == 0; }

std::optional<std::int64_t> ost_api_code(const Json& answer) { return signed_post::i64_member(answer, "code"); }

std::string ost_friendly_error(const Json& answer, long status, std::string_view raw_text) {
  const auto code = ost_api_code(answer);
  // Only JSON without a readable code gets here. A body that was not JSON carries code -1 and
  // takes the default branch, which shows its text as the message.
  if (!code) return fmt::format("讯飞 OST HTTP {}", signed_post::status_and_text(status, raw_text));
  switch (*code) {
    case 11202:
    case 11203:
      return "讯飞并发/流控超限（错误码 11202/11203），请稍后重试。";
    case 11200:
      return "讯飞 AppID 未开通「极速录音转写大模型」服务，或免费额度已过期/用尽（错误码 11200 licc failed）。"
             "请在讯飞控制台为该 AppID 开通该服务并领取/购买额度后重试。";
    case 11201:
      return "讯飞当日调用量已超限（错误码 11201），请次日重试或提升额度。";
    default:
      return fmt::format("讯飞 OST 错误 {}：{}", *code, signed_post::message_or_desc(answer, kTaskFailed));
  }
}

bool is_query_task_not_found(const Json& answer) {
  // Either sign is enough, so the message still identifies the case when the code is missing or
  // different.
  if (ost_api_code(answer) == 10401) return true;
  const auto message = answer.is_object() ? string_field(answer, "message") : std::nullopt;
  return message && utils::text::ascii_lower(*message) == "no data found";
}

std::expected<Json, std::string> post_ost_json(const SignedSession& session, std::string_view path,
                                               const SortedJson& value) {
  return post_and_classify(session, path, value, false);
}

std::expected<Json, std::string> post_ost_query_json(const SignedSession& session, const SortedJson& value) {
  return post_and_classify(session, kQueryPath, value, true);
}

}  // namespace kerno::transcription::providers::xunfei_speed_asr::task
