/*
 * Fills the environment map for an engine process so that both hub caches sit under one models
 * root. The app-root variant gathers that root and the stored preferences, then hands them to
 * apply_asr_model_env, which writes the entries.
 */
#include "engine/model_env.hpp"

#include "engine/language.hpp"
#include "engine/model.hpp"
#include "engine/model_seed.hpp"
#include "utils/text.hpp"

namespace kerno::engine::model_env {

namespace fs = std::filesystem;

void apply_asr_model_env(std::map<std::string, std::string>& env, const fs::path& models_root,
                         const std::optional<std::string>& hub_model, std::string_view language) {
  std::error_code ec;
  // Folder creation is best effort: `ec` is not checked, and the variables are set either way.
  fs::create_directories(models_root, ec);
  env["KERNO_MODELS_ROOT"] = models_root.string();
  fs::create_directories(models_root / "modelscope", ec);
  fs::create_directories(models_root / "huggingface", ec);
  env["MODELSCOPE_CACHE"] = (models_root / "modelscope").string();
  env["HF_HOME"] = (models_root / "huggingface").string();
  if (hub_model) {
    // A blank id writes nothing, so a value already in `env` stays.
    if (std::string id = utils::text::trim(*hub_model); !id.empty()) env["KERNO_FUNASR_MODEL"] = id;
  }
  env["KERNO_FUNASR_LANGUAGE"] = language::normalize_funasr_language(language);
}

void apply_asr_model_env_for_app_root(std::map<std::string, std::string>& env, const fs::path& app_data_root) {
  apply_asr_model_env(env, model_seed::models_root_for(app_data_root),
                      model::read_hub_model_pref_for_app_root(app_data_root),
                      language::read_language_pref_for_app_root(app_data_root));
}

}  // namespace kerno::engine::model_env
