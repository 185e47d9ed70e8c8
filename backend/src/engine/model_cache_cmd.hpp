#pragma once
// The model cache under the application data root: where it is, how large it is, and
// emptying it (the optional verification manifest inside it is kept).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::engine::model_cache_cmd {

struct AsrModelCacheInfo {
  std::string models_root;
  std::string modelscope_cache;
  std::string huggingface_cache;
  bool exists = false;
  std::uint64_t total_bytes = 0;
  std::optional<std::string> manifest_path;
  bool manifest_exists = false;
};
void to_json(Json& j, const AsrModelCacheInfo& info);

// The trimmed "KERNO_MODEL_VERIFY_MANIFEST", none when unset or blank.
std::optional<std::string> manifest_raw_from_env();
// The verification manifest's path: absolute as given, else under the models root.
std::optional<std::filesystem::path> verify_manifest_path(const std::filesystem::path& models_root);

// Regular files below `path`, links not followed (a link counts 0).
std::expected<std::uint64_t, std::error_code> dir_size_bytes(const std::filesystem::path& path);

std::expected<AsrModelCacheInfo, std::string> inspect_asr_model_cache(const std::filesystem::path& app_data_root);

// Deletes everything in `dir` except `kept` (a canonical path) and the folders that lead to it.
std::expected<void, std::string> clear_cache_contents(const std::filesystem::path& dir,
                                                      const std::optional<std::filesystem::path>& kept);

// Command "asr_model_cache_info".
std::expected<AsrModelCacheInfo, std::string> asr_model_cache_info(const DbState& state);
// Command "clear_asr_model_cache": refused while a seed runs.
std::expected<AsrModelCacheInfo, std::string> clear_asr_model_cache(const DbState& state);

}  // namespace kerno::engine::model_cache_cmd
