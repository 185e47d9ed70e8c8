#pragma once

#include <string>
#include <string_view>

// Masks secrets (bearer tokens, API keys, secret JSON fields, key-shaped runs)
// in text that is about to be logged or leave the process. Pure and thread-safe.
namespace kerno::utils::log_redact {

// Returns `text` with secrets replaced by "[REDACTED]" markers. Never fails;
// invalid UTF-8 bytes are copied through unchanged.
std::string redact_secrets_for_log(std::string_view text);

// First 500 characters (Unicode scalar values) of an HTTP body, redacted. A
// multi-byte character is never split; each invalid UTF-8 byte counts as one
// character. No marker is added when the body was cut.
std::string redact_http_body_snippet(std::string_view body);

}  // namespace utils::log_redact
