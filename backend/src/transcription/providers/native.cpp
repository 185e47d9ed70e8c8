/*
 * Gives the provider clients a common way to send requests, check audio files and shape results.
 * Requests come from a builder callback, so a second attempt starts from a fresh one: the proxied
 * client goes first, and the direct one follows after a connect failure alone. The file helpers
 * build on each other, from the size check to the trial open to the multipart part, and keep no
 * descriptor open, so sending opens the path anew. Failures are returned as values, with a flag
 * that tells a builder's message from a transport error.
 */
#include "transcription/providers/native.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "utils/http.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::transcription::providers {

namespace http = utils::http;

namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

std::expected<http::HttpResponse, SttSendError> send_with_direct_fallback(const SttClients& clients,
                                                                          const RequestBuilder& build) {
  // Keys and recordings go to the named origin only: a redirect elsewhere is an answer.
  auto keep_host = [&]() -> std::expected<http::HttpRequest, std::string> {
    // The flag is set after the builder has run, so it holds for both attempts whatever the
    // builder chose.
    auto request = build();
    if (request) request->redirects_keep_host = true;
    return request;
  };
  auto first = keep_host();
  if (!first) return std::unexpected(SttSendError{true, first.error()});
  auto answer = clients.proxied->send(*first);
  // Any response ends the send here, an HTTP 500 too. So does a failure other than connect,
  // because the server may already have acted on the request.
  if (answer || !is_unsent_transport_failure(answer.error())) {
    if (answer) return std::move(*answer);
    return std::unexpected(SttSendError{false, answer.error().message, answer.error().kind});
  }
  // Building again gives a fresh body, and lets the builder refuse the second attempt, for example
  // after a cancel.
  auto second = keep_host();
  if (!second) return std::unexpected(SttSendError{true, second.error()});
  auto retried = clients.direct->send(*second);
  if (retried) return std::move(*retried);
  return std::unexpected(SttSendError{false, retried.error().message, retried.error().kind});
}

}  // namespace

Json kerno_value(std::vector<Json> segments, std::string full_text, std::string engine,
                 std::optional<double> duration_sec, std::vector<std::string> warnings) {
  if (segments.empty()) {
    std::string trimmed = utils::text::trim(full_text);
    if (!trimmed.empty()) {
      warnings.emplace_back(kNoSegmentsWarning);
      // With the text " hi " and no duration this gives one segment "hi" from 0.0 to 0.0, while
      // full_text keeps its spaces.
      SortedJson fallback = {{"start_sec", 0.0},
                             {"end_sec", duration_sec.value_or(0.0)},
                             {"text", std::move(trimmed)},
                             {"confidence", nullptr},
                             {"low_confidence", false}};
      segments.emplace_back(Json(fallback));
    }
  }
  SortedJson doc;
  doc["schema_version"] = "1";
  SortedJson list = SortedJson::array();
  for (const auto& segment : segments) list.push_back(SortedJson(segment));
  doc["segments"] = std::move(list);
  doc["full_text"] = std::move(full_text);
  doc["engine"] = std::move(engine);
  // JSON has no form for NaN or infinity, so such a duration is written as null, like a missing
  // one.
  doc["duration_sec"] = duration_sec && std::isfinite(*duration_sec) ? SortedJson(*duration_sec) : SortedJson(nullptr);
  doc["warnings"] = std::move(warnings);
  return Json(doc);
}

std::expected<std::shared_ptr<http::HttpClient>, std::string> build_stt_http_client(
    bool use_proxy, std::optional<http::HttpTestRoute> route) {
  http::HttpTimeouts timeouts{.connect = std::chrono::seconds(20),
                              .total = std::chrono::milliseconds(0),
                              .idle = std::chrono::seconds(90)};
  return http::build_http_client(use_proxy, timeouts, std::move(route));
}

