#pragma once
// Commands on one file of a project: list, load, rename, delete, copy and move between
// projects, and showing a file or a project folder in the file manager.
#include <expected>
#include <string>
#include <vector>

#include "storage/db_state.hpp"
#include "storage/sqlite.hpp"
#include "storage/types.hpp"
#include "utils/json.hpp"

namespace kerno::storage::file_cmd {

// The answer of a copy or a move.
struct FilePlacementResult {
  std::string file_id;
  std::string final_name;
  bool renamed = false;
};

// {"fileId", "finalName", "renamed"}.
void to_json(Json& j, const FilePlacementResult& v);

// True when the project row exists.
std::expected<bool, std::string> project_exists(storage::Connection& conn, const std::string& project_id);

// "list_files": oldest first; an unknown project gives an empty list.
std::expected<std::vector<types::FileSummary>, std::string> list_files(const DbState& state,
                                                                       const std::string& project_id);

// "load_file": the detail, with the duration of a medium that resolves brought up to date
// (probed only when the medium changed since its duration was taken).
std::expected<types::FileDetail, std::string> load_file(const DbState& state, const std::string& file_id);

// "rename_file": the trimmed name, refused when any other file of the library holds it.
std::expected<void, std::string> rename_file(const DbState& state, const std::string& file_id,
                                             const std::string& name);

// "delete_file": the row and its segments, then its peaks and medium. A medium that
// another row also refers to stays.
std::expected<void, std::string> delete_file_inner(const DbState& state, const std::string& file_id);

// "copy_file_to_project": a new file with a library-unique name, new segment uids and
// copies of the peaks and of a medium that lies in the source project's folders.
std::expected<FilePlacementResult, std::string> copy_file_to_project(const DbState& state, const std::string& file_id,
                                                                     const std::string& dest_project_id);

// "move_file_to_project": the same file in another project, its peaks and medium with it.
std::expected<FilePlacementResult, std::string> move_file_to_project(const DbState& state, const std::string& file_id,
                                                                     const std::string& dest_project_id);

// "reveal_file_in_file_manager": the medium selected in its folder, else the project folder.
std::expected<void, std::string> reveal_file_in_file_manager(const DbState& state, const std::string& file_id);

// "reveal_project_in_file_manager": projects/<id> under the data root, created when missing.
std::expected<void, std::string> reveal_project_in_file_manager(const DbState& state, const std::string& project_id);

}  // namespace kerno::storage::file_cmd
