#pragma once
// Removal of a project's folders and of a deleted file's medium and peaks.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/db_state.hpp"

namespace kerno::storage::removal {

// Removes <root>/projects/<project id> recursively. A missing folder is success; a
// symbolic link, an id that is not a canonical UUID, or a folder that resolves outside
// the root's "projects" folder is refused with a Chinese message.
std::expected<void, std::string> remove_project_storage_dir(const std::filesystem::path& root,
                                                            std::string_view project_id);

// After a project's rows are gone: removes its folder under the data root and, when the
// media base is another folder, under the media base too. Failures become WARN lines.
void cleanup_deleted_project_storage(const DbState& state, std::string_view project_id);

// After a file's row is gone: removes its peaks and its medium, then the medium's folder
// when that is left empty. Best effort and silent.
void cleanup_deleted_file_storage(const DbState& state, std::string_view project_id, std::string_view file_id,
                                  const std::optional<std::string>& audio_path);

}  // namespace kerno::storage::removal