std::expected<std::shared_ptr<http::HttpClient>, std::string> http_client() {
  // A static local is set up once, even with several threads calling. A failure is kept as well,
  // so the same error comes back until the process restarts.
  static const auto shared = build_stt_http_client(true);
  return shared;
}

std::expected<std::shared_ptr<http::HttpClient>, std::string> http_client_direct() {
  static const auto shared = build_stt_http_client(false);
  return shared;
}

// Both clients must exist before any request, although the direct one is used only for the second
// attempt.
std::expected<SttClients, std::string> shared_clients() {
  auto proxied = http_client();
  if (!proxied) return std::unexpected(proxied.error());
  auto direct = http_client_direct();
  if (!direct) return std::unexpected(direct.error());
  return SttClients{*proxied, *direct};
}

// A time-out or a broken transfer has another kind and counts as possibly sent.
bool is_unsent_transport_failure(const http::HttpError& error) { return error.kind == http::HttpErrorKind::Connect; }

// Takes the same path as the post variant; the HTTP method comes from the built request, not from
// the name called.
std::expected<http::HttpResponse, SttSendError> send_stt_cloud_get(const SttClients& clients,
                                                                   const RequestBuilder& build) {
  return send_with_direct_fallback(clients, build);
}

std::expected<http::HttpResponse, SttSendError> send_stt_cloud_post(const SttClients& clients,
                                                                    const RequestBuilder& build) {
  return send_with_direct_fallback(clients, build);
}

std::expected<std::uint64_t, std::string> audio_size_within_limit(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(fmt::format("读取音频元数据: {}", errno_text(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The limit itself is allowed: 512 × 1024 × 1024 = 536870912 bytes pass, one more fails. An
  // empty file passes with size 0.
  if (size > kAudioSizeLimitBytes)
    return std::unexpected(fmt::format("音频文件过大（{} bytes），超过 {} bytes 限制。", size, kAudioSizeLimitBytes));
  return size;
}

std::expected<std::string, std::string> read_audio_bytes_limited(const std::filesystem::path& path) {
  // Checked before reading, so an oversized file is not loaded into memory.
  if (auto size = audio_size_within_limit(path); !size) return std::unexpected(size.error());
  auto bytes = utils::whole_file::read_file(path);
  if (!bytes) return std::unexpected(fmt::format("读取音频: {}", bytes.error()));
  return std::move(*bytes);
}

std::expected<OctetStreamBody, std::string> octet_stream_body_from_file(const std::filesystem::path& path) {
  auto size = audio_size_within_limit(path);
  if (!size) return std::unexpected(size.error());
  // Opened just to see that it can be read, since stat also succeeds on a file without read
  // permission. The descriptor is closed at once and the path handed on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("打开音频文件失败: {}", errno_text(errno)));
  ::close(fd);
  return OctetStreamBody{path, *size};
}

std::expected<http::MultipartPart, std::string> multipart_part_from_file(const std::filesystem::path& path) {
  auto body = octet_stream_body_from_file(path);
  if (!body) return std::unexpected(body.error());
  http::MultipartPart part;
  // The part carries the path, not the bytes. Its form field name is left unset here, so the
  // caller must supply it.
  part.file = path;
  if (path.has_filename()) part.filename = utils::text::to_valid_utf8(path.filename().native());
  return part;
}

Json json_at(const Json& doc, const char* pointer) {
  // Returns a copy, so the result does not depend on doc staying alive. A malformed pointer or
  // array index throws inside and becomes null too.
  try {
    const Json::json_pointer ptr(pointer);
    return doc.contains(ptr) ? doc.at(ptr) : Json();
  } catch (const Json::exception&) {
    return Json();
  }
}

std::string status_and_body_excerpt(const http::HttpResponse& response) {
  // The cut at 400 characters keeps a long error page from filling the message.
  return fmt::format("{}: {}", utils::http::status_with_reason(response.status),
                     utils::text::first_chars(response.body, 400));
}

}  // namespace kerno::transcription::providers
