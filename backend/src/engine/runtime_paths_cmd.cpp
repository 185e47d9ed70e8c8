/*
 * Derives the model and cache paths from the application data root and serializes them as text.
 */
#include "engine/runtime_paths_cmd.hpp"

#include "engine/model_seed.hpp"
#include "utils/text.hpp"

namespace kerno::engine::runtime_paths_cmd {

using utils::text::path_text;

// The camelCase keys are what the receiver of the command reads; renaming a field must not change
// them.
void to_json(Json& j, const AsrRuntimePaths& paths) {
  j = Json::object();
  j["appDataRoot"] = paths.app_data_root;
  j["modelsRoot"] = paths.models_root;
  j["modelscopeCache"] = paths.modelscope_cache;
  j["huggingfaceCache"] = paths.huggingface_cache;
}

AsrRuntimePaths get_asr_runtime_paths(const DbState& state) {
  // Both caches hang off this one models root, so they follow it if its location changes.
  const auto models_root = model_seed::models_root_for(state.app_data_root);
  return {.app_data_root = path_text(state.app_data_root),
          .models_root = path_text(models_root),
          .modelscope_cache = path_text(models_root / "modelscope"),
          .huggingface_cache = path_text(models_root / "huggingface")};
}

}  // namespace kerno::engine::runtime_paths_cmd
