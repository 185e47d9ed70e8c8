/*
 * Binds the commands that create projects, bring audio, text and transcripts into them, and manage
 * the base folder for media. The rows that take a srcPath are all Async and also get App{}, while
 * those that create an empty project or an empty text file are Sync and work from DbState and
 * their arguments. The media folder rows are in the System set and the rest are in Project.
 */
#include "bridge/command_table.hpp"
#include "library/file_import_cmd.hpp"
#include "library/media_relocate.hpp"
#include "library/project_create_cmd.hpp"
#include "storage/db_state.hpp"

namespace kerno::bridge::rows {

// The media folder can be handled in two steps or one. The preview picks without caller arguments
// and commit_media_base_dir_change is then told the path and whether to relocate, while
// pick_media_base_dir takes no caller arguments at all.
std::vector<CommandRow> library_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace create = library::project_create_cmd;
  namespace relocate = library::media_relocate;
  using OptText = std::optional<std::string>;
  // The import rows differ from their create counterparts by a leading projectId. It sits next to
  // name and both are plain strings, so exchanging the two descriptors would compile and hand the
  // handler a name where it expects an id.
  return {
      make_command("create_empty_project", Sync, Project, create::create_empty_project, State<DbState>{},
                   Arg<std::string>{"name"}),
      make_command("project_create_from_audio", Async, Project, create::project_create_from_audio, App{}, State<DbState>{},
                   Arg<std::string>{"name"}, PathArg<std::string>{"srcPath"}),
      make_command("import_audio_to_project", Async, Project, create::import_audio_to_project, App{}, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"name"}, PathArg<std::string>{"srcPath"}),
      make_command("create_project_from_text", Async, Project, create::create_project_from_text, App{}, State<DbState>{},
                   Arg<std::string>{"name"}, PathArg<std::string>{"srcPath"}),
      make_command("import_text_to_project", Async, Project, create::import_text_to_project, App{}, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"name"}, PathArg<std::string>{"srcPath"}),
      make_command("create_empty_text_file", Sync, Project, create::create_empty_text_file, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"name"}),
      make_command("import_transcript_to_project", Async, Project, library::file_import_cmd::import_transcript_to_project,
                   App{}, State<DbState>{}, Arg<std::string>{"projectId"}, PathArg<std::string>{"srcPath"},
                   Arg<OptText>{"targetFileId"}),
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
