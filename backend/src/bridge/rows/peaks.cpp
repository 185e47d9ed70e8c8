/*
 * Builds the command rows for waveform peaks and their cache. A row ties the name a caller sends
 * to a handler, a mode and descriptors that say where the handler's arguments come from: shared
 * state, the app handle or a named field of the call. Building the rows runs no handler.
 */
#include "db_state.hpp"
#include "dispatch/command_table.hpp"
#include "project/waveform_asset_cmd.hpp"
#include "project/waveform_peaks_cache_cmd.hpp"
#include "project/waveform_peaks_cmd.hpp"
#include "project/waveform_peaks_gc.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> peaks_rows() {
  using enum Mode;
  namespace peaks = project::waveform_peaks_cmd;
  namespace gc = project::waveform_peaks_gc;
  // `force` and `mediaDurationSec` are optional, so the handler must cope without them, while
  // `path` goes through `PathArg` and not plain `Arg`.
  return {
      make_command("ensure_waveform_peaks", Async, peaks::ensure_waveform_peaks, App{}, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"fileId"}, Arg<std::optional<bool>>{"force"},
                   Arg<std::optional<double>>{"mediaDurationSec"}),
      make_command("waveform_peaks_status", Sync, peaks::waveform_peaks_status, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"fileId"}),
      make_command("scoped_waveform_file_meta", Sync, project::waveform_asset_cmd::scoped_waveform_file_meta,
                   State<DbState>{}, PathArg<std::string>{"path"}),
      make_command("waveform_peaks_cache_info", Sync, gc::waveform_peaks_cache_info, State<DbState>{}),
      make_command("clear_orphan_waveform_peaks_cache", Sync, gc::clear_orphan_waveform_peaks_cache, State<DbState>{}),
      make_command("clear_waveform_peaks_for_file", Sync,
                   project::waveform_peaks_cache_cmd::clear_waveform_peaks_for_file, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"fileId"}),
  };
}

}  // namespace kerno::dispatch
