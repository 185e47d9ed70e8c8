#pragma once
// Renaming a project and editing its metadata texts.
#include <expected>
#include <optional>
#include <string>

#include "base/command_error.hpp"
#include "storage/db_state.hpp"
#include "storage/types.hpp"

namespace kerno::storage::project_metadata_cmd {

// Absent stays absent; otherwise trimmed, and absent when nothing is left.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& value);

// "rename_project": the trimmed name; a blank one is refused.
std::expected<types::ProjectDetail, base::command_error::CommandError> rename_project(const DbState& state,
                                                                               const std::string& project_id,
                                                                               const std::string& name);

// "update_project_metadata": all five texts are written; a value left out clears the stored one.
std::expected<types::ProjectDetail, base::command_error::CommandError> update_project_metadata(
    const DbState& state, const std::string& project_id, const std::optional<std::string>& narrator,
    const std::optional<std::string>& recorded_at, const std::optional<std::string>& location,
    const std::optional<std::string>& subject, const std::optional<std::string>& transcriber);

}  // namespace kerno::storage::project_metadata_cmd
