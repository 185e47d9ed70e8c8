#pragma once
// Where the shipped engine resources (engine, ffprobe, model pack, texts) are looked up.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"

namespace kerno::bundled_asr_assets {

// Candidate resource roots: the resource folder, its "resources" sub-folder (unless it is
// already named so), then development folders under the source tree; duplicates dropped.
std::vector<std::filesystem::path> candidate_resource_roots_from_parts(
    const std::optional<std::filesystem::path>& resource_dir, const std::filesystem::path& source_dir);

// Records the roots once per process; a second call keeps the first list.
void init_from_app(const app::AppHandle& app);

// The recorded roots, or the development fallbacks when nothing was recorded.
std::vector<std::filesystem::path> resource_roots();

// The shipped engine's build stamp: non-empty trimmed lines joined by single spaces.
std::optional<std::string> read_bundled_sidecar_build_stamp();

// The internal tool under the resource roots, else the bare name for a PATH lookup.
std::filesystem::path resolve_bundled_ffprobe();
std::filesystem::path resolve_bundled_ffmpeg();

// Relative location of the engine inside a resource root.
inline constexpr const char* kSidecarDir = "bundled-asr/kerno-asr-sidecar";
inline constexpr const char* kSidecarExecutable = "kerno-asr-sidecar";
inline constexpr const char* kBuildStampFile = "sidecar-build-stamp.txt";
inline constexpr const char* kCudaSidecarDir = "bundled-asr/kerno-asr-sidecar-cuda";

}  // namespace kerno::bundled_asr_assets
