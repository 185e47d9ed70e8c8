#pragma once
// The hub model the local engine loads: "prefs/funasr_hub_model_id.txt".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::engine::model {

inline constexpr const char* kHubModelPrefFile = "funasr_hub_model_id.txt";
inline constexpr const char* kLegacySenseVoiceId = "iic/SenseVoiceSmall";
inline constexpr const char* kParaformerHubId =
    "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";

// Trimmed; the legacy SenseVoice id becomes the paraformer id.
std::string normalize_hub_model_id(std::string_view id);

// The stored id, normalised (a legacy id is rewritten in the file); none when unset.
std::optional<std::string> read_hub_model_pref_for_app_root(const std::filesystem::path& app_data_root);
std::expected<void, std::string> write_hub_model_pref(const DbState& state, std::string_view hub_model_id);

// Command "get_local_asr_hub_model_pref".
std::optional<std::string> get_local_asr_hub_model_pref(const DbState& state);
// Command "set_local_asr_hub_model_pref".
std::expected<void, std::string> set_local_asr_hub_model_pref(const std::string& hub_model_id,
                                                              std::optional<bool> restart_sidecar,
                                                              base::AppHandle& app, const DbState& state);

}  // namespace kerno::engine::model
