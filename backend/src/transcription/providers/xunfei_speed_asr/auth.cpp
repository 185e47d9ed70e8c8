/*
 * Builds the headers that prove a POST comes from the holder of the API secret. The body is hashed
 * into a digest, the digest is signed together with host, date and path, and the signature is
 * placed in the authorization header. The JSON and multipart variants differ only in content type
 * and both take the current time, while the function they share accepts a date and so gives
 * repeatable output.
 */
#include "transcription/providers/xunfei_speed_asr/auth.hpp"

#include <ctime>

#include <fmt/format.h>

#include "utils/crypto.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::auth {

namespace crypto = utils::crypto;

std::string digest_header(std::string_view body) {
  return "SHA-256=" + crypto::base64_encode(crypto::sha256(body));
}

std::string rfc1123_gmt(std::chrono::system_clock::time_point at) {
  // Indexed by tm_wday, where 0 is Sunday, and tm_mon, where 0 is January, so the order of both
  // tables matters.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_year counts from 1900, so 126 prints as 2026. The fixed name tables are used because
  // strftime would follow the locale.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string rfc1123_gmt_now() { return rfc1123_gmt(std::chrono::system_clock::now()); }

std::string signing_string(std::string_view host, std::string_view path, std::string_view date,
                           std::string_view digest) {
  // The order of these lines must match the headers list in authorization_header. The method is
  // fixed, so a signature made here fits POST requests only.
  return fmt::format("host: {}\ndate: {}\nPOST {} HTTP/1.1\ndigest: {}", host, date, path, digest);
}

std::string authorization_header(std::string_view host, std::string_view path, std::string_view body,
                                 std::string_view api_key, std::string_view api_secret, std::string_view date) {
  // The digest is computed again from the body and equals the header's digest only while both
  // calls get the same bytes.
  const std::string signature =
      crypto::base64_encode(crypto::hmac_sha256(api_secret, signing_string(host, path, date, digest_header(body))));
  return fmt::format(R"(api_key="{}", algorithm="hmac-sha256", headers="host date request-line digest", signature="{}")",
                     api_key, signature);
}

utils::http::Headers signed_headers_at(std::string_view host, std::string_view path, std::string_view body,
                                       std::string_view content_type, std::string_view api_key,
                                       std::string_view api_secret, std::string_view date) {
  // One date string serves both the header and the signature; reading the clock twice could make
  // them differ. The body must then be sent byte for byte as it was signed.
  return {{"host", std::string(host)},
          {"date", std::string(date)},
          {"digest", digest_header(body)},
          {"authorization", authorization_header(host, path, body, api_key, api_secret, date)},
          {"content-type", std::string(content_type)}};
}

utils::http::Headers signed_json_headers(std::string_view host, std::string_view path, std::string_view body,
                                         std::string_view api_key, std::string_view api_secret) {
  return signed_headers_at(host, path, body, "application/json", api_key, api_secret, rfc1123_gmt_now());
}

// The content type is not part of the signed text, but it must name the same boundary that
// separates the parts in the body.
utils::http::Headers signed_multipart_headers(std::string_view host, std::string_view path, std::string_view body,
                                              std::string_view content_type, std::string_view api_key,
                                              std::string_view api_secret) {
  return signed_headers_at(host, path, body, content_type, api_key, api_secret, rfc1123_gmt_now());
}

}  // namespace kerno::transcription::providers::xunfei_speed_asr::auth
