#pragma once
// Opens the places where media live to the shell's asset protocol: at start, after a
// change of the media base directory, and after each audio import. Never narrows.
#include <expected>
#include <filesystem>
#include <string>

#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::storage::asset_scope {

// The media trees of the data root, the per-user data folder and the media base, and
// every stored medium that resolves. Logs "INFO asset_scope_ok root=.. media_files=..".
std::expected<void, std::string> register_project_media_asset_scope(base::AppHandle& app, const DbState& state);

// The media tree of a new media base directory.
void allow_media_base_directory(base::AppHandle& app, const std::filesystem::path& dir);

// One imported medium, when it is an existing regular file.
void allow_project_media_file(base::AppHandle& app, const std::filesystem::path& path);

}  // namespace kerno::storage::asset_scope
