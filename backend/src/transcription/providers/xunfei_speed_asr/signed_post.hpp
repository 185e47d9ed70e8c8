#pragma once
// The transport every signed iFlytek POST shares: sign the exact body, send it through the
// proxied online client (once more, freshly signed, through the direct one when it never
// left this machine), read the answer and parse it, or carry a non-JSON answer as
// {"code": -1, "message": text}. What counts as accepted is the caller's rule (upload, task).
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transcription/providers/native.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::signed_post {

struct XunfeiCredentials {
  std::string app_id;
  std::string api_key;
  std::string api_secret;
};

// What a signed request needs besides its content.
struct SignedSession {
  SttClients clients;
  XunfeiCredentials credentials;
  std::function<bool()> should_abort{};  // stops a transfer early (the run's cancel)
};

// The sender's wording of a transport failure and of an unreadable answer.
struct SenderTexts {
  const char* transport;  // "…: {}" with the error text
  const char* read;       // "…: {}" with the error text
};

struct SignedAnswer {
  long status = 0;
  std::string text;  // the answer body as text
  Json json;         // parsed, or {"code": -1, "message": text}
};

std::expected<SignedAnswer, std::string> post_signed(const SignedSession& session, std::string_view host,
                                                     std::string_view path, const std::string& body,
                                                     std::string_view content_type, const SenderTexts& texts);

// Compact, keys in byte order at every level; "序列化 JSON: {}" when it cannot be written.
std::expected<std::string, std::string> compact_json(const SortedJson& value);

// {"code": -1, "message": text}.
Json json_wrap_raw(std::string text);

// A signed 64-bit decimal integer with an optional leading sign, digits only.
std::optional<std::int64_t> parse_i64_strict(std::string_view text);

// An integer member (in range) or a string that parses strictly; none otherwise.
std::optional<std::int64_t> i64_member(const Json& answer, const char* key);

// "message" when it is a string; when it is absent, "desc" when that is a string;
// otherwise `fallback`.
std::string message_or_desc(const Json& answer, std::string_view fallback);

// "401 Unauthorized" and the answer text, the tail of every "… HTTP {}: {}" message.
std::string status_and_text(long status, std::string_view text);

}  // namespace kerno::transcription::providers::xunfei_speed_asr::signed_post
