/*
 * Checks whether a key id may name a secret file.
 */
#include "postprocess_cmd/postprocess_config.hpp"

#include <algorithm>
#include <string>

#include "utils/text.hpp"

namespace kerno::postprocess_cmd::postprocess_config {

bool is_valid_secret_account_id(std::string_view id) {
  const std::string trimmed = utils::text::trim(id);
  // The length is measured after trimming, so surrounding white space does not count towards the
  // 48.
  if (trimmed.empty() || trimmed.size() > 48) return false;
  // "sk-" consists of allowed characters, so only this test refuses it.
  if (trimmed.starts_with("sk-") || trimmed.starts_with("Bearer ")) return false;
  return std::ranges::all_of(trimmed, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace kerno::postprocess_cmd::postprocess_config
