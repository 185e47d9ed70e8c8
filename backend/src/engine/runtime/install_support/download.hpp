#pragma once
// Fetching for the runtime installer: the text behind a manifest source (an http(s) URL or
// a local file), and the runtime archive from its sources with resume and mirrors.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "engine/runtime/manifest/types.hpp"

namespace kerno::engine::runtime::install_support::download {

// Longest manifest text read; a longer one is refused.
inline constexpr std::size_t kManifestTextLimit = 1024 * 1024;

// The whole text behind `source`: "http://" and "https://" (exact case) are fetched with
// GET, anything else is read as a local path after dropping a leading "file://". Failure
// codes: "manifest_client_build_failed: {}", "manifest_fetch_failed: {}", "manifest_http_{}",
// "manifest_read_failed: {}" (also for text that is not UTF-8 or over the limit).
std::expected<std::string, std::string> read_text_source(std::string_view source);

// Download progress: message, bytes present, expected total.
using ProgressSink = std::function<void(const std::string& message, std::uint64_t downloaded,
                                        std::optional<std::uint64_t> total)>;

// Fetches the component's archive into `target` (its part file) from its sources in order,
// resuming from the bytes already present. On failure of every source the last source's
// failure, as "{source}: {code}" (URLs without user information and query). A source is
// never read past the declared size.
std::expected<void, std::string> download_artifact(const std::filesystem::path& app_data_root,
                                                   const manifest::types::RuntimeComponent& component,
                                                   const std::filesystem::path& target,
                                                   const std::atomic<bool>* cancel, const ProgressSink& progress);

// The same, reporting to the installer's progress record (phase "downloading").
std::expected<void, std::string> download_component_artifact(base::AppHandle& app,
                                                             const std::filesystem::path& app_data_root,
                                                             const manifest::types::RuntimeComponent& component,
                                                             const std::filesystem::path& target,
                                                             const std::atomic<bool>* cancel);

}  // namespace kerno::engine::runtime::install_support::download
