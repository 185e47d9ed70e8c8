#pragma once
// What every online speech-to-text client shares: the normalised transcript document, the
// two process-wide HTTP clients with their single proxy-free retry, the audio size limit
// and the upload parts that stream an audio file from disk.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers {

inline constexpr std::uint64_t kAudioSizeLimitBytes = 536'870'912;
inline constexpr const char* kNoSegmentsWarning = "厂商未返回分句时间戳，已退化为单条语段。";

// The normalised transcript document (keys in byte order). Without segments but with a
// non-blank text, one segment spans the whole text; a non-finite duration becomes null.
Json kerno_value(std::vector<Json> segments, std::string full_text, std::string engine,
                 std::optional<double> duration_sec, std::vector<std::string> warnings);

// The clients a provider request goes through: first the proxy-honouring one, then, once,
// the direct one.
struct SttClients {
  std::shared_ptr<utils::http::HttpClient> proxied;
  std::shared_ptr<utils::http::HttpClient> direct;
};

// 20 s to connect, pooled connections closed after 90 s idle, no overall time-out (each
// request sets its own). `route` is for tests only.
std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_stt_http_client(
    bool use_proxy, std::optional<utils::http::HttpTestRoute> route = std::nullopt);

// The shared pair, built once on first use.
std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> http_client();
std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> http_client_direct();
std::expected<SttClients, std::string> shared_clients();

// True when the request never left this machine (name resolution, connection, TLS), so
// sending it again cannot do anything twice.
bool is_unsent_transport_failure(const utils::http::HttpError& error);

using RequestBuilder = std::function<std::expected<utils::http::HttpRequest, std::string>()>;

struct SttSendError {
  bool build_failed = false;  // the builder's own message, not a transport error
  std::string message;
  utils::http::HttpErrorKind kind = utils::http::HttpErrorKind::Other;  // of a transport error
};

// Sends the built request through the proxied client; when it was not sent at all, builds
// it again and sends it once through the direct client, whose outcome is final. Statuses
// are answers, never retried.
std::expected<utils::http::HttpResponse, SttSendError> send_stt_cloud_get(const SttClients& clients,
                                                                          const RequestBuilder& build);
std::expected<utils::http::HttpResponse, SttSendError> send_stt_cloud_post(const SttClients& clients,
                                                                           const RequestBuilder& build);

// The file's size when it is at most 512 MiB.
std::expected<std::uint64_t, std::string> audio_size_within_limit(const std::filesystem::path& path);

// The whole file, after the size check.
std::expected<std::string, std::string> read_audio_bytes_limited(const std::filesystem::path& path);

// A multipart part that streams the file (size-checked and opened first), named after the
// path's last component; no content type.
std::expected<utils::http::MultipartPart, std::string> multipart_part_from_file(const std::filesystem::path& path);

// The value at a JSON pointer ("/output/task_id"); null when any step is missing or of
// another type.
Json json_at(const Json& doc, const char* pointer);

// A streamed request body: the file and its length (size-checked and opened first). The
// caller puts the file in `HttpRequest::body_file` and sets the headers.
struct OctetStreamBody {
  std::filesystem::path file;
  std::uint64_t length = 0;
};
std::expected<OctetStreamBody, std::string> octet_stream_body_from_file(const std::filesystem::path& path);

// "{status} {reason}" and the first 400 characters of the body, the tail of every
// "… HTTP {}: {}" provider message.
std::string status_and_body_excerpt(const utils::http::HttpResponse& response);

}  // namespace kerno::transcription::providers
