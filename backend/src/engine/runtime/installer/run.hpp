#pragma once
// The install run: signed manifest, download, checksum, unpacking into a staging folder,
// verification by launch, promotion into the version folder with a back-up, the marker and
// the collection of old versions. Blocking; reports through the installer's progress.
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "engine/runtime/catalog/marker.hpp"

namespace kerno::engine::runtime::installer::run {

// The previous pair the new marker records: the remembered marker's own version when it
// differs from the new one, its own previous pair on a reinstall, none without a marker.
std::optional<catalog::marker::PreviousRuntime> previous_marker_for_install(
    const std::optional<catalog::marker::InstalledRuntimeMarker>& remembered, std::string_view new_version);

// Installs the configured manifest's engine component; a failure code otherwise (the run's
// own codes, "cancelled", and the texts of the steps it calls, unchanged).
std::expected<void, std::string> run_install(base::AppHandle& app, const std::filesystem::path& app_data_root,
                                             const std::shared_ptr<std::atomic<bool>>& cancel);

}  // namespace kerno::engine::runtime::installer::run
