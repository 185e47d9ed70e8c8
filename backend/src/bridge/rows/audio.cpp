/*
 * Binds the waveform peak and native playback commands to their handlers. The peak rows work from
 * the database state, while the playback rows share one player state and report events through a
 * channel supplied by the page at load time.
 */
#include "bridge/command_table.hpp"
#include "audio/peaks/asset_cmd.hpp"
#include "audio/peaks/cache_cmd.hpp"
#include "audio/peaks/gc.hpp"
#include "audio/peaks/peaks_cmd.hpp"
#include "audio/playback/playback_cmd.hpp"
#include "storage/db_state.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> peaks_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace peaks_cmd = audio::peaks::peaks_cmd;
  namespace gc = audio::peaks::gc;
  // Only ensure_waveform_peaks is Async, so the other rows run on the command thread. The three
  // cache rows are in the Asr permission set and the rest in Project, so moving a row between sets
  // changes who may call it.
  return {
      make_command("ensure_waveform_peaks", Async, Project, peaks_cmd::ensure_waveform_peaks, App{}, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"fileId"}, Arg<std::optional<bool>>{"force"},
                   Arg<std::optional<double>>{"mediaDurationSec"}),
      make_command("waveform_peaks_status", Sync, Project, peaks_cmd::waveform_peaks_status, State<DbState>{},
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

std::vector<CommandRow> playback_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace cmd = audio::playback::playback_cmd;
  using audio::playback::engine::NativeAudioState;
  // One descriptor reused by every playback row, so they all reach the same player.
  const State<NativeAudioState> audio{"nativeAudio"};
  // Adapts the page's channel to the emitter that the load handler expects. The channel is
  // captured by copy because on_event is a reference to the call's argument, and the emitter may
  // still send after the call has returned.
  auto load = [](base::AppHandle& app, DbState& state, NativeAudioState& player, const std::string& path,
                 double duration_sec, const Channel& on_event) {
    return cmd::native_audio_load(app, state, player, path, duration_sec,
                                  audio::playback::events::EventEmitter([on_event](const Json& m) { on_event.send(m); }));
  };
  // Load runs on a worker and the controls run on the command thread in arrival order. A play sent
  // straight after a load can therefore run before it finishes; a page that needs the new media
  // should wait for the load's answer.
  return {
      make_command("native_audio_load", Async, Project, load, App{}, State<DbState>{}, audio, Arg<std::string>{"path"},
                   Arg<double>{"durationSec"}, Arg<Channel>{"onEvent"}),
      make_command("native_audio_play", Sync, Project, cmd::native_audio_play, audio, Arg<std::optional<double>>{"untilSec"}),
      make_command("native_audio_hold", Sync, Project, cmd::native_audio_hold, audio, Arg<std::optional<double>>{"untilSec"}),
      make_command("native_audio_pause", Sync, Project, cmd::native_audio_pause, audio),
      make_command("native_audio_seek", Sync, Project, cmd::native_audio_seek, audio, Arg<double>{"timeSec"}),
      make_command("native_audio_set_rate", Sync, Project, cmd::native_audio_set_rate, audio, Arg<float>{"rate"}),
      make_command("native_audio_snapshot", Sync, Project, cmd::native_audio_snapshot, audio),
      make_command("native_audio_stop", Sync, Project, cmd::native_audio_stop, audio),
  };
}

}  // namespace kerno::bridge::rows
