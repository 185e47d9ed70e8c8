#pragma once
// The model settings an engine process starts with: the model cache and the chosen hub
// model and recognition language.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::engine::model_env {

// Sets KERNO_MODELS_ROOT, MODELSCOPE_CACHE, HF_HOME, KERNO_FUNASR_LANGUAGE and, for a
// non-blank hub model, KERNO_FUNASR_MODEL in `env` (creating the cache folders).
void apply_asr_model_env(std::map<std::string, std::string>& env, const std::filesystem::path& models_root,
                         const std::optional<std::string>& hub_model, std::string_view language);

// The same from the stored preferences under `app_data_root`.
void apply_asr_model_env_for_app_root(std::map<std::string, std::string>& env,
                                      const std::filesystem::path& app_data_root);

}  // namespace kerno::engine::model_env
