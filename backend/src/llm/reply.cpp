/*
 * Digs the answer text and the finish reason out of a parsed chat-completions reply without
 * assuming its shape. Both readers start from first_choice, so later choices are ignored. The text
 * reader reports a gap as a labelled message, the finish reason simply as no value.
 */
#include "llm/reply.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utils/text.hpp"

namespace kerno::llm::reply {

namespace {

// The pointer leads into `reply` and is valid only as long as that object is.
const Json* first_choice(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return nullptr;
  return &(*choices)[0];
}

// One element that fails this test, such as a plain string, makes the whole list come back as JSON
// text.
bool is_content_part(const Json& item) { return item.is_object() && (item.contains("type") || item.contains("text")); }

std::string compact_sorted(const Json& value) { return SortedJson(value).dump(); }

}  // namespace

std::expected<std::string, std::string> extract_chat_completion_text_labeled(const Json& reply, std::string_view label) {
  const Json* choice = first_choice(reply);
  if (choice == nullptr) return std::unexpected(fmt::format("{}返回缺少 choices。", label));
  const Json* content = nullptr;
  if (choice->is_object()) {
    auto message = choice->find("message");
    if (message != choice->end() && message->is_object()) {
      auto found = message->find("content");
      if (found != message->end()) content = &*found;
    }
  }
  if (content == nullptr) return std::unexpected(fmt::format("{}返回缺少 message.content。", label));
  const auto empty = [&] { return std::unexpected(fmt::format("{}返回内容为空。", label)); };
  if (content->is_string()) {
    std::string text = utils::text::trim(content->get<std::string>());
    if (text.empty()) return empty();
    return text;
  }
  if (content->is_array()) {
    // An empty list passes all_of as well, joins to nothing and is reported as empty content.
    if (!std::ranges::all_of(*content, is_content_part)) return compact_sorted(*content);
    std::string joined;
    // Texts are joined without a separator, so "a" and "b" give "ab"; a part without a string text
    // adds nothing.
    for (const auto& part : *content) {
      auto text = part.find("text");
      if (text != part.end() && text->is_string()) joined += text->get<std::string>();
    }
    joined = utils::text::trim(joined);
    if (joined.empty()) return empty();
    return joined;
  }
  if (content->is_object()) return compact_sorted(*content);
  // Null, a number or a boolean ends here: the field exists, so it counts as empty and not as
  // missing.
  return empty();
}

std::optional<std::string> chat_completion_finish_reason(const Json& reply) {
  const Json* choice = first_choice(reply);
  if (choice == nullptr || !choice->is_object()) return std::nullopt;
  return string_field(*choice, "finish_reason");
}

}  // namespace kerno::llm::reply
