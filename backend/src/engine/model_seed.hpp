#pragma once
// Copying the shipped model pack into the model cache: into a private staging folder
// first, checked, merged into the live cache, checked again, then marked as done.
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "engine/model_seed/result.hpp"
#include "storage/db_state.hpp"

namespace kerno::engine::model_seed {

inline constexpr const char* kStagingDirName = ".kerno-bundled-seed-staging";

// Held by a seed for its whole run; never waited for.
std::mutex& seed_lock();

// The application data root joined with "models".
std::filesystem::path models_root_for(const std::filesystem::path& app_data_root);

// One seed on the calling thread; events go to `app` when given.
std::expected<BundledAsrModelsSeedResult, std::string> seed_bundled_asr_models_at(
    const std::filesystem::path& models_root, const std::filesystem::path& pack_root, base::AppHandle* app);

// The command body for a given pack root (none: no pack shipped).
std::expected<BundledAsrModelsSeedResult, std::string> seed_from_pack(
    base::AppHandle& app, const DbState& state, const std::optional<std::filesystem::path>& pack_root);

// Command "seed_bundled_asr_models_if_needed".
std::expected<BundledAsrModelsSeedResult, std::string> seed_bundled_asr_models_if_needed(base::AppHandle& app,
                                                                                        const DbState& state);

}  // namespace kerno::engine::model_seed
