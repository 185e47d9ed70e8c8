/*
 * Builds two sets of command rows, one for projects and one for files, drafts and search. Handlers
 * work on the shared `DbState` and on named arguments from the caller. The rows fall under the
 * `Project` access set except the media base directory query, which is `System`. `project_delete`
 * is the one `Async` row and the one given the app handle.
 */
#include "bridge/command_table.hpp"
#include "storage/db_state.hpp"
#include "storage/file_cmd.hpp"
#include "storage/import_duplicate.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/project_delete_cmd.hpp"
#include "storage/project_metadata_cmd.hpp"
#include "storage/project_query_cmd.hpp"
#include "storage/unsaved_draft_cmd.hpp"
#include "storage/welcome_search_cmd.hpp"

namespace kerno::bridge::rows {

// Descriptors stand in the order of the handler's parameters. In `update_project_metadata` five of
// them have the same type, so swapping two would still compile and mix up the fields.
std::vector<CommandRow> storage_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace meta = storage::project_metadata_cmd;
  using OptText = std::optional<std::string>;
  // The media base row uses a lambda because its function takes the data root and not `DbState`.
  // The metadata fields are optional, so the handler can tell a field without a value from one
  // sent as empty text.
  return {
      make_command("project_list", Sync, Project, storage::project_query_cmd::project_list, State<DbState>{}),
      make_command("project_load", Sync, Project, storage::project_query_cmd::project_load, State<DbState>{},
                   Arg<std::string>{"projectId"}),
      make_command(
          "get_media_base_dir_info", Sync, System,
          [](DbState& s) { return storage::media_base::dir::get_media_base_dir_info(s.app_data_root); }, State<DbState>{}),
      make_command("rename_project", Sync, Project, meta::rename_project, State<DbState>{}, Arg<std::string>{"projectId"},
                   Arg<std::string>{"name"}),
      make_command("update_project_metadata", Sync, Project, meta::update_project_metadata, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<OptText>{"narrator"}, Arg<OptText>{"recordedAt"},
                   Arg<OptText>{"location"}, Arg<OptText>{"subject"}, Arg<OptText>{"transcriber"}),
      make_command("project_delete", Async, Project, storage::project_delete_cmd::project_delete, App{}, State<DbState>{},
                   Arg<std::string>{"projectId"}),
  };
}

// Rows that act on one file name it by `fileId` without its project. Copy and move add
// `destProjectId` but do not ask for the source project, so that has to be found from the file.
std::vector<CommandRow> files_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace file = storage::file_cmd;
  namespace search = storage::welcome_search_cmd;
  namespace draft = storage::unsaved_draft_cmd;
  using OptText = std::optional<std::string>;
  using OptLimit = std::optional<std::uint32_t>;
  // `delete_file` is bound to a function called `delete_file_inner`, so look for that name when
  // tracing a delete. `srcPath` goes through `PathArg`, unlike the ids. `limit` is optional, so
  // both search handlers must deal with its absence. `draft` is taken as raw `Json`, so the row
  // itself puts no shape on it.
  return {
      make_command("list_files", Sync, Project, file::list_files, State<DbState>{}, Arg<std::string>{"projectId"}),
      make_command("load_file", Sync, Project, file::load_file, State<DbState>{}, Arg<std::string>{"fileId"}),
      make_command("rename_file", Sync, Project, file::rename_file, State<DbState>{}, Arg<std::string>{"fileId"},
                   Arg<std::string>{"name"}),
      make_command("delete_file", Sync, Project, file::delete_file_inner, State<DbState>{}, Arg<std::string>{"fileId"}),
      make_command("copy_file_to_project", Sync, Project, file::copy_file_to_project, State<DbState>{},
                   Arg<std::string>{"fileId"}, Arg<std::string>{"destProjectId"}),
      make_command("move_file_to_project", Sync, Project, file::move_file_to_project, State<DbState>{},
                   Arg<std::string>{"fileId"}, Arg<std::string>{"destProjectId"}),
      make_command("reveal_file_in_file_manager", Sync, Project, file::reveal_file_in_file_manager, State<DbState>{},
                   Arg<std::string>{"fileId"}),
      make_command("reveal_project_in_file_manager", Sync, Project, file::reveal_project_in_file_manager, State<DbState>{},
                   Arg<std::string>{"projectId"}),
      make_command("check_project_import_duplicate", Sync, Project, storage::import_duplicate::check_project_import_duplicate,
                   State<DbState>{}, Arg<std::string>{"projectId"}, PathArg<std::string>{"srcPath"},
                   Arg<OptText>{"replaceTargetFileId"}),
      make_command("welcome_search_files", Sync, Project, search::welcome_search_files, State<DbState>{},
                   Arg<std::string>{"query"}, Arg<OptLimit>{"limit"}),
      make_command("welcome_search_content", Sync, Project, search::welcome_search_content, State<DbState>{},
                   Arg<std::string>{"query"}, Arg<OptLimit>{"limit"}),
      make_command("unsaved_draft_write", Sync, Project, draft::unsaved_draft_write, State<DbState>{},
                   Arg<std::string>{"fileId"}, Arg<Json>{"draft"}),
      make_command("unsaved_draft_read", Sync, Project, draft::unsaved_draft_read, State<DbState>{},
                   Arg<std::string>{"fileId"}),
      make_command("unsaved_draft_clear", Sync, Project, draft::unsaved_draft_clear, State<DbState>{},
                   Arg<std::string>{"fileId"}),
      make_command("unsaved_draft_latest", Sync, Project, draft::unsaved_draft_latest, State<DbState>{}),
  };
}

}  // namespace kerno::bridge::rows
