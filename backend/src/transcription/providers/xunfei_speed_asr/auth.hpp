#pragma once
// Signing of requests to the iFlytek speed-transcription service: the body's SHA-256 goes
// into a "digest" header, and host, date, request line and digest are signed with
// HMAC-SHA256 under the API secret. Sending is the signed POST's business, not this file's.
#include <chrono>
#include <string>
#include <string_view>

#include "utils/http.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::auth {

// The transcription API (task creation and queries) and the file store.
inline constexpr const char* kOstApiHost = "ost-api.xfyun.cn";
inline constexpr const char* kOstApiOrigin = "https://ost-api.xfyun.cn";
inline constexpr const char* kUploadHost = "upload-ost-api.xfyun.cn";

// "SHA-256=" and the Base64 of the body's SHA-256.
std::string digest_header(std::string_view body);

// "Tue, 01 Dec 2026 08:05:09 GMT": English names, whatever the locale.
std::string rfc1123_gmt(std::chrono::system_clock::time_point at);
std::string rfc1123_gmt_now();

// "host: {}\ndate: {}\nPOST {path} HTTP/1.1\ndigest: {}", without a final line feed.
std::string signing_string(std::string_view host, std::string_view path, std::string_view date,
                           std::string_view digest);

// api_key="…", algorithm="hmac-sha256", headers="host date request-line digest", signature="…"
std::string authorization_header(std::string_view host, std::string_view path, std::string_view body,
                                 std::string_view api_key, std::string_view api_secret, std::string_view date);

// host, date, digest, authorization and content-type, in that order, signed at one date.
utils::http::Headers signed_headers_at(std::string_view host, std::string_view path, std::string_view body,
                                       std::string_view content_type, std::string_view api_key,
                                       std::string_view api_secret, std::string_view date);
utils::http::Headers signed_json_headers(std::string_view host, std::string_view path, std::string_view body,
                                         std::string_view api_key, std::string_view api_secret);
utils::http::Headers signed_multipart_headers(std::string_view host, std::string_view path, std::string_view body,
                                              std::string_view content_type, std::string_view api_key,
                                              std::string_view api_secret);

}  // namespace kerno::transcription::providers::xunfei_speed_asr::auth
