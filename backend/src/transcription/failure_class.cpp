/*
 * Derives an error code and a failed stage from a message by searching a lower-cased copy for
 * keywords. Both lookups walk their rows from the top, so row order is priority.
 * record_transcribe_err uses the two results to fail a run's record.
 */
#include "transcription/failure_class.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "transcription/timeline.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::failure_class {

namespace {

// Views the keyword list written in the call, so a Row must not be kept beyond that call.
struct Row {
  std::initializer_list<std::string_view> any_of;
  const char* result;
};

bool has(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

const char* first_match(std::string_view lowered, std::initializer_list<Row> rows, const char* fallback) {
  for (const Row& row : rows)
    if (std::ranges::any_of(row.any_of, [&](std::string_view n) { return has(lowered, n); })) return row.result;
  return fallback;
}

}  // namespace

std::string infer_transcribe_error_code(std::string_view message) {
  const std::string m = utils::text::ascii_lower(message);
  if (has(m, "音频文件缺失") || has(m, "没有关联音频")) return "audio_missing";
  // Must precede the table: the refused-connection sentence also contains "一键准备", which would
  // otherwise give "preflight_not_ready".
  if (has(m, "无法连接本机 asr") || (has(m, "8741") && has(m, "拒绝"))) return "sidecar_connect";
  // Keywords must be lower case, as the message is, hence "asr http". "ASR HTTP 500: ffmpeg
  // exited" gives "normalize_failed", because that row stands above "asr_payload".
  return first_match(m,
                     {{{"请求超时", "timeout"}, "sidecar_timeout"},
                      {{"侧车可能已崩溃", "error sending request"}, "sidecar_crash"},
                      {{"未就绪", "stub", "一键准备"}, "preflight_not_ready"},
                      {{"规范化失败", "ffmpeg"}, "normalize_failed"},
                      {{"funasr", "推理失败"}, "asr_inference"},
                      {{"asr 返回错误", "asr http"}, "asr_payload"}},
                     "transcribe_failed");
}

std::string infer_failed_stage_from_message(std::string_view message) {
  const std::string m = utils::text::ascii_lower(message);
  return first_match(m,
                     {{{"未就绪", "stub", "ffmpeg_ok", "模型尚未就绪", "侧车版本过旧"}, "preflight"},
                      {{"规范化失败"}, "upload"},
                      {{"写库", "保存"}, "save"}},
                     "transcribe");
}

std::string record_transcribe_err(TranscribeTimelineRecorder& record, std::string message) {
  // Leaves a cancelled run from being marked as failed, and keeps the first failure when a later
  // one arrives.
  if (message == kCancelledMessage || record.ended_failed_or_cancelled()) return message;
  record.fail_stage(infer_failed_stage_from_message(message), infer_transcribe_error_code(message), message);
  return message;
}

}  // namespace kerno::transcription::failure_class
