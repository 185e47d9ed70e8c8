#pragma once
// The partial download of a runtime archive and its resume record: where they live, the
// record's JSON form, and the clean-up of parts that belong to another component.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runtime/manifest/types.hpp"

namespace kerno::engine::runtime::install_support::download_resume {

struct DownloadPaths {
  std::filesystem::path part;  // "{version key}-{digest key}.zip.part"
  std::filesystem::path meta;  // the part's path followed by ".meta.json"
};

// "local_runtime/asr-sidecar/downloads" under the application data root.
std::filesystem::path downloads_dir(const std::filesystem::path& app_data_root);
DownloadPaths artifact_download_paths_in(const std::filesystem::path& downloads,
                                         const manifest::types::RuntimeComponent& component);
DownloadPaths artifact_download_paths(const std::filesystem::path& app_data_root,
                                      const manifest::types::RuntimeComponent& component);

struct DownloadResumeMeta {
  std::string version;
  std::string sha256;  // trimmed, ASCII lower case
  std::string url;     // the source as listed
  std::optional<std::uint64_t> total_bytes;
  std::uint64_t updated_at_ms = 0;
};

std::expected<DownloadResumeMeta, std::string> parse_resume_meta(std::string_view text);
// "download_meta_dir_failed: {}", "download_meta_encode_failed: {}", "download_meta_write_failed: {}".
std::expected<void, std::string> save_resume_meta(const std::filesystem::path& meta, const DownloadResumeMeta& record);
std::expected<void, std::string> write_resume_meta(const std::filesystem::path& meta,
                                                   const manifest::types::RuntimeComponent& component,
                                                   std::string_view url, std::optional<std::uint64_t> total_bytes);
// Both ignore errors.
void clear_resume_meta(const std::filesystem::path& meta);
void clear_resume_artifacts(const std::filesystem::path& part, const std::filesystem::path& meta);

// Keeps the part when its record names the same version and digest; removes both when the
// record names another; keeps a part beside an unreadable record file.
void ensure_resume_compatible(const std::filesystem::path& part, const std::filesystem::path& meta,
                              const manifest::types::RuntimeComponent& component);

// Removes "*.part" and "*.meta.json" entries other than the two kept; never fails.
void gc_stale_download_parts_in(const std::filesystem::path& downloads, const std::filesystem::path& keep_part,
                                const std::filesystem::path& keep_meta);

}  // namespace kerno::engine::runtime::install_support::download_resume
