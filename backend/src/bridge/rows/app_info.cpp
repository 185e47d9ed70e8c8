/*
 * Binds the commands for build facts, the data folder, the user guide and licences to their
 * handlers.
 */
#include "base/info.hpp"
#include "bridge/command_table.hpp"
#include "storage/app_info_cmd.hpp"
#include "storage/db_state.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> app_info_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  // These rows are all Sync, so they share the command thread and a slow handler here delays the
  // other sync commands. Only handlers that work with the database state list State<DbState>; the
  // others take no arguments.
  return {
      make_command("app_build_info", Sync, System, storage::app_info_cmd::app_build_info, State<DbState>{}),
      make_command("app_version", Sync, System, base::info::app_version),
      make_command("asr_app_manages_bundled_sidecar", Sync, Asr, base::info::asr_app_manages_bundled_sidecar),
      make_command("get_app_data_root_path", Sync, System, storage::app_info_cmd::get_app_data_root_path, State<DbState>{}),
      make_command("open_app_data_folder", Sync, System, storage::app_info_cmd::open_app_data_folder, State<DbState>{}),
      make_command("open_bundled_user_guide", Sync, System, storage::app_info_cmd::open_bundled_user_guide),
      make_command("read_third_party_licenses", Sync, System, base::info::read_third_party_licenses),
  };
}

}  // namespace kerno::bridge::rows
