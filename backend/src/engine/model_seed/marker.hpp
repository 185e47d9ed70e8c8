#pragma once
// The seed marker "models/.kerno-bundled-seed.json": written last by a finished seed, and
// the skip test of a later call.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_seed/manifest.hpp"
#include "engine/model_seed/result.hpp"

namespace kerno::engine::model_seed::marker {

inline constexpr const char* kMarkerFileName = ".kerno-bundled-seed.json";

struct SeedMarker {
  std::string bundle_id;
  std::optional<std::string> kerno_version;
  std::uint32_t pack_version = 0;
  std::string seeded_at;
};

std::expected<SeedMarker, std::string> parse_marker(std::string_view text);
// Pretty-printed with two-space indentation, keys in alphabetical order.
std::string marker_text(const SeedMarker& marker);

// None: seed; a "skipped_reseed" result; or a message.
std::expected<std::optional<BundledAsrModelsSeedResult>, std::string> try_skip_reseed(
    const std::filesystem::path& models_root, const std::filesystem::path& modelscope_cache,
    const manifest::BundledAsrModelsManifest& manifest,
    const std::vector<manifest::ResolvedBundledAsrModelSpec>& models);

// Writes "<marker>.tmp" and renames it over the marker; answers the "seeded_at" it wrote,
// so that the seed's answer and a later skip report the same time.
std::expected<std::string, std::string> write_seed_marker(const std::filesystem::path& models_root,
                                                          const manifest::BundledAsrModelsManifest& manifest);

}  // namespace kerno::engine::model_seed::marker
