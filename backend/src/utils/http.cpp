/*
 * Sends requests through a transport that a module table supplies, and holds the header and status
 * helpers that need no transport. Building a client fetches the table, opens a transport with it
 * and wraps that in an HttpClient, whose send forwards to it. One process-wide flag links them:
 * send reads it before each request, and each transport gets a reference to it at opening, so
 * setting it reaches clients already built.
 */
#include "utils/http.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>

#include "utils/http_transport.hpp"
#include "utils/module_table.hpp"

// Defined only where the transport's code is linked into the binary itself (tests, benchmarks).
extern "C" const kerno::utils::http::transport::Api* kerno_http_api() __attribute__((weak));

namespace kerno::utils::http {

namespace {

// Takes the bytes as unsigned char because std::tolower is undefined for negative values; texts of
// different length compare unequal.
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Set once, when the program ends.
std::atomic<bool> g_ending{false};

const module_table::Table<transport::Api>& transport_table() {
  return module_table::load_once<transport::Api>(kerno_http_api, transport::kNames);
}

}  // namespace

transport::Transport::~Transport() = default;

// The view points into this response's own headers, so it must not outlive them.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

HttpClient::HttpClient(std::unique_ptr<transport::Transport> transport) : transport_(std::move(transport)) {}

HttpClient::~HttpClient() = default;

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  if (g_ending.load()) return std::unexpected(HttpError{HttpErrorKind::Aborted, "the program is ending"});
  return transport_->send(request);
}

void end_transfers_for_exit() { g_ending.store(true); }

std::expected<std::shared_ptr<HttpClient>, std::string> build_http_client(bool proxy, HttpTimeouts timeouts,
                                                                          std::optional<HttpTestRoute> route) {
  const auto& table = transport_table();
  // Without a table nothing can be opened, so the loader's text becomes the error.
  if (!table.api) return std::unexpected(table.unavailable_text);
  // g_ending is passed by reference and has static storage, which lets it outlive the transport as
  // Api::open requires.
  auto opened = table.api->open(proxy, timeouts, std::move(route), g_ending);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The constructor is private, so std::make_shared could not call it; this friend uses new.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(*opened)));
}

bool is_valid_header_name(std::string_view name) {
  static constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) || kTokenPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_valid_header_value(std::string_view value) {
  // With a signed char, bytes from 0x80 up would be negative and fail the 0x20 test; unsigned,
  // UTF-8 text passes. CR and LF are refused, so a value cannot start another header line. An
  // empty value passes.
  return std::ranges::none_of(value, [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

std::expected<std::shared_ptr<HttpClient>, std::string> http_client() {
  // The static keeps the first outcome, an error included, so later calls repeat it without a new
  // attempt.
  static const auto shared = build_http_client(true);
  return shared;
}

std::string status_with_reason(long status) {
  static const std::map<long, const char*> reasons = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
      {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {408, "Request Timeout"}, {409, "Conflict"}, {413, "Payload Too Large"},
      {415, "Unsupported Media Type"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  auto it = reasons.find(status);
  // 404 gives "404 Not Found", while 418, not in the table, gives "418".
  return it == reasons.end() ? std::to_string(status) : fmt::format("{} {}", status, it->second);
}

}  // namespace utils::http
