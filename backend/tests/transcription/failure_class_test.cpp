// Failure messages to error codes, stages and suggested actions, and the texts of
// engine answers, transport failures and refused statuses.
#include <gtest/gtest.h>

#include "transcription/error_texts.hpp"
#include "transcription/failure_class.hpp"
#include "transcription/timeline.hpp"

namespace kerno::transcription {
namespace {

using namespace transcription::failure_class;
using namespace transcription::error_texts;
using utils::http::HttpError;
using utils::http::HttpErrorKind;

// The text for a refused connection, expected both for the Connect kind and for an Other failure
// whose message says so.
constexpr const char* kRefused =
    "无法连接本机 ASR（127.0.0.1:8741 拒绝连接）。请在「环境 → 本机 ASR」执行一键准备，或确认侧车已启动。";
// Used in two tests: as the text produced for a dropped connection and as input to the
// classification. Its opening words decide there, so it gives sidecar_connect and not
// sidecar_crash, although it speaks of a crash; rewording it can change the code.
constexpr const char* kCrashed =
    "无法连接本机 ASR：侧车可能已崩溃或未响应（常见于识别引擎内存不足被系统终止）。请回到「环境 → 本机 ASR」查看状态并重新一键准备。";

struct ClassCase {
  const char* message;
  const char* code;
  const char* stage;
};

TEST(FailureClassification, MessagesGiveCodeAndStage) {
  // Code and stage are derived from the message separately and need not follow each other. "写库失败"
  // gives the save stage with the general code transcribe_failed, and normalize_failed appears
  // with the upload stage for a failed normalization but with transcribe for a missing FFmpeg.
  const ClassCase cases[] = {
      {"无法连接本机 ASR（8741）。请确认侧车已启动。", "sidecar_connect", "transcribe"},
      {"本机 ASR 地址必须是 127.0.0.1:8741 loopback，已拒绝向非本机地址发送音频。", "sidecar_connect", "transcribe"},
      {"本机 ASR 未就绪：8741 上的服务不是 kerno-asr。", "preflight_not_ready", "preflight"},
      {"侧车版本过旧，不支持增量转写（缺少 POST /v1/transcribe/async）。请在「环境 → 本机 ASR」点「应用并重启侧车」或「一键准备本机 ASR」；仍失败请重新安装应用。",
       "preflight_not_ready", "preflight"},
      {"upstream Timeout while reading", "sidecar_timeout", "transcribe"},
      {"未检测到 FFmpeg，无法解码音频与生成波形。请在「环境 → 本机 ASR」点「重试内置侧车」或重新安装应用。",
       "normalize_failed", "transcribe"},
      {"该文件没有关联音频，无法转写", "audio_missing", "transcribe"},
      {"项目音频文件缺失", "audio_missing", "transcribe"},
      {"转写已取消", "transcribe_failed", "transcribe"},
      {kCrashed, "sidecar_connect", "transcribe"},
      {"error sending request for url", "sidecar_crash", "transcribe"},
      {"本机 ASR 仍为占位引擎（stub），无法正式转写。", "preflight_not_ready", "preflight"},
      {"音频规范化失败（ffmpeg_failed）：bad。", "normalize_failed", "upload"},
      {"识别引擎推理失败（x）：y。", "asr_inference", "transcribe"},
      {"ASR 返回错误 (unknown): boom", "asr_payload", "transcribe"},
      {"ASR HTTP 500 Internal Server Error: {}", "asr_payload", "transcribe"},
      {"database is locked（未落库语段已写入 /x）", "transcribe_failed", "transcribe"},
      {"写库失败", "transcribe_failed", "save"},
      {"something else", "transcribe_failed", "transcribe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(infer_transcribe_error_code(c.message), c.code);
    EXPECT_EQ(infer_failed_stage_from_message(c.message), c.stage);
  }
}

TEST(FailureClassification, RecordKeepsFirstFailureAndIgnoresCancellation) {
  TranscribeTimelineRecorder record("f", "local");
  record.begin_stage("preflight");
  // The message comes back unchanged, so a caller can record and return it in one expression. A
  // cancellation leaves the outcome unset, which is why the real failure after it can still be
  // recorded.
  EXPECT_EQ(record_transcribe_err(record, "转写已取消"), "转写已取消");
  EXPECT_FALSE(record.outcome());

  record_transcribe_err(record, "本机 ASR 未就绪：8741 上的服务不是 kerno-asr。");
  // This one would give asr_payload; the snapshot must still show the code, stage and message of
  // the failure before it.
  record_transcribe_err(record, "ASR HTTP 500 Internal Server Error: x");
  auto s = record.snapshot();
  EXPECT_EQ(s.outcome, "failed");
  EXPECT_EQ(s.failed_stage, "preflight");
  EXPECT_EQ(s.error_code, "preflight_not_ready");
  EXPECT_EQ(s.error_message, "本机 ASR 未就绪：8741 上的服务不是 kerno-asr。");
  // The preflight stage chooses this advice. The same code under the transcribe stage gives a
  // different text, as the table in the next test shows.
  EXPECT_EQ(s.suggested_action, "请到「环境 → 本机 ASR」执行一键准备，或确认所选模型已下载并侧车进程已连接。");
}

TEST(FailureClassification, SuggestedActionByStageThenCode) {
  struct Case {
    std::optional<std::string> stage, code;
    const char* action;
  };
  // The upload and save stages settle the advice by themselves, so sidecar_crash has no effect in
  // the first row. For transcribe, or with no stage, the code decides, and a code without advice
  // of its own, such as normalize_failed, ends in the general text.
  const Case cases[] = {
      {"upload", "sidecar_crash", "请检查音频文件是否损坏或过长；可在外部转成较短片段后重试。"},
      {"save", "save_failed", "转写结果解析成功但写库失败；请重试拉取语段，必要时重启应用。"},
      {std::nullopt, "sidecar_timeout", "侧车可能未启动或已崩溃；请到「环境 → 本机 ASR」重试内置侧车，关闭占内存应用后重试。"},
      {"transcribe", "asr_inference", "长音频易触发内存不足；请关闭其他占内存应用，或把录音分成较短的片段后重试。"},
      {"transcribe", "preflight_not_ready", "请到「环境 → 本机 ASR」完成模型准备后再转写。"},
      {std::nullopt, "normalize_failed", "请稍后重试；若反复失败，导出诊断包并检查 transcribe_timeline.json。"},
      {"transcribe", std::nullopt, "请稍后重试；若反复失败，导出诊断包并检查 transcribe_timeline.json。"},
  };
  for (const auto& c : cases) EXPECT_EQ(suggested_action_for(c.stage, c.code), c.action) << c.code.value_or("-");
}

TEST(ErrorTexts, EnginePayloadErrors) {
  struct Case {
    const char* code;
    const char* message;
    const char* text;
  };
  // Code and message are searched differently: ffmpeg_failed counts only as the code, in any
  // letter case, while ffmpeg_timeout is also found in the message. The memory and engine markers
  // match as parts of a word, so "zoom" counts through "oom" and my_funasr_code through "funasr".
  const Case cases[] = {
      {"FFMPEG_FAILED", "bad header",
       "音频规范化失败（FFMPEG_FAILED）：bad header。源文件过长或编码异常时可尝试先在外部转成较短片段。"},
      {"unknown", "ffmpeg_timeout after 60s",
       "音频规范化失败（unknown）：ffmpeg_timeout after 60s。源文件过长或编码异常时可尝试先在外部转成较短片段。"},
      {"unknown", "ffmpeg_failed here", "ASR 返回错误 (unknown): ffmpeg_failed here"},
      {"unknown", "zoom", "识别引擎推理失败（unknown）：zoom。长音频易占用大量内存，请关闭其他占内存应用后重试。"},
      {"x", "CUDA Out Of Memory", "识别引擎推理失败（x）：CUDA Out Of Memory。长音频易占用大量内存，请关闭其他占内存应用后重试。"},
      {"my_funasr_code", "fine", "识别引擎推理失败（my_funasr_code）：fine。长音频易占用大量内存，请关闭其他占内存应用后重试。"},
      {"bad_input", "no", "ASR 返回错误 (bad_input): no"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_transcribe_payload_error(c.code, c.message), c.text);
}

TEST(ErrorTexts, TransportFailures) {
  // The waiting time in the text is the value passed by the caller, in seconds.
  EXPECT_EQ(describe_transcribe_request_error({HttpErrorKind::Timeout, "Operation timed out"}, 700),
            "本机 ASR 请求超时（已等待约 700 秒）。长音频请关闭占内存应用后重试；完整分段转写能力将在后续版本提供。");
  EXPECT_EQ(describe_transcribe_request_error({HttpErrorKind::Connect, "Couldn't connect to server"}, 600), kRefused);
  // The kind alone does not decide: an Other failure is sorted by its message, so "refused" leads
  // to the text about starting the sidecar and "reset by peer" to the one about a crash.
  EXPECT_EQ(describe_transcribe_request_error({HttpErrorKind::Other, "Connection refused"}, 600), kRefused);
  EXPECT_EQ(describe_transcribe_request_error({HttpErrorKind::Body, "Empty reply from server"}, 600), kCrashed);
  EXPECT_EQ(describe_transcribe_request_error({HttpErrorKind::Other, "Connection reset by peer"}, 600), kCrashed);
  // Neither a timeout nor a lost connection, so the transport's message is passed on behind a
  // short prefix.
  EXPECT_EQ(describe_transcribe_request_error({HttpErrorKind::InvalidRequest, "bad URL"}, 600), "ASR 请求失败: bad URL");
}

TEST(ErrorTexts, OnlyA401WithTheTokenMarkerHasItsOwnText) {
  // The marker is found inside a JSON body and in capitals. The 403 below carries the marker too,
  // so its empty result can only come from the status, and the last check shows that a 401 without
  // the marker is not enough either.
  auto text = describe_transcribe_http_status_error(401, R"({"detail":"INVALID_LOCAL_TOKEN"})");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("本机 ASR 拒绝了转写请求（本地安全令牌不匹配）。"));
  EXPECT_FALSE(describe_transcribe_http_status_error(403, "invalid_local_token"));
  EXPECT_FALSE(describe_transcribe_http_status_error(401, "nope"));
}

}  // namespace
}  // namespace kerno::transcription
