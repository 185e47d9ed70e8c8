/*
 * Serves the four key commands by turning each request into calls on the secret store under the
 * app data root. Field tables decode the JSON into request types, then a handler settles the key
 * id and acts on the entry with that id. Saving and migrating write the secret first and its host
 * second, and stop at the first error. No state is held here between calls.
 */
#include "llm/api_key_cmd.hpp"

#include "llm/config.hpp"
#include "llm/secret_store.hpp"
#include "utils/record_decode.hpp"
#include "utils/secret_file_store.hpp"
#include "utils/text.hpp"

namespace kerno::llm::api_key_cmd {

namespace {

namespace rd = utils::record_decode;
namespace store = llm::secret_store;
using utils::text::trim;

constexpr rd::Field<LlmSaveApiKeyRequest> kSaveFields[] = {
    {"apiKeyId", "api_key_id", rd::read_member<&LlmSaveApiKeyRequest::api_key_id>, false},
    {"apiKey", "api_key", rd::read_member<&LlmSaveApiKeyRequest::api_key>, true},
    {"baseUrl", "base_url", rd::read_member<&LlmSaveApiKeyRequest::base_url>, false},
};
constexpr rd::Field<LlmKeyIdRequest> kKeyIdFields[] = {
    {"apiKeyId", "api_key_id", rd::read_member<&LlmKeyIdRequest::api_key_id>, false},
};
constexpr rd::Field<LlmMigrateLegacyApiKeyRequest> kMigrateFields[] = {
    {"legacyApiKeyId", "legacy_api_key_id", rd::read_member<&LlmMigrateLegacyApiKeyRequest::legacy_api_key_id>, true},
};

}  // namespace

std::expected<LlmSaveApiKeyRequest, std::string> LlmSaveApiKeyRequest::from_json(const Json& j) {
  return rd::decode_record(j, kSaveFields, "LlmSaveApiKeyRequest");
}

std::expected<LlmKeyIdRequest, std::string> LlmKeyIdRequest::from_json(const Json& j) {
  return rd::decode_record(j, kKeyIdFields, "LlmKeyIdRequest");
}

std::expected<LlmMigrateLegacyApiKeyRequest, std::string> LlmMigrateLegacyApiKeyRequest::from_json(const Json& j) {
  return rd::decode_record(j, kMigrateFields, "LlmMigrateLegacyApiKeyRequest");
}

// All checks come before the first write, so a blank key or an unusable base URL leaves the stored
// entry as it was.
std::expected<std::string, std::string> llm_save_api_key(const DbState& state, const LlmSaveApiKeyRequest& req) {
  const std::string key = trim(req.api_key);
  if (key.empty()) return std::unexpected(std::string("API Key 为空，无法保存。"));
  const std::string id = utils::secret_file_store::valid_key_id_or_default(req.api_key_id);
  // Stays empty when the base URL is missing or blank; the empty value is still handed to the
  // store below, so each save states the host anew.
  std::optional<std::string> host;
  if (req.base_url && !trim(*req.base_url).empty()) {
    auto origin = store::key_origin_of(*req.base_url);
    if (!origin) return std::unexpected(std::string("API 基址无效，无法保存 API Key。"));
    host = std::move(*origin);
  }
  if (auto written = store::write_llm_secret(state.app_data_root, id, key); !written)
    return std::unexpected(written.error());
  // An error here is returned although the key itself has already been written.
  if (auto bound = store::write_llm_secret_host(state.app_data_root, id, host); !bound)
    return std::unexpected(bound.error());
  return id;
}

bool llm_has_stored_api_key(const DbState& state, const LlmHasStoredApiKeyRequest& req) {
  return store::llm_secret_exists(state.app_data_root,
                                  utils::secret_file_store::valid_key_id_or_default(req.api_key_id));
}

std::expected<void, std::string> llm_delete_api_key(const DbState& state, const LlmDeleteApiKeyRequest& req) {
  // Only blank ids fall back to the default here. Going through valid_key_id_or_default, as saving
  // does, would keep a legacy id from being deleted under its own name.
  std::string id = req.api_key_id ? trim(*req.api_key_id) : std::string();
  if (id.empty()) id = utils::secret_file_store::kDefaultKeyId;
  return store::delete_llm_secret(state.app_data_root, id);
}

// The legacy entry is removed only after both writes have succeeded, so a failed write leaves the
// key under its old id.
std::expected<bool, std::string> llm_migrate_legacy_api_key(const DbState& state,
                                                            const LlmMigrateLegacyApiKeyRequest& req) {
  const std::string legacy = trim(req.legacy_api_key_id);
  // A blank id or one that is already valid needs no move, so the answer is false without reading
  // the store.
  if (legacy.empty() || utils::secret_file_store::is_valid_secret_account_id(legacy)) return false;
  auto key = store::read_llm_secret(state.app_data_root, legacy);
  if (!key) return std::unexpected(key.error());
  // The outer result tells of a failed read, the inner optional of an absent key; absence is no
  // error, just nothing to move.
  if (!*key) return false;
  if (auto written = store::write_llm_secret(state.app_data_root, utils::secret_file_store::kDefaultKeyId, **key); !written)
    return std::unexpected(written.error());
  // The request carries no base URL, so the default entry is written without a host.
  if (auto unbound =
          store::write_llm_secret_host(state.app_data_root, utils::secret_file_store::kDefaultKeyId, std::nullopt);
      !unbound)
    return std::unexpected(unbound.error());
  (void)store::delete_llm_secret(state.app_data_root, legacy);
  return true;
}

}  // namespace kerno::llm::api_key_cmd
