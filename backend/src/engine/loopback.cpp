/*
 * Checks a request from the front end, sends it to the engine on the fixed loopback address and
 * turns the answer into a status with a JSON body. Path, method and port are checked before a
 * client is built, so a refused request causes no traffic. HTTP error statuses still count as
 * answers; a transport failure becomes an error text. The command at the end runs the same
 * blocking function through the app handle.
 */
#include "engine/loopback.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "engine/local_token.hpp"
#include "engine/probe.hpp"
#include "utils/json_input.hpp"
#include "utils/text.hpp"

namespace kerno::engine::loopback {

namespace {

constexpr std::uint64_t kDefaultTimeoutMs = 10'000;
constexpr std::uint64_t kMinTimeoutMs = 1'000;
constexpr std::uint64_t kMaxTimeoutMs = 900'000;

// Decodes one UTF-8 sequence at `i`; invalid bytes come back one at a time as themselves.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  // The lead byte tells how many continuation bytes follow; a stray continuation byte gets 0 and
  // is handled as a single byte.
  const std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  // A sequence cut off by the end of the text also advances by one byte, so the caller's loop ends
  // without reading past the text.
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return lead;
  }
  // The mask keeps the payload bits of the lead byte. For E3 80 80, extra is 2 and the mask 0x0F,
  // leaving 3; two shifts by six bits give 0x3000, the ideographic space.
  char32_t cp = lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) {
      ++i;
      return lead;
    }
    cp = (cp << 6) | (cont & 0x3F);
  }
  i += extra + 1;
  return cp;
}

bool is_control_or_space(char32_t c) {
  // Covers the ASCII controls and space, then DEL, the C1 controls and the no-break space; the
  // next test lists the wider Unicode spaces.
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

void to_json(Json& j, const LoopbackResponse& r) {
  j = Json::object();
  j["status"] = r.status;
  j["body"] = r.body;
}

std::expected<std::string, std::string> normalize_path(std::string_view path) {
  const std::unexpected<std::string> invalid(std::string("invalid_loopback_path"));
  std::string trimmed = utils::text::trim(path);
  if (trimmed.empty() || trimmed.front() != '/') return invalid;
  for (std::size_t i = 0; i < trimmed.size();) {
    if (is_control_or_space(next_code_point(trimmed, i))) return invalid;
  }
  // Walks the parts between slashes, with start reaching size() so that a last part is checked
  // too. "/a/../b" is refused and "/a..b" passes; a query is not split off, so a ".." part there
  // is refused as well.
  for (std::size_t start = 0; start <= trimmed.size();) {
    const auto end = std::min(trimmed.find('/', start), trimmed.size());
    if (std::string_view(trimmed).substr(start, end - start) == "..") return invalid;
    start = end + 1;
  }
  return trimmed;
}

std::expected<std::string, std::string> normalize_method(const std::optional<std::string>& method) {
  std::string upper = utils::text::trim(method.value_or("GET"));
  // The unsigned char parameter matters: toupper is undefined for negative char values.
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // Only an absent method defaults to GET; a blank one ends here. A well-formed but unsupported
  // method such as "DELETE" gets the other error below.
  if (upper.empty() || !std::ranges::all_of(upper, [](unsigned char c) { return is_token_char(c); }))
    return std::unexpected("invalid_http_method:" + upper);
  if (upper != "GET" && upper != "POST") return std::unexpected(std::string("loopback_method_not_allowed"));
  return upper;
}

std::chrono::milliseconds clamp_timeout(std::optional<std::uint64_t> timeout_ms) {
  // For example, 0 becomes 1000 ms and 1,000,000 becomes 900,000 ms.
  return std::chrono::milliseconds(std::clamp(timeout_ms.value_or(kDefaultTimeoutMs), kMinTimeoutMs, kMaxTimeoutMs));
}

std::string loopback_connect_error(std::uint16_t port, const utils::http::HttpError& error) {
  // Only a failed connection suggests that nothing is listening; a timeout or other error keeps
  // its own message.
  if (error.kind != utils::http::HttpErrorKind::Connect) return error.message;
  return fmt::format("本机 127.0.0.1:{} 无 kerno-asr 在监听（侧车仅绑定 IPv4 loopback）。{}", port,
                     "请在「环境 → 本机 ASR」点「一键准备本机 ASR」或「重试内置侧车」。");
}

std::expected<LoopbackResponse, std::string> loopback_request_json(const std::string& path,
                                                                   const std::optional<std::string>& method,
                                                                   const std::optional<Json>& body,
                                                                   std::optional<std::uint16_t> port,
                                                                   std::optional<std::uint64_t> timeout_ms) {
  auto clean_path = normalize_path(path);
  if (!clean_path) return std::unexpected(clean_path.error());
  auto clean_method = normalize_method(method);
  if (!clean_method) return std::unexpected(clean_method.error());
  // The port can only confirm the fixed one; the URL below is built from kEnginePort whatever the
  // caller passed.
  if (port && *port != probe::kEnginePort) return std::unexpected(std::string("loopback_port_not_allowed"));

  const auto timeout = clamp_timeout(timeout_ms);
  auto client = utils::http::build_http_client(false, {.connect = timeout, .total = timeout});
  if (!client) return std::unexpected(client.error());

  utils::http::HttpRequest request;
  request.method = *clean_method;
  request.url = fmt::format("http://127.0.0.1:{}{}", probe::kEnginePort, *clean_path);
  // A proxy or a redirect could carry the token header and the body away from this machine.
  request.no_proxy = true;
  request.follow_redirects = false;
  // No URL check is needed here, since host and port were fixed above. Without a known token the
  // request goes out without the header.
  if (auto token = local_token::resolve_local_token_for_request())
    request.headers.emplace_back(local_token::kHeader, *token);
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  auto response = (*client)->send(request);
  if (!response) return std::unexpected(loopback_connect_error(probe::kEnginePort, response.error()));

  auto parsed = utils::json_input::parse(response->body);
  // Too deep nesting is an error, while other unparsable text is returned as a JSON string after
  // UTF-8 repair.
  if (!parsed && parsed.error().too_deep()) return std::unexpected(parsed.error().message);
  return LoopbackResponse{static_cast<std::uint16_t>(response->status),
                          parsed ? std::move(*parsed) : Json(utils::text::to_valid_utf8(response->body))};
}

std::expected<LoopbackResponse, std::string> asr_loopback_request(const std::string& path,
                                                                  const std::optional<std::string>& method,
                                                                  const std::optional<Json>& body,
                                                                  std::optional<std::uint16_t> port,
                                                                  std::optional<std::uint64_t> timeout_ms,
                                                                  base::AppHandle& app) {
  // Capturing by reference relies on run_blocking handing back the lambda's result, so the
  // parameters are still alive while it runs.
  return app.run_blocking([&] { return loopback_request_json(path, method, body, port, timeout_ms); });
}

}  // namespace kerno::engine::loopback
