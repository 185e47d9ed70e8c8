/*
 * Checks an audio file, posts it as a multipart form and returns the JSON answer or a message. The
 * size limit and a trial open come first, so a file that is too big or unreadable fails before a
 * request is built. Cancellation is tested just before sending, during the transfer through the
 * abort probe, and once more when the send fails. The recorder is optional and enters stage
 * "upload" before "transcribe".
 */
#include "transcription/multipart_upload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "engine/local_token.hpp"
#include "transcription/engine_response.hpp"
#include "transcription/timeline.hpp"
#include "utils/http.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::multipart_upload {

namespace {

namespace http = utils::http;

std::expected<void, std::string> check_openable(const std::filesystem::path& path) {
  // The descriptor is closed at once: the open only shows that the file can be read now, so a
  // permission error comes back with the system's text before any network work.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(
        fmt::format("打开音频文件失败: {}", std::error_code(errno, std::generic_category()).message()));
  ::close(fd);
  return {};
}

std::optional<std::string> non_blank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string t = utils::text::trim(*value);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string fail(TranscribeTimelineRecorder* record, const std::string& code, std::string message) {
  if (record) record->fail_stage("transcribe", code, message);
  return message;
}

}  // namespace

std::expected<std::uint64_t, std::string> audio_size_within_limit(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(fmt::format("读取音频元数据: {}", ec.message()));
  // A file of exactly 536870912 bytes passes; one byte more is refused.
  if (size > kAudioSizeLimit)
    return std::unexpected(fmt::format("音频文件过大（{} bytes），超过 {} bytes 限制。", size, kAudioSizeLimit));
  return size;
}

std::chrono::seconds local_upload_timeout(std::optional<double> duration_sec) {
  constexpr double kMin = 600, kMax = 7200;
  // Zero, negative, NaN and infinite durations count as unknown, which also keeps the integer cast
  // below within range.
  if (!duration_sec || !std::isfinite(*duration_sec) || *duration_sec <= 0) return std::chrono::seconds(600);
  // 60 s gives 240 + 300 = 540, raised to 600; 100 s gives 700; 2000 s gives 8300, cut to 7200.
  const double seconds = std::clamp(std::ceil(*duration_sec * 4) + 300, kMin, kMax);
  return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

std::expected<Json, std::string> post_transcribe_multipart(const UploadRequest& req) {
  if (req.record) req.record->begin_stage("upload");
  if (auto size = audio_size_within_limit(req.audio_path); !size) return std::unexpected(size.error());
  if (auto open = check_openable(req.audio_path); !open) return std::unexpected(open.error());

  http::HttpRequest request;
  request.method = "POST";
  request.url = req.url;
  request.multipart.push_back(
      {.name = "file",
       .file = req.audio_path,
       .filename = utils::text::to_valid_utf8(req.audio_path.filename().native())});
  if (!req.hotwords.empty()) request.multipart.push_back({.name = "hotwords", .data = req.hotwords});
  request.total_timeout = req.timeout;
  request.no_proxy = req.direct;
  // The recording and its keys go to the named host only: a redirect is an answer.
  request.follow_redirects = false;
  engine::local_token::apply_local_token_if_asr_loopback(request, req.url);
  if (auto auth = non_blank(req.authorization)) request.headers.emplace_back("Authorization", *auth);
  if (auto key = non_blank(req.app_key)) request.headers.emplace_back("X-Kerno-Stt-App-Key", *key);
  if (req.cancel) request.should_abort = req.cancel->abort_probe();

  if (req.record) req.record->begin_stage("transcribe");
  if (req.cancel)
    if (auto live = cancel_cmd::ensure_transcribe_not_cancelled(*req.cancel); !live)
      return std::unexpected(live.error());

  auto client = http::http_client();
  if (!client) return std::unexpected(fail(req.record, "transcribe_failed", client.error()));
  auto response = (*client)->send(request);
  // The flag is read before the failure is classified, so a send that failed after a cancel
  // returns the cancel text and records no failed stage here.
  if (!response && req.cancel && req.cancel->cancelled())
    return std::unexpected(std::string(cancel_cmd::kCancelled));
  // The response goes in unchecked: a failed send and an unusable reply both come back as an error
  // with a code and a message.
  auto answer = engine_response::json_answer(
      response, {req.app_data_root, "transcribe", "ASR HTTP", static_cast<std::uint64_t>(req.timeout.count())});
  if (!answer) return std::unexpected(fail(req.record, answer.error().error_code, answer.error().message));
  return *answer;
}

}  // namespace kerno::transcription::multipart_upload
