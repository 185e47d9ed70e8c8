#pragma once
// Where the shipped engine resources (engine, ffprobe, model pack, texts) are looked up.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/handle.hpp"

namespace kerno::base::bundled_assets {

// Candidate resource roots: the resource folder, its "resources" sub-folder (unless it is
// already named so), then, given a source folder, the development folders under it;
// duplicates dropped.
std::vector<std::filesystem::path> candidate_resource_roots_from_parts(
    const std::optional<std::filesystem::path>& resource_dir, const std::optional<std::filesystem::path>& source_dir);

// The source folder in a development build; none in a release build, which never looks
// at developer locations.
std::optional<std::filesystem::path> development_source_dir();

// The folder, or a folder above it, belongs to another user, or can be changed by other
// users (a shared folder above it counts only without its sticky bit). Parts that do not
// exist yet are not judged.
bool writable_by_others(const std::filesystem::path& dir);

// `roots` without those writable by others.
std::vector<std::filesystem::path> trusted_roots(std::vector<std::filesystem::path> roots);

// Records the roots once per process; a second call keeps the first list.
void init_from_app(const base::AppHandle& app);

// The recorded roots (development fallbacks when nothing was recorded), less those
// writable by others.
std::vector<std::filesystem::path> resource_roots();

// The shipped engine's build stamp: non-empty trimmed lines joined by single spaces.
std::optional<std::string> read_bundled_sidecar_build_stamp();

// The first regular file `name` in the engine's internal folder, then the CUDA engine's,
// root by root.
std::optional<std::filesystem::path> bundled_internal_tool(const std::vector<std::filesystem::path>& roots,
                                                           std::string_view name);

// The internal tool under the resource roots, else the bare name for a PATH lookup.
std::filesystem::path resolve_bundled_ffprobe();
std::filesystem::path resolve_bundled_ffmpeg();

// Relative location of the engine inside a resource root.
inline constexpr const char* kSidecarDir = "bundled-asr/kerno-asr-sidecar";
inline constexpr const char* kSidecarExecutable = "kerno-asr-sidecar";
inline constexpr const char* kBuildStampFile = "sidecar-build-stamp.txt";
inline constexpr const char* kCudaSidecarDir = "bundled-asr/kerno-asr-sidecar-cuda";
// The engine's folder of tool programs (ffmpeg, ffprobe), put in front of its PATH.
inline constexpr const char* kInternalDir = "_internal";

}  // namespace kerno::base::bundled_assets
