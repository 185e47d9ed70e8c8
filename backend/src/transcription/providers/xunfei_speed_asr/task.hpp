#pragma once
// The transcription API of iFlytek speed transcription: the task-creation and query
// bodies, the "dhw" hot-word value a task carries, and how an answer of the API is sorted
// into accepted, "not yet visible" and the user's error texts. The polling loop that uses
// the query is the run's.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/providers/xunfei_speed_asr/signed_post.hpp"
#include "transcription/vocabulary.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::task {

inline constexpr const char* kCreatePath = "/v2/ost/pro_create";
inline constexpr const char* kQueryPath = "/v2/ost/query";
// A query answer that names no task yet; the run polls again and never shows it.
inline constexpr const char* kTaskNotFoundMarker = "__xunfei_query_task_not_found__";
inline constexpr const char* kHotwordTruncated = "online_vocabulary_truncated_xunfei_speed_asr_hotword";
inline constexpr const char* kTaskFailed = "讯飞转写失败";

using signed_post::SignedSession;

struct HotwordValue {
  std::optional<std::string> dhw;     // the first 200 entries, trimmed, 16 characters each, joined by ","
  std::vector<std::string> warnings;  // one code per cut term, one more past 200 entries
};
HotwordValue xunfei_hotword_dhw(const vocabulary::SttVocabularyPlan& plan);

struct TaskRequest {
  std::string accent;
  std::optional<std::string> dhw;
  std::string audio_url;
  std::uint64_t audio_size = 0;
};

SortedJson creation_body(const std::string& app_id, const TaskRequest& request, const std::string& request_id);
SortedJson query_body(const std::string& app_id, const std::string& task_id);

// Writes "INFO xunfei pro_create submit", posts the task and answers its id.
std::expected<std::string, std::string> create_transcription_task(const SignedSession& session,
                                                                  const TaskRequest& request,
                                                                  const std::filesystem::path& log_root);

// The accepted answer of one query, or an error text (kTaskNotFoundMarker included).
std::expected<Json, std::string> query_task(const SignedSession& session, const std::string& task_id);

// "code" is 0 (an integer or a string that parses as one); nothing else counts.
bool api_code_ok(const Json& answer);
std::optional<std::int64_t> ost_api_code(const Json& answer);
// The user's text for a refused answer: the provider's well-known codes in plain words.
std::string ost_friendly_error(const Json& answer, long status, std::string_view raw_text);
// Code 10401, or a "message" of "no data found" in any letter case.
bool is_query_task_not_found(const Json& answer);

std::expected<Json, std::string> post_ost_json(const SignedSession& session, std::string_view path,
                                               const SortedJson& value);
std::expected<Json, std::string> post_ost_query_json(const SignedSession& session, const SortedJson& value);

}  // namespace kerno::transcription::providers::xunfei_speed_asr::task
