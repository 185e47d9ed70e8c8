/*
 * Builds a chat-completions request, sends it so that it can be cancelled, and turns the response
 * into a JSON document. The send registers the request id in the cancel registry and reports a
 * cancel apart from a transport error. The full exchange builds on that send and sorts each
 * outcome into a log line and a user message: cancelled, unreadable body, failed connection, bad
 * status or invalid JSON. Details go to the log, while the user sees the labelled text.
 */
#include "llm/chat_exchange.hpp"

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "utils/json_input.hpp"
#include "utils/log_redact.hpp"
#include "utils/text.hpp"

namespace kerno::llm::chat_exchange {

namespace {

using base::desktop_log::append_desktop_log_line;
namespace http = utils::http;

constexpr auto kRequestTimeout = std::chrono::seconds(30);

}  // namespace

SortedJson chat_request_body(const std::string& system, const std::string& user, const std::string& model,
                             double temperature) {
  return {{"messages", SortedJson::array({{{"content", system}, {"role", "system"}},
                                          {{"content", user}, {"role", "user"}}})},
          {"model", model},
          {"temperature", temperature}};
}

std::expected<http::HttpResponse, ChatSendFailure> send_cancellable_chat_request(
    const llm::http::PostprocessClients& clients, utils::CancelRegistry& cancel,
    const std::string& request_id, const std::string& endpoint, const std::string& api_key,
    std::chrono::milliseconds timeout, const SortedJson& body, llm::http::CloudRetry retry) {
  // Lives until the function returns, so the id stays registered during the send and the cancelled
  // state can still be asked afterwards.
  utils::ScopedCancelRegistration registration(cancel, request_id);
  const utils::AbortFlag flag = registration.flag();
  // The callback holds its own copy of the flag and is polled to abort the request. Without a flag
  // an empty function is passed, which means there is nothing to poll.
  auto outcome = llm::http::send_postprocess_chat_request(
      clients, endpoint, api_key, timeout, body,
      flag ? std::function<bool()>([flag] { return flag->load(); }) : std::function<bool()>(), retry);
  // Tested before the outcome: an aborted send would otherwise look like a connection error, and a
  // reply that arrives together with a cancel is dropped.
  if (registration.cancelled()) return std::unexpected(ChatSendFailure{.cancelled = true, .error = {}});
  if (!outcome) return std::unexpected(ChatSendFailure{.cancelled = false, .error = std::move(outcome.error())});
  return std::move(*outcome);
}

std::expected<Json, std::string> run_chat_exchange(const std::filesystem::path& log_root, utils::CancelRegistry& cancel,
                                                   const llm::http::PostprocessClients& clients,
                                                   const config::PostprocessConfig& config,
                                                   const std::string& request_id, const SortedJson& body,
                                                   const ChatExchangeLabels& labels) {
  const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };
  auto outcome =
      send_cancellable_chat_request(clients, cancel, request_id, config.endpoint, config.api_key, kRequestTimeout, body);
  if (!outcome) {
    const auto& failure = outcome.error();
    // A cancel is the user's wish, so it is logged as INFO and under the operation's own event
    // name.
    if (failure.cancelled) {
      append_desktop_log_line(log_root, fmt::format("INFO {} request_id={}", labels.cancel_event, request_id));
      return fail(fmt::format("{}请求已取消。", labels.label));
    }
    // Only a failed read of the body gets this wording; every other kind of error is treated below
    // as a failed connection.
    if (failure.error.kind == http::HttpErrorKind::Body) {
      append_desktop_log_line(log_root, fmt::format("ERROR {} read body {}", labels.log_tag, failure.error.message));
      return fail(fmt::format("{}返回体读取失败。", labels.label));
    }
    append_desktop_log_line(log_root, fmt::format("ERROR {} connect {}", labels.log_tag, failure.error.message));
    return fail(llm::http::format_postprocess_connect_error(labels.label, failure.error, config.endpoint));
  }
  // Made valid UTF-8 first, because both the log line and the JSON parser take this text.
  const std::string reply_text = utils::text::to_valid_utf8(outcome->body);
  // The status is judged before parsing, since an error response need not be JSON. The body goes
  // to the log only as a redacted snippet, and the user gets just the status number.
  if (!outcome->ok()) {
    append_desktop_log_line(log_root, fmt::format("ERROR {} status={} body={}", labels.log_tag, outcome->status,
                                                  utils::log_redact::redact_http_body_snippet(reply_text)));
    return fail(fmt::format("{}服务返回异常（HTTP {}），请检查 provider 配置或稍后重试。", labels.label, outcome->status));
  }
  auto reply = utils::json_input::parse(reply_text);
  if (!reply) {
    append_desktop_log_line(log_root, fmt::format("ERROR {} invalid json {}", labels.log_tag, reply.error().message));
    return fail(fmt::format("{}返回格式无法解析。", labels.label));
  }
  return std::move(*reply);
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace kerno::llm::chat_exchange
