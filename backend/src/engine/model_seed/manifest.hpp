#pragma once
// The shipped model pack: finding it among the resources, its manifest, the resolved
// model entries, and the test whether a ModelScope cache holds a complete copy of each.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"

namespace kerno::engine::model_seed::manifest {

inline constexpr const char* kPackDirName = "bundled-asr-models";
inline constexpr const char* kManifestFileName = "manifest.json";
inline constexpr std::uint32_t kSupportedPackVersion = 1;
inline constexpr const char* kSupportedBundleId = "default-paraformer-v1";

struct BundledAsrModelSpec {
  std::string hub_id;
  std::vector<std::string> required_files;
  std::optional<std::uint64_t> min_weight_bytes;
  static std::expected<BundledAsrModelSpec, std::string> from_json(const Json& entry);
};

struct BundledAsrModelsManifest {
  std::uint32_t pack_version = 0;
  std::string bundle_id;
  std::vector<BundledAsrModelSpec> models;
  std::optional<std::string> kerno_version;
};

struct ResolvedBundledAsrModelSpec {
  std::string hub_id;
  std::vector<std::string> required_files;
  std::string weight_file;
  std::uint64_t min_weight_bytes = 0;
};

// The first resource root whose pack has "manifest.json" (a file) and "modelscope" (a directory).
std::optional<std::filesystem::path> resolve_bundled_asr_models_pack_root(
    const std::vector<std::filesystem::path>& roots);
std::optional<std::filesystem::path> resolve_bundled_asr_models_pack_root();

// Parses the manifest text; the failure is the JSON reader's text.
std::expected<BundledAsrModelsManifest, std::string> parse_manifest(std::string_view text);
std::expected<BundledAsrModelsManifest, std::string> read_manifest_from_dir(const std::filesystem::path& pack_dir);

std::expected<std::vector<ResolvedBundledAsrModelSpec>, std::string> resolve_model_specs(
    const BundledAsrModelsManifest& manifest);
std::vector<std::string> default_required_files(std::string_view hub_id);
std::uint64_t default_min_weight_bytes(std::string_view hub_id);
std::expected<std::string, std::string> sanitize_manifest_rel_path(std::string_view path);

// Namespace and name of a hub id; none unless it has exactly two parts, each a plain
// directory name (not empty, ".", "..", without "\" or NUL).
std::optional<std::pair<std::string, std::string>> hub_id_parts(std::string_view hub_id);

std::expected<void, std::string> validate_manifest_models_cached(
    const std::filesystem::path& cache_dir, const std::vector<ResolvedBundledAsrModelSpec>& models);
bool looks_like_complete_model_dir(const std::filesystem::path& dir, const std::vector<std::string>& required_files,
                                   std::uint64_t min_weight_bytes, const std::string& weight_file);
std::expected<std::filesystem::path, std::string> safe_rel_path_under(const std::filesystem::path& base,
                                                                      std::string_view rel);

}  // namespace kerno::engine::model_seed::manifest
