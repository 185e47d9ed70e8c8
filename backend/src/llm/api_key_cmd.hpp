#pragma once
// Commands "llm_save_api_key", "llm_has_stored_api_key", "llm_delete_api_key" and
// "llm_migrate_legacy_api_key": the LLM connection's key in the file store, by key id. The
// front end keeps only the id.
#include <expected>
#include <optional>
#include <string>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::llm::api_key_cmd {

// Each field also under its snake_case name.
struct LlmSaveApiKeyRequest {
  std::optional<std::string> api_key_id;
  std::string api_key;
  // The connection's base URL: the key is then sent only to its host.
  std::optional<std::string> base_url;
  static std::expected<LlmSaveApiKeyRequest, std::string> from_json(const Json& j);
};

struct LlmKeyIdRequest {
  std::optional<std::string> api_key_id;
  static std::expected<LlmKeyIdRequest, std::string> from_json(const Json& j);
};
using LlmHasStoredApiKeyRequest = LlmKeyIdRequest;
using LlmDeleteApiKeyRequest = LlmKeyIdRequest;

struct LlmMigrateLegacyApiKeyRequest {
  std::string legacy_api_key_id;
  static std::expected<LlmMigrateLegacyApiKeyRequest, std::string> from_json(const Json& j);
};

// Answers the id the key was stored under.
std::expected<std::string, std::string> llm_save_api_key(const DbState& state, const LlmSaveApiKeyRequest& req);
bool llm_has_stored_api_key(const DbState& state, const LlmHasStoredApiKeyRequest& req);
// The id is not checked for validity (a legacy id may look like a key), only for being one
// plain file name.
std::expected<void, std::string> llm_delete_api_key(const DbState& state, const LlmDeleteApiKeyRequest& req);
// Moves a key stored under a legacy (invalid) id to "default"; true when one was moved.
std::expected<bool, std::string> llm_migrate_legacy_api_key(const DbState& state,
                                                            const LlmMigrateLegacyApiKeyRequest& req);

}  // namespace kerno::llm::api_key_cmd
