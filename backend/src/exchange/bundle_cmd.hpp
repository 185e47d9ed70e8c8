#pragma once
// The commands of exchange bundles: the save and open dialogs on the blocking pool, then the
// bundle export or import there too.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/command_error.hpp"
#include "base/handle.hpp"
#include "exchange/library_bundle_cmd.hpp"
#include "exchange/name_conflict.hpp"
#include "storage/db_state.hpp"
#include "storage/types.hpp"

namespace kerno::exchange::bundle_cmd {

// "export_project_bundle": the written path, or none when the dialog was cancelled.
std::expected<std::optional<std::string>, base::command_error::CommandError> export_project_bundle(
    base::AppHandle& app, const DbState& state, const std::string& project_id, const std::string& file_id,
    const std::string& default_filename, std::vector<storage::types::SegmentDto> segments);

// "export_library_bundle": the written path, or none when the dialog was cancelled.
std::expected<std::optional<std::string>, base::command_error::CommandError> export_library_bundle(
    base::AppHandle& app, const DbState& state, const std::string& default_filename,
    const std::optional<std::string>& override_project_id, const std::optional<std::string>& override_file_id,
    std::vector<storage::types::SegmentDto> override_segments);

// "import_exchange_bundle_preview": the preview of the chosen bundle, or none when cancelled.
std::expected<std::optional<name_conflict::ExchangeBundleImportPreview>, base::command_error::CommandError>
import_exchange_bundle_preview(base::AppHandle& app, const DbState& state);

// "import_exchange_bundle_apply".
std::expected<library_bundle_cmd::ImportExchangeBundleResult, base::command_error::CommandError> import_exchange_bundle_apply(
    base::AppHandle& app, const DbState& state, const std::string& zip_path,
    std::vector<name_conflict::BundleFileNameResolution> resolutions);

// "import_project_bundle": preview and apply in one call; a bundle with name conflicts is refused.
std::expected<std::optional<library_bundle_cmd::ImportExchangeBundleResult>, base::command_error::CommandError>
import_project_bundle(base::AppHandle& app, const DbState& state);

}  // namespace kerno::exchange::bundle_cmd
