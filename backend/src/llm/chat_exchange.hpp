#pragma once
// One chat-completions request of an LLM operation: the body every operation builds alike,
// the send under a request id that either cancel command can abort, and, for the
// operations that word their failures the same way ("{label}返回体读取失败。" and so on),
// the whole exchange from send to the parsed reply document with its log lines.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "llm/config.hpp"
#include "llm/http.hpp"
#include "llm/types.hpp"
#include "storage/db_state.hpp"
#include "utils/cancel_registry.hpp"
#include "utils/json.hpp"

namespace kerno::llm::chat_exchange {

// {"messages": [system, user], "model", "temperature"}; keys sorted when sent.
SortedJson chat_request_body(const std::string& system, const std::string& user, const std::string& model,
                             double temperature);

struct ChatSendFailure {
  bool cancelled = false;  // aborted through the request id; `error` is then meaningless
  utils::http::HttpError error;
};

// Sends with the id registered for the duration of the send (nothing registered for an
// empty id). A cancel while the request is in flight aborts it.
std::expected<utils::http::HttpResponse, ChatSendFailure> send_cancellable_chat_request(
    const http::PostprocessClients& clients, utils::CancelRegistry& cancel,
    const std::string& request_id, const std::string& endpoint, const std::string& api_key,
    std::chrono::milliseconds timeout, const SortedJson& body,
    http::CloudRetry retry = http::CloudRetry::Direct);

struct ChatExchangeLabels {
  std::string_view label;         // the users' messages: "段界整理"
  std::string_view log_tag;       // "postprocess refine" in "ERROR postprocess refine connect …"
  std::string_view cancel_event;  // "postprocess_refine_segments_cancelled"
};

// Sends with a 30 s time-out and reads the reply into a JSON document. Failures are logged
// under the tag and come back as the labelled user messages.
std::expected<Json, std::string> run_chat_exchange(const std::filesystem::path& log_root, utils::CancelRegistry& cancel,
                                                   const http::PostprocessClients& clients,
                                                   const config::PostprocessConfig& config,
                                                   const std::string& request_id, const SortedJson& body,
                                                   const ChatExchangeLabels& labels);

// A command's run through the process-wide clients (tests hand `run` their own).
template <class Request>
std::expected<Json, std::string> run_with_shared_clients(
    std::expected<Json, std::string> (*run)(base::AppHandle&, const DbState&, types::PostprocessCancelState&,
                                            const Request&, const http::PostprocessClients&),
    base::AppHandle& app, const DbState& state, types::PostprocessCancelState& cancel_state,
    const Request& req) {
  auto clients = http::shared_postprocess_clients();
  if (!clients) return std::unexpected(clients.error());
  return run(app, state, cancel_state, req, *clients);
}

// Whole milliseconds since `start`.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace kerno::llm::chat_exchange
