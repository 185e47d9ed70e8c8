/*
 * Chooses a user sentence for a failed transcription by testing error kinds and keywords in a
 * fixed order, the first hit winning. Keywords are compared with lower-cased copies, while the
 * sentences show the original text. The wording matters beyond display, since failure_class
 * derives error codes and stages from phrases in it.
 */
#include "transcription/error_texts.hpp"

#include <algorithm>
#include <initializer_list>

#include <fmt/format.h>

#include "utils/text.hpp"

namespace kerno::transcription::error_texts {

namespace {

using utils::text::ascii_lower;
using utils::http::HttpErrorKind;

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::ranges::any_of(needles, [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

}  // namespace

std::string engine_message_snippet(std::string_view message) {
  return utils::text::first_chars(message, kEngineMessageChars);
}

// Both texts are cut before matching, so a keyword beyond the first 500 characters has no effect.
// Code "funasr_error" gets the inference sentence whatever the message says, unless that names
// "ffmpeg_timeout", which is tested first.
std::string describe_transcribe_payload_error(std::string_view code_text, std::string_view message_text) {
  const std::string code = engine_message_snippet(code_text);
  const std::string message = engine_message_snippet(message_text);
  const std::string c = ascii_lower(code);
  const std::string m = ascii_lower(message);
  if (contains_any(c, {"ffmpeg_timeout", "ffmpeg_failed"}) || contains_any(m, {"ffmpeg_timeout"}))
    return fmt::format("音频规范化失败（{}）：{}。源文件过长或编码异常时可尝试先在外部转成较短片段。", code, message);
  if (contains_any(m, {"funasr_generate_failed", "out of memory", "oom"}) || contains_any(c, {"funasr"}))
    return fmt::format("识别引擎推理失败（{}）：{}。长音频易占用大量内存，请关闭其他占内存应用后重试。", code, message);
  return fmt::format("ASR 返回错误 ({}): {}", code, message);
}

// The kind is tested together with message keywords, so an error of another kind whose text says
// "Connection refused" still gets the connect sentence. What matches nothing is shown with its raw
// message.
std::string describe_transcribe_request_error(const utils::http::HttpError& error, std::uint64_t seconds) {
  const std::string m = ascii_lower(error.message);
  if (error.kind == HttpErrorKind::Timeout)
    return fmt::format(
        "本机 ASR 请求超时（已等待约 {} 秒）。长音频请关闭占内存应用后重试；完整分段转写能力将在后续版本提供。", seconds);
  if (error.kind == HttpErrorKind::Connect || contains_any(m, {"connection refused"}))
    return "无法连接本机 ASR（127.0.0.1:8741 拒绝连接）。请在「环境 → 本机 ASR」执行一键准备，或确认侧车已启动。";
  // A request that broke off after it was sent: the engine went away mid-request.
  if (error.kind == HttpErrorKind::Send || error.kind == HttpErrorKind::Body ||
      contains_any(m, {"error sending request", "connection reset", "broken pipe", "unexpected eof"}))
    return "无法连接本机 ASR：侧车可能已崩溃或未响应（常见于识别引擎内存不足被系统终止）。请回到「环境 → 本机 ASR」查看状态并重新一键准备。";
  return fmt::format("ASR 请求失败: {}", error.message);
}

std::optional<std::string> describe_transcribe_http_status_error(long status, std::string_view body) {
  // Both the status and the marker are needed; for any other refusal the caller builds its own
  // text from status and body.
  if (status == 401 && ascii_lower(body).find("invalid_local_token") != std::string::npos)
    return "本机 ASR 拒绝了转写请求（本地安全令牌不匹配）。常见于 8741 上仍是上一次内置侧车、而桌面已重启。"
           "请到「环境 → 本机 ASR」点「重试内置侧车」，或完全退出应用后重新打开；仍失败请重新安装应用。";
  return std::nullopt;
}

}  // namespace kerno::transcription::error_texts
