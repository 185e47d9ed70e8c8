/*
 * Picks builds for a platform out of a parsed manifest by exact text match, and lists where a
 * build can be downloaded. The two named selectors fix the component id and share one linear
 * search; the caller passes the platform in.
 */
#include "engine/runtime/manifest/components.hpp"

#include <algorithm>

#include "utils/text.hpp"

namespace kerno::engine::runtime::manifest::components {

namespace {

constexpr const char* kOsWord = "linux";

#if defined(__x86_64__)
constexpr const char* kCpuWord = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kCpuWord = "aarch64";
#else
// Other processors still get a well-formed key, "linux-unknown", which matches only a component
// listing that very text.
constexpr const char* kCpuWord = "unknown";
#endif

}  // namespace

std::string current_platform_key() { return std::string(kOsWord) + "-" + kCpuWord; }

std::optional<types::RuntimeComponent> select_component(const types::RuntimeManifest& manifest,
                                                        std::string_view id, std::string_view platform) {
  for (const auto& c : manifest.components)
    if (c.id == id && c.platform == platform) return c;
  return std::nullopt;
}

std::optional<types::RuntimeComponent> select_asr_sidecar_component(const types::RuntimeManifest& manifest,
                                                                    std::string_view platform) {
  return select_component(manifest, types::kEngineComponentId, platform);
}

std::optional<types::RuntimeComponent> select_asr_sidecar_cuda_component(const types::RuntimeManifest& manifest,
                                                                         std::string_view platform) {
  return select_component(manifest, types::kCudaComponentId, platform);
}

std::vector<std::string> artifact_sources(const types::RuntimeComponent& component) {
  std::vector<std::string> sources;
  auto add = [&sources](std::string_view candidate) {
    std::string trimmed = utils::text::trim(candidate);
    // Comparing after the trim makes " a" and "a" one source: url "a" with mirrors " a", "" and
    // "b" gives "a", "b". The linear search keeps the order, which a sorted set would lose.
    if (trimmed.empty() || std::ranges::find(sources, trimmed) != sources.end()) return;
    sources.push_back(std::move(trimmed));
  };
  add(component.artifact.url);
  for (const auto& mirror : component.mirror_urls) add(mirror);
  return sources;
}

}  // namespace kerno::engine::runtime::manifest::components
