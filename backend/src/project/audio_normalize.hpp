#pragma once
// The container-repair step of audio imports and the clean-up of what it may leave.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "db_state.hpp"

namespace kerno::project::audio_normalize {

// The path to record for a medium an import has just copied into the media tree. The
// copy is used as it is until container repair is wired in.
std::expected<std::filesystem::path, std::string> normalize_project_audio_in_place(
    const std::filesystem::path& copied, const DbState& state);

// Removes the copy, the repaired file when it differs, "<stem>.normalize-tmp.wav" and the
// copy's ".wav" sibling; every error is ignored.
void cleanup_normalize_artifacts(const std::filesystem::path& copied,
                                 const std::optional<std::filesystem::path>& normalized);

}  // namespace kerno::project::audio_normalize
