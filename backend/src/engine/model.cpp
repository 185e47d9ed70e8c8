/*
 * Stores which hub model the engine should load and replaces one outdated id wherever it turns up.
 * Reads and writes share the same normaliser, so the old id is not handed out even when the file
 * still holds it. The setter saves first and then passes on the restart wish.
 */
#include "engine/model.hpp"

#include "engine/bundled/launch.hpp"
#include "storage/pref_file.hpp"
#include "utils/text.hpp"

namespace kerno::engine::model {

namespace pref_file = storage::pref_file;

namespace {
constexpr const char* kEmptyId = "hub_model_id 不能为空";
constexpr const char* kWriteFailure = "无法写入模型偏好：";
}  // namespace

std::string normalize_hub_model_id(std::string_view id) {
  std::string trimmed = utils::text::trim(id);
  return trimmed == kLegacySenseVoiceId ? std::string(kParaformerHubId) : trimmed;
}

std::optional<std::string> read_hub_model_pref_for_app_root(const std::filesystem::path& app_data_root) {
  auto raw = pref_file::read_pref(app_data_root, kHubModelPrefFile);
  if (!raw) return std::nullopt;
  const std::string trimmed = utils::text::trim(*raw);
  // A blank file counts as unset, matching the writer, which refuses a blank id.
  if (trimmed.empty()) return std::nullopt;
  std::string normalized = normalize_hub_model_id(trimmed);
  // The rewrite is best effort: if it fails, the caller still gets the new id and the next read
  // tries again.
  if (normalized != trimmed) (void)pref_file::write_pref(app_data_root, kHubModelPrefFile, normalized, kWriteFailure);
  return normalized;
}

std::expected<void, std::string> write_hub_model_pref(const DbState& state, std::string_view hub_model_id) {
  const std::string normalized = normalize_hub_model_id(hub_model_id);
  // Refusing before the write leaves the previously stored id in place.
  if (normalized.empty()) return std::unexpected(std::string(kEmptyId));
  return pref_file::write_pref(state.app_data_root, kHubModelPrefFile, normalized, kWriteFailure);
}

std::optional<std::string> get_local_asr_hub_model_pref(const DbState& state) {
  return read_hub_model_pref_for_app_root(state.app_data_root);
}

std::expected<void, std::string> set_local_asr_hub_model_pref(const std::string& hub_model_id,
                                                              std::optional<bool> restart_sidecar,
                                                              base::AppHandle& app, const DbState& state) {
  // Without a saved id there is no restart, and the write error is what the caller sees.
  if (auto written = write_hub_model_pref(state, hub_model_id); !written) return written;
  return bundled::launch::restart_engine_if_asked(app, restart_sidecar.value_or(false));
}

}  // namespace kerno::engine::model
