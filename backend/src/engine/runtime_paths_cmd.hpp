#pragma once
// The paths the local engine is started with, for comparison with what it reports.
#include <string>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::engine::runtime_paths_cmd {

struct AsrRuntimePaths {
  std::string app_data_root;
  std::string models_root;
  std::string modelscope_cache;
  std::string huggingface_cache;
};
void to_json(Json& j, const AsrRuntimePaths& paths);

// Command "get_asr_runtime_paths": joins the paths; touches nothing on disk.
AsrRuntimePaths get_asr_runtime_paths(const DbState& state);

}  // namespace kerno::engine::runtime_paths_cmd
