#pragma once
// Reading an OpenAI-compatible chat-completions reply: the first choice's answer text and
// its finish reason. Failures are the labelled user messages ("{label}返回…").
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::llm::reply {

// A string content trimmed; a list of content parts as their "text" values joined; any
// other list or an object as compact JSON text with sorted keys.
std::expected<std::string, std::string> extract_chat_completion_text_labeled(const Json& reply, std::string_view label);

// The first choice's "finish_reason" when it is a string.
std::optional<std::string> chat_completion_finish_reason(const Json& reply);

}  // namespace kerno::llm::reply
