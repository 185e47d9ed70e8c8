/*
 * Exposes the native audio player as commands. The rows share one `NativeAudioState` descriptor,
 * so play, pause, seek, rate, snapshot and stop act on the same player state that load is given.
 * Only load also takes the app handle, the database state and a channel for events.
 */
#include "audio/playback/playback_cmd.hpp"
#include "bridge/command_table.hpp"
#include "storage/db_state.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> playback_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace cmd = audio::playback::playback_cmd;
  using audio::playback::engine::NativeAudioState;
  // One descriptor reused by the rows, so that they can't drift apart in the state key.
  const State<NativeAudioState> audio{"nativeAudio"};
  auto load = [](base::AppHandle& app, DbState& state, NativeAudioState& player, const std::string& path,
                 double duration_sec, const Channel& on_event) {
    // Captures the channel by copy: `on_event` is a reference parameter, and an emitter that
    // outlives this call would otherwise be left with a dangling one.
    return cmd::native_audio_load(app, state, player, path, duration_sec,
                                  audio::playback::events::EventEmitter([on_event](const Json& m) { on_event.send(m); }));
  };
  return {
      make_command("native_audio_load", Async, Project, load, App{}, State<DbState>{}, audio, Arg<std::string>{"path"},
                   Arg<double>{"durationSec"}, Arg<Channel>{"onEvent"}),
      make_command("native_audio_play", Sync, Project, cmd::native_audio_play, audio),
      make_command("native_audio_pause", Sync, Project, cmd::native_audio_pause, audio),
      make_command("native_audio_seek", Sync, Project, cmd::native_audio_seek, audio, Arg<double>{"timeSec"}),
      make_command("native_audio_set_rate", Sync, Project, cmd::native_audio_set_rate, audio, Arg<float>{"rate"}),
      make_command("native_audio_snapshot", Sync, Project, cmd::native_audio_snapshot, audio),
      make_command("native_audio_stop", Sync, Project, cmd::native_audio_stop, audio),
  };
}

}  // namespace kerno::bridge::rows
