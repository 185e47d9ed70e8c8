#include "db_state.hpp"
#include "dispatch/command_table.hpp"
#include "native_audio/commands.hpp"

namespace kerno::dispatch {

std::vector<CommandRow> playback_rows() {
  using enum Mode;
  namespace cmd = native_audio::commands;
  using native_audio::engine::NativeAudioState;
  const State<NativeAudioState> audio{"nativeAudio"};
  auto load = [](app::AppHandle& app, DbState& state, NativeAudioState& player, const std::string& path,
                 double duration_sec, const Channel& on_event) {
    return cmd::native_audio_load(app, state, player, path, duration_sec,
                                  native_audio::events::EventEmitter([on_event](const Json& m) { on_event.send(m); }));
  };
  return {
      make_command("native_audio_load", Async, load, App{}, State<DbState>{}, audio, Arg<std::string>{"path"},
                   Arg<double>{"durationSec"}, Arg<Channel>{"onEvent"}),
      make_command("native_audio_play", Sync, cmd::native_audio_play, audio),
      make_command("native_audio_pause", Sync, cmd::native_audio_pause, audio),
      make_command("native_audio_seek", Sync, cmd::native_audio_seek, audio, Arg<double>{"timeSec"}),
      make_command("native_audio_set_rate", Sync, cmd::native_audio_set_rate, audio, Arg<float>{"rate"}),
      make_command("native_audio_snapshot", Sync, cmd::native_audio_snapshot, audio),
      make_command("native_audio_stop", Sync, cmd::native_audio_stop, audio),
  };
}

}  // namespace kerno::dispatch
