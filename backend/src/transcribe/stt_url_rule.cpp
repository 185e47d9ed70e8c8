/*
 * Decides by scheme first and looks at the host only for plain HTTP.
 */
#include "transcribe/stt_url_rule.hpp"

#include "utils/text.hpp"
#include "utils/url_parts.hpp"

namespace kerno::transcribe::stt_url_rule {

bool is_allowed_stt_transcribe_url(std::string_view url) {
  auto parts = utils::url_parts::parse_url(utils::text::trim(url));
  if (!parts) return false;
  if (parts->scheme == "https") return true;
  if (parts->scheme != "http") return false;
  const std::string host = utils::text::ascii_lower(parts->host);
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace kerno::transcribe::stt_url_rule
