/*
 * Decodes the requests that save, look up and delete a stored speech-to-text key, and carries them
 * out on the secret store under the app data root. Decoding first finds pointers to the raw
 * fields, from an array by position or an object by name, and then converts them in one shared
 * path. The three commands pass the key id through the same normalisation, so a key saved under a
 * blank id is found and deleted under a blank id too.
 */
#include "transcription/online_api_key_cmd.hpp"

#include <fmt/format.h>

#include "transcription/online_secret_store.hpp"
#include "utils/arg_decode.hpp"
#include "utils/secret_file_store.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::online_api_key_cmd {

namespace store = transcription::online_secret_store;

namespace {

// The field under its camelCase or snake_case name; absent when under neither.
std::expected<const Json*, std::string> aliased_field(const Json& j, const char* camel, const char* snake) {
  // Both spellings at once are an error even when their values agree. The pointer returned points
  // into j, which must outlive it.
  auto a = j.find(camel);
  auto b = j.find(snake);
  if (a != j.end() && b != j.end()) return std::unexpected(fmt::format("duplicate field `{}`", camel));
  if (a != j.end()) return &*a;
  if (b != j.end()) return &*b;
  return nullptr;
}

// An optional text field; null counts as absent.
std::expected<std::optional<std::string>, std::string> optional_text(const Json* field) {
  if (field == nullptr) return std::optional<std::string>();
  return utils::arg_decode::decode_value<std::optional<std::string>>(*field);
}

std::string wrong_length(std::size_t got, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", got, expected);
}

}  // namespace

std::expected<SttSaveApiKeyRequest, std::string> SttSaveApiKeyRequest::from_json(const Json& j) {
  const Json* id_field = nullptr;
  const Json* key_field = nullptr;
  const Json* endpoint_field = nullptr;
  // Array form: [id, key] or [id, key, endpoint]. The id's place has to be there but may hold
  // null.
  if (j.is_array()) {
    if (j.size() != 2 && j.size() != 3)
      return std::unexpected(wrong_length(j.size(), "struct SttSaveApiKeyRequest with 2 or 3 elements"));
    id_field = &j[0];
    key_field = &j[1];
    if (j.size() == 3) endpoint_field = &j[2];
  } else if (j.is_object()) {
    auto id = aliased_field(j, "apiKeyId", "api_key_id");
    if (!id) return std::unexpected(id.error());
    auto key = aliased_field(j, "apiKey", "api_key");
    if (!key) return std::unexpected(key.error());
    id_field = *id;
    key_field = *key;
    if (auto endpoint = j.find("endpoint"); endpoint != j.end()) endpoint_field = &*endpoint;
  } else {
    return std::unexpected(utils::arg_decode::invalid_type(j, "struct SttSaveApiKeyRequest"));
  }
  // Conversion runs id, key, endpoint, so with several bad fields the first of these decides the
  // message.
  auto id = optional_text(id_field);
  if (!id) return std::unexpected(id.error());
  // Only the object form can arrive here without a key; the array form has already filled the
  // pointer.
  if (key_field == nullptr) return std::unexpected(std::string("missing field `apiKey`"));
  auto key = utils::arg_decode::decode_value<std::string>(*key_field);
  if (!key) return std::unexpected(key.error());
  auto endpoint = optional_text(endpoint_field);
  if (!endpoint) return std::unexpected(endpoint.error());
  return SttSaveApiKeyRequest{std::move(*id), std::move(*key), std::move(*endpoint)};
}

std::expected<SttKeyIdRequest, std::string> SttKeyIdRequest::from_json(const Json& j) {
  const Json* id_field = nullptr;
  if (j.is_array()) {
    if (j.size() != 1) return std::unexpected(wrong_length(j.size(), "struct with 1 element"));
    id_field = &j[0];
  } else if (j.is_object()) {
    // A missing id is no error here: the pointer stays null and the command falls back to the
    // default id.
    auto id = aliased_field(j, "apiKeyId", "api_key_id");
    if (!id) return std::unexpected(id.error());
    id_field = *id;
  } else {
    return std::unexpected(utils::arg_decode::invalid_type(j, "struct with the field apiKeyId"));
  }
  auto id = optional_text(id_field);
  if (!id) return std::unexpected(id.error());
  return SttKeyIdRequest{std::move(*id)};
}

std::string effective_key_id(const std::optional<std::string>& api_key_id) {
  return utils::secret_file_store::valid_key_id_or_default(api_key_id);
}

std::expected<Json, std::string> stt_save_api_key(const DbState& state, const SttSaveApiKeyRequest& req) {
  const std::string key = utils::text::trim(req.api_key);
  if (key.empty()) return std::unexpected(std::string("API Key 为空，无法保存。"));
  const std::string id = effective_key_id(req.api_key_id);
  std::optional<std::string> host;
  // A blank endpoint counts as none. An invalid one is refused before the first write, so a key
  // already stored under this id stays as it was.
  if (req.endpoint && !utils::text::trim(*req.endpoint).empty()) {
    host = store::key_host_of(*req.endpoint);
    if (!host) return std::unexpected(std::string("在线 STT 端点无效，无法保存密钥。"));
  }
  if (auto written = store::write_stt_secret(state.app_data_root, id, key); !written)
    return std::unexpected(written.error());
  // Runs on each save, with an empty host when no endpoint was given, so the store is told the
  // binding of the new key every time.
  if (auto bound = store::write_stt_secret_host(state.app_data_root, id, host); !bound)
    return std::unexpected(bound.error());
  // The id really used, which differs from the caller's when that was blank or invalid: it is
  // "default" then.
  return Json(id);
}

std::expected<Json, std::string> stt_has_stored_api_key(const DbState& state, const SttHasStoredApiKeyRequest& req) {
  return Json(store::stt_secret_exists(state.app_data_root, effective_key_id(req.api_key_id)));
}

std::expected<Json, std::string> stt_delete_api_key(const DbState& state, const SttDeleteApiKeyRequest& req) {
  if (auto removed = store::delete_stt_secret(state.app_data_root, effective_key_id(req.api_key_id)); !removed)
    return std::unexpected(removed.error());
  return Json(nullptr);
}

}  // namespace kerno::transcription::online_api_key_cmd
