/*
 * Binds the commands that diagnose, download, revalidate, restore and clear the local runtime
 * install, plus the one that cancels a download. They all belong to the Asr set.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "engine/runtime/installer/commands.hpp"
#include "engine/runtime/installer/diagnose_cmd.hpp"
#include "engine/runtime/recovery/commands.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> local_runtime_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace installer = engine::runtime::installer;
  namespace recovery = engine::runtime::recovery::commands;
  // reaching_engine is applied to the whole list, so it also covers diagnose, cancel and clear,
  // and no row needs its own ReachesEngine{}. A command that should not be covered has to go in
  // another list. Only diagnose is Async; download is Sync like the rest.
  return reaching_engine({
      make_command("local_runtime_diagnose", Async, Asr, installer::diagnose_cmd::local_runtime_diagnose, App{},
                   State<DbState>{}),
      make_command("local_runtime_download_sidecar", Sync, Asr, installer::commands::local_runtime_download_sidecar, App{},
                   State<DbState>{}),
      make_command("local_runtime_cancel_download", Sync, Asr, installer::commands::local_runtime_cancel_download, App{}),
      make_command("local_runtime_revalidate_install", Sync, Asr, recovery::local_runtime_revalidate_install, App{},
                   State<DbState>{}),
      make_command("local_runtime_restore_previous", Sync, Asr, recovery::local_runtime_restore_previous, App{},
                   State<DbState>{}),
      make_command("local_runtime_clear_install", Sync, Asr, recovery::local_runtime_clear_install, App{},
                   State<DbState>{}),
  });
}

}  // namespace kerno::bridge::rows
