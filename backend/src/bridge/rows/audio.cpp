#include "storage/db_state.hpp"
#include "audio/peaks/asset_cmd.hpp"
#include "audio/peaks/cache_cmd.hpp"
#include "audio/peaks/peaks_cmd.hpp"
#include "audio/peaks/gc.hpp"
#include "bridge/command_table.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> peaks_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace peaks = audio::peaks::peaks_cmd;
  namespace gc = audio::peaks::gc;
  return {
      make_command("ensure_waveform_peaks", Async, Project, peaks::ensure_waveform_peaks, App{}, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"fileId"}, Arg<std::optional<bool>>{"force"},
                   Arg<std::optional<double>>{"mediaDurationSec"}),
      make_command("waveform_peaks_status", Sync, Project, peaks::waveform_peaks_status, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"fileId"}),
      make_command("scoped_waveform_file_meta", Sync, Project, audio::peaks::asset_cmd::scoped_waveform_file_meta,
                   State<DbState>{}, PathArg<std::string>{"path"}),
      make_command("waveform_peaks_cache_info", Sync, Asr, gc::waveform_peaks_cache_info, State<DbState>{}),
      make_command("clear_orphan_waveform_peaks_cache", Sync, Asr, gc::clear_orphan_waveform_peaks_cache, State<DbState>{}),
      make_command("clear_waveform_peaks_for_file", Sync, Asr,
                   audio::peaks::cache_cmd::clear_waveform_peaks_for_file, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"fileId"}),
  };
}

}  // namespace kerno::bridge::rows
