#pragma once
// Which endpoint URLs an online speech-to-text request may go to: HTTPS anywhere, plain
// HTTP only on this machine.
#include <string_view>

namespace kerno::transcribe::stt_url_rule {

// After trimming: scheme https, or http with the host localhost, 127.0.0.1 or [::1]
// (any letter case); false for anything else and for a text that does not parse.
bool is_allowed_stt_transcribe_url(std::string_view url);

}  // namespace kerno::transcribe::stt_url_rule
