#pragma once
// Which key ids may name a secret file: the rule shared by the online and the LLM key stores.
#include <string_view>

namespace kerno::postprocess_cmd::postprocess_config {

// Trimmed: 1 to 48 ASCII letters, digits, "-" or "_", not starting like an API key
// ("sk-") or an authorization header ("Bearer ").
bool is_valid_secret_account_id(std::string_view id);

}  // namespace kerno::postprocess_cmd::postprocess_config
