#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "library/project_create_cmd.hpp"
#include "platform/picker_cmd.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/project_delete_cmd.hpp"
#include "storage/project_metadata_cmd.hpp"
#include "storage/project_query_cmd.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> storage_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace create = library::project_create_cmd;
  namespace meta = storage::project_metadata_cmd;
  using OptText = std::optional<std::string>;
  return {
      make_command("project_list", Sync, Project, storage::project_query_cmd::project_list, State<DbState>{}),
      make_command("project_load", Sync, Project, storage::project_query_cmd::project_load, State<DbState>{},
                   Arg<std::string>{"projectId"}),
      make_command("pick_audio_path", Sync, Project, platform::picker_cmd::pick_audio_path),
      make_command("pick_audio_paths", Sync, Project, platform::picker_cmd::pick_audio_paths),
      make_command("pick_text_path", Sync, Project, platform::picker_cmd::pick_text_path),
      make_command(
          "ui_desktop_log", Sync, Project,
          [](DbState& s, const std::string& level, const std::string& message) {
            platform::picker_cmd::ui_desktop_log(s.app_data_root, level, message);
          },
          State<DbState>{}, Arg<std::string>{"level"}, Arg<std::string>{"message"}),
      make_command(
          "get_media_base_dir_info", Sync, System,
          [](DbState& s) { return storage::media_base::dir::get_media_base_dir_info(s.app_data_root); }, State<DbState>{}),
      make_command("create_empty_project", Sync, Project, create::create_empty_project, State<DbState>{},
                   Arg<std::string>{"name"}),
      make_command("rename_project", Sync, Project, meta::rename_project, State<DbState>{}, Arg<std::string>{"projectId"},
                   Arg<std::string>{"name"}),
      make_command("update_project_metadata", Sync, Project, meta::update_project_metadata, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<OptText>{"narrator"}, Arg<OptText>{"recordedAt"},
                   Arg<OptText>{"location"}, Arg<OptText>{"subject"}, Arg<OptText>{"transcriber"}),
      make_command("project_delete", Async, Project, storage::project_delete_cmd::project_delete, App{}, State<DbState>{},
                   Arg<std::string>{"projectId"}),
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
  };
}

}  // namespace kerno::bridge::rows
