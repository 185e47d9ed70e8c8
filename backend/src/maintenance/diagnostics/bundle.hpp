#pragma once
// The diagnostics zip for support: build and environment facts, the runtime installer and
// local engine state, database counts and a sanitised database copy, recent edit-log rows,
// log tails and the last transcription timeline; never audio or video. One writer with two
// callers: the command "export_diagnostic_bundle" and the start-up automation task.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::maintenance::diagnostics::bundle {

// Larger live databases are left out of the zip.
inline constexpr std::uintmax_t kMaxDbCopyBytes = 5'242'880;
inline constexpr const char* kProposedName = "kerno-diagnostic.zip";

// Where the archive is built: the destination with its extension replaced by "zip.part",
// in the same folder so that the final rename stays on one file system.
std::filesystem::path partial_path_for(const std::filesystem::path& destination);

// Writes the whole archive, then renames it over the destination; the destination is either
// untouched or replaced whole. The sanitised database copy is removed on every path. The
// error is a message for the user (Chinese where the failure is the zip's own).
std::expected<void, std::string> write_diagnostic_bundle_to_path(base::AppHandle& app, const DbState& state,
                                                                 const std::filesystem::path& destination);

// Command "export_diagnostic_bundle": asks for the destination with the save dialog; the
// chosen path, or none when the user cancels.
std::expected<std::optional<std::string>, std::string> export_diagnostic_bundle(base::AppHandle& app,
                                                                              DbState& state);

}  // namespace kerno::maintenance::diagnostics::bundle
