#pragma once
// The LLM subsystem's HTTP: its clients (a direct loopback client with a long time-out, the
// shared proxy-honouring client and a direct client for the one cloud retry), sending one
// chat-completions request, and the users' wording of transport failures. Also the retry
// rule shared by the online transcription, speech-to-text and LLM request loops.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::llm::http {

// True when the request failed while connecting, by a time-out, or while sending before
// any response arrived; such a request is worth sending again.
bool is_retryable_cloud_transport(const utils::http::HttpError& error);

struct PostprocessClients {
  std::shared_ptr<utils::http::HttpClient> loopback;  // loopback hosts: direct, 15 s connect, 900 s overall
  std::shared_ptr<utils::http::HttpClient> proxied;   // first attempt to any other host: 8 s, 30 s
  std::shared_ptr<utils::http::HttpClient> direct;    // the one cloud retry: direct, 8 s, 30 s
};

std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_loopback_async_client(
    std::optional<utils::http::HttpTestRoute> route = std::nullopt);
std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_cloud_direct_async_client(
    std::optional<utils::http::HttpTestRoute> route = std::nullopt);

// The process-wide three, each built once on first use.
std::expected<PostprocessClients, std::string> shared_postprocess_clients();
// A fresh set; `route` is for tests only.
std::expected<PostprocessClients, std::string> build_postprocess_clients(std::optional<utils::http::HttpTestRoute> route);

// Whether a cloud request that failed in transport goes once more over a direct connection.
enum class CloudRetry { Direct, None };

// POSTs the body (compact, keys sorted) with the bearer key. A loopback endpoint goes once
// through the loopback client; any other through the proxied client and, after a retryable
// transport failure, once more at once through the direct client (unless `retry` says
// none). Statuses are answers.
std::expected<utils::http::HttpResponse, utils::http::HttpError> send_postprocess_chat_request(
    const PostprocessClients& clients, const std::string& endpoint, const std::string& api_key,
    std::chrono::milliseconds timeout, const SortedJson& body, std::function<bool()> should_abort = {},
    CloudRetry retry = CloudRetry::Direct);

// The user's message for a failed send; `label` names the operation ("自动标点").
std::string format_postprocess_connect_error(std::string_view label, const utils::http::HttpError& error,
                                             const std::string& endpoint);
// The same for senders that already know whether the endpoint is on a loopback host.
std::string format_postprocess_transport_error(const utils::http::HttpError& error, bool loopback, std::string_view label);

}  // namespace kerno::llm::http
