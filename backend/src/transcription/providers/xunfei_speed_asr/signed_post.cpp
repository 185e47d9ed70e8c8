/*
 * Signs and sends a POST and reduces the answer to a status, a text and a JSON value that callers
 * can inspect in one way. post_signed hands a request builder to the shared cloud sender, then
 * cleans and parses the body; it does not judge the HTTP status or the code in the answer. The
 * remaining functions are stateless readers for such answers, lenient about a code sent as a
 * number or a string but strict about its digits and range.
 */
#include "transcription/providers/xunfei_speed_asr/signed_post.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "utils/http.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::signed_post {

namespace http = utils::http;

std::expected<SignedAnswer, std::string> post_signed(const SignedSession& session, std::string_view host,
                                                     std::string_view path, const std::string& body,
                                                     std::string_view content_type, const SenderTexts& texts) {
  const std::string url = fmt::format("https://{}{}", host, path);
  const auto& creds = session.credentials;
  // Each attempt signs anew: a fresh date and signature.
  auto build = [&]() -> std::expected<http::HttpRequest, std::string> {
    // The builder holds its inputs by reference, so it may run only while post_signed is still
    // active. URL and body are the same for each attempt; only the date and the signature made
    // from it change.
    http::HttpRequest request{.method = "POST", .url = url, .body = body, .should_abort = session.should_abort};
    request.headers =
        auth::signed_headers_at(host, path, body, content_type, creds.api_key, creds.api_secret, auth::rfc1123_gmt_now());
    // Credentials flow into these values, and a stray line break in one could produce a malformed
    // header. The error names the header and leaves its value out.
    for (const auto& [name, value] : request.headers)
      if (!http::is_valid_header_name(name) || !http::is_valid_header_value(value))
        return std::unexpected(fmt::format("invalid HTTP header `{}`", name));
    return request;
  };
  auto sent = send_stt_cloud_post(session.clients, build);
  if (!sent) {
    // `kind` counts only once a request was built; a builder error, such as an invalid header,
    // takes the transport wording.
    const bool unreadable = !sent.error().build_failed && sent.error().kind == http::HttpErrorKind::Body;
    // The template is chosen at run time, so the compiler cannot check it: a SenderTexts entry
    // with more than one placeholder would throw here.
    return std::unexpected(
        fmt::format(fmt::runtime(unreadable ? texts.read : texts.transport), sent.error().message));
  }
  // Cleaning comes before parsing because the JSON parser rejects invalid UTF-8; one bad byte
  // would otherwise discard a readable answer.
  SignedAnswer answer{.status = sent->status, .text = utils::text::to_valid_utf8(sent->body), .json = {}};
  answer.json = Json::parse(answer.text, nullptr, false);
  // The -1 keeps a non-JSON answer from passing as code 0, and message_or_desc can still show its
  // text.
  if (answer.json.is_discarded()) answer.json = json_wrap_raw(answer.text);
  return answer;
}

std::expected<std::string, std::string> compact_json(const SortedJson& value) {
  try {
    // Throws when a string in the value is not valid UTF-8; the catch turns that into an ordinary
    // error.
    return value.dump();
  } catch (const SortedJson::exception& e) {
    return std::unexpected(fmt::format("序列化 JSON: {}", e.what()));
  }
}

Json json_wrap_raw(std::string text) { return Json{{"code", -1}, {"message", std::move(text)}}; }

std::optional<std::int64_t> parse_i64_strict(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Runs after one sign is removed, so "", "-", "--5", " 5" and "5.0" are refused while "+5" gives
  // 5.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Parsed as a magnitude so that the most negative value fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // The magnitude 9223372036854775808 has no positive signed counterpart to negate, so the
    // minimum is returned directly; "-9223372036854775809" was refused above.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> i64_member(const Json& answer, const char* key) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find(key);
  if (it == answer.end()) return std::nullopt;
  // Must be tested before is_number_integer, which is also true for unsigned numbers; a value
  // above the signed maximum would wrap to a negative one there. Floating-point numbers match no
  // branch, so 0.0 is not code 0.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) return parse_i64_strict(it->get_ref<const std::string&>());
  return std::nullopt;
}

std::string message_or_desc(const Json& answer, std::string_view fallback) {
  if (answer.is_object()) {
    if (auto it = answer.find("message"); it != answer.end())
      return it->is_string() ? it->get<std::string>() : std::string(fallback);
    if (auto desc = string_field(answer, "desc")) return *desc;
  }
  return std::string(fallback);
}

std::string status_and_text(long status, std::string_view text) {
  return fmt::format("{}: {}", utils::http::status_with_reason(status), text);
}

}  // namespace kerno::transcription::providers::xunfei_speed_asr::signed_post
