#pragma once

// Process-wide blocking HTTP client; its libcurl transport is a module loaded by the first
// client built (utils/http_transport.hpp).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerno::utils::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// One field of a multipart/form-data body. With `file` set the part streams that file
// (its name becomes the part's file name unless `filename` says otherwise); otherwise
// the part carries `data`.
struct MultipartPart {
  std::string name{};
  std::string data{};
  std::optional<std::filesystem::path> file{};
  std::optional<std::string> filename{};
  std::string content_type{};
};

struct HttpResponse {
  long status = 0;
  Headers headers{};
  std::string body{};  // stays empty when the request streams its body

  bool ok() const { return status >= 200 && status < 300; }
  // First header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  Headers headers{};
  std::string body{};                      // sent as is; set Content-Type in `headers`
  std::vector<MultipartPart> multipart{};  // mutually exclusive with `body`
  // Streams this file as the body (read 4,096 bytes at a time, its length sent up front);
  // mutually exclusive with `body` and `multipart`.
  std::optional<std::filesystem::path> body_file{};
  // Replaces the client's total time-out for this request only.
  std::optional<std::chrono::milliseconds> total_timeout{};
  bool follow_redirects = true;
  bool https_redirects_only = false;  // a redirect to plain http fails instead of being followed
  // For requests that carry a key or the user's data: a redirect to another scheme, host or
  // port is not followed, its 3xx answer comes back as the response.
  bool redirects_keep_host = false;
  // The transfer fails as timed out once it has moved fewer than `bytes_per_second` for
  // `period`; none leaves only the total time-out.
  struct LowSpeedLimit {
    long bytes_per_second = 0;
    std::chrono::seconds period{};
  };
  std::optional<LowSpeedLimit> low_speed{};
  bool no_proxy = false;  // go direct even on a proxy-honouring client
  // Streamed download: each body chunk of the final response goes here instead of
  // into HttpResponse::body. `head` carries status and headers. Return false to abort.
  std::function<bool(const HttpResponse& head, std::string_view chunk)> on_body_chunk{};
  // Polled during the transfer; returning true aborts it.
  std::function<bool()> should_abort{};
};

enum class HttpErrorKind {
  Connect,         // no connection could be made (resolve, TCP, TLS handshake)
  Timeout,         // connect or total time-out
  Send,            // failed while sending, before any response arrived
  Body,            // failed while reading the response
  Redirect,        // too many redirects or an unusable redirect target
  InvalidRequest,  // never sent: bad URL, unsupported scheme, unreadable upload file
  Aborted,         // should_abort or on_body_chunk stopped it
  Other,
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Other;
  std::string message{};
};

struct HttpTimeouts {
  std::chrono::milliseconds connect{std::chrono::seconds(8)};
  std::chrono::milliseconds total{std::chrono::seconds(30)};  // zero: no overall time-out
  // Pooled connections idle longer than this are not reused; none keeps libcurl's default.
  std::optional<std::chrono::seconds> idle{};
};

// Tests only, never set from outside input: sends every request to a loopback fake
// ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries, empty fields matching any) and
// trusts the fake's own certificate authority instead of the system's.
struct HttpTestRoute {
  std::vector<std::string> connect_to{};
  std::filesystem::path ca_file{};
};

namespace transport {
class Transport;
}

class HttpClient {
 public:
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Blocking; safe to call from several threads at once. HTTP error statuses come
  // back as responses, not as errors.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

 private:
  friend std::expected<std::shared_ptr<HttpClient>, std::string> build_http_client(
      bool proxy, HttpTimeouts timeouts, std::optional<HttpTestRoute> route);
  explicit HttpClient(std::unique_ptr<transport::Transport> transport);

  std::unique_ptr<transport::Transport> transport_;
};

// The program is ending: every transfer in progress stops (as Aborted, within about a second) and
// every later one is refused at once, so that the exit never waits for a peer that does not
// answer. It cannot be undone.
void end_transfers_for_exit();

// proxy set: honour the environment's proxy settings; clear: never use a proxy.
// Fails (with a reason, never by aborting) when libcurl cannot be initialised or its module
// cannot be loaded (the reason is then the user's text, in Chinese).
std::expected<std::shared_ptr<HttpClient>, std::string> build_http_client(
    bool proxy, HttpTimeouts timeouts = {}, std::optional<HttpTestRoute> route = std::nullopt);

// A header name is one or more token characters; a value holds no control byte but tab.
// libcurl sends headers as given, so outside text must pass these before it goes out.
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

// The shared proxy-honouring client, built on first use and kept for the whole run.
std::expected<std::shared_ptr<HttpClient>, std::string> http_client();

// "503 Service Unavailable"; the code alone for codes without a standard phrase.
std::string status_with_reason(long status);

}  // namespace utils::http
