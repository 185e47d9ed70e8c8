/*
 * Binds the commands for files inside projects, for searching them, and for the base folder of
 * managed media. File and search rows belong to the Project set and the media folder rows to
 * System. Every handler here shares DbState; App{} is added for the transcript import and for
 * three of the media rows. Callers refer to stored files and projects by string id, and paths
 * appear only where something outside the store is named.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "library/file_import_cmd.hpp"
#include "library/media_relocate.hpp"
#include "storage/file_cmd.hpp"
#include "storage/import_duplicate.hpp"
#include "storage/welcome_search_cmd.hpp"

namespace kerno::bridge::rows {

// OptLimit is an unsigned 32-bit value, so a search handler never sees a negative limit and the
// largest one is 4294967295. An absent limit arrives as an empty optional, which is not the same
// as 0.
std::vector<CommandRow> files_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace file = storage::file_cmd;
  namespace search = storage::welcome_search_cmd;
  namespace relocate = library::media_relocate;
  using OptText = std::optional<std::string>;
  using OptLimit = std::optional<std::uint32_t>;
  // Callers use the string in each row, which need not match the function: delete_file runs
  // delete_file_inner, and get_media_base_managed_summary runs managed_media_summary. Renaming a
  // handler leaves the command name as it is. The duplicate check calls its optional id
  // replaceTargetFileId while the import calls it targetFileId, so each call needs its own key. In
  // the media rows path is an optional inside a PathArg and may be absent, but relocate is a plain
  // bool.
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
      make_command("import_transcript_to_project", Async, Project, library::file_import_cmd::import_transcript_to_project,
                   App{}, State<DbState>{}, Arg<std::string>{"projectId"}, PathArg<std::string>{"srcPath"},
                   Arg<OptText>{"targetFileId"}),
      make_command("welcome_search_files", Sync, Project, search::welcome_search_files, State<DbState>{},
                   Arg<std::string>{"query"}, Arg<OptLimit>{"limit"}),
      make_command("welcome_search_content", Sync, Project, search::welcome_search_content, State<DbState>{},
                   Arg<std::string>{"query"}, Arg<OptLimit>{"limit"}),
      make_command("get_media_base_managed_summary", Sync, System, relocate::managed_media_summary, State<DbState>{}),
      make_command("pick_media_base_dir_preview", Sync, System, relocate::pick_media_base_dir_preview, State<DbState>{}),
      make_command("commit_media_base_dir_change", Async, System, relocate::commit_media_base_dir_change, App{},
                   State<DbState>{}, PathArg<OptText>{"path"}, Arg<bool>{"relocate"}),
      make_command("set_media_base_dir_pref", Sync, System, relocate::set_media_base_dir_pref, App{}, State<DbState>{},
                   PathArg<OptText>{"path"}),
      make_command("pick_media_base_dir", Sync, System, relocate::pick_media_base_dir, App{}, State<DbState>{}),
  };
}

}  // namespace kerno::bridge::rows
