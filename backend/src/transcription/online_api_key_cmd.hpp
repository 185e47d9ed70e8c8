#pragma once
// Commands "stt_save_api_key", "stt_has_stored_api_key" and "stt_delete_api_key": the online
// settings' secrets, by key id, in the secret store. No command hands a stored secret back to
// the page; the probes and the runs read it here, for the host it was saved for.
#include <expected>
#include <optional>
#include <string>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::online_api_key_cmd {

// Each field also under its snake_case name; also accepted as an array of the fields.
struct SttSaveApiKeyRequest {
  std::optional<std::string> api_key_id;
  std::string api_key;
  // The URL the key is for: it is then sent only to that URL's host. Without one the key goes
  // only to a built-in provider's host, bound to the first one it is used for.
  std::optional<std::string> endpoint{};
  static std::expected<SttSaveApiKeyRequest, std::string> from_json(const Json& j);
};

struct SttKeyIdRequest {
  std::optional<std::string> api_key_id;
  static std::expected<SttKeyIdRequest, std::string> from_json(const Json& j);
};
using SttHasStoredApiKeyRequest = SttKeyIdRequest;
using SttDeleteApiKeyRequest = SttKeyIdRequest;

// "default" for an absent, blank or invalid id; otherwise the trimmed id.
std::string effective_key_id(const std::optional<std::string>& api_key_id);

std::expected<Json, std::string> stt_save_api_key(const DbState& state, const SttSaveApiKeyRequest& req);
std::expected<Json, std::string> stt_has_stored_api_key(const DbState& state, const SttHasStoredApiKeyRequest& req);
std::expected<Json, std::string> stt_delete_api_key(const DbState& state, const SttDeleteApiKeyRequest& req);

}  // namespace kerno::transcription::online_api_key_cmd
