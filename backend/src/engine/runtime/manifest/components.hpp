#pragma once
// Choosing a runtime build from a manifest: this machine's platform key, the engine and GPU
// components for it, and the ordered download sources of a component.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/manifest/types.hpp"

namespace kerno::engine::runtime::manifest::components {

// The operating-system word and the processor word joined by "-" ("linux-x86_64").
std::string current_platform_key();

// The first component, in document order, whose id and platform equal the given texts
// byte for byte.
std::optional<types::RuntimeComponent> select_component(const types::RuntimeManifest& manifest,
                                                        std::string_view id, std::string_view platform);
// The engine runtime ("asr-sidecar") for the platform.
std::optional<types::RuntimeComponent> select_asr_sidecar_component(const types::RuntimeManifest& manifest,
                                                                    std::string_view platform);
// The GPU runtime ("asr-sidecar-cuda") for the platform.
std::optional<types::RuntimeComponent> select_asr_sidecar_cuda_component(const types::RuntimeManifest& manifest,
                                                                         std::string_view platform);

// `artifact.url`, then the mirrors in document order: each trimmed, empty and repeated
// entries left out (the first occurrence wins). May be empty.
std::vector<std::string> artifact_sources(const types::RuntimeComponent& component);

}  // namespace kerno::engine::runtime::manifest::components
