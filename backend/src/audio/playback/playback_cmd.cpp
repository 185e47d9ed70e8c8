/*
 * Serves the playback commands by passing each to the shared `NativeAudioState`. Loading is the
 * one with several stages: it resolves and repairs the file in a blocking task, opens a new player
 * on the result, and only then swaps that player into the state. The transport commands pack their
 * arguments into an `EngineCmd` and return whatever error `send` reports.
 */
#include "audio/playback/playback_cmd.hpp"

#include <fmt/format.h>

#include "audio/container_repair.hpp"
#include "base/blocking_task.hpp"
#include "storage/media_base/dir.hpp"

namespace kerno::audio::playback::playback_cmd {

namespace fs = std::filesystem;
using engine::EngineCmd;

// Each step returns early on failure, so `audio.replace` is not reached unless the file is
// repaired and the new player is open.
std::expected<types::NativeAudioSnapshot, std::string> native_audio_load(base::AppHandle& app, const DbState& state,
                                                                         engine::NativeAudioState& audio,
                                                                         const std::string& path, double duration_sec,
                                                                         events::EventEmitter on_event) {
  // The container repair moves the stored path of a rebuilt file before the original goes.
  auto prepared = base::blocking_task::run_blocking_task(app, [&]() -> std::expected<fs::path, std::string> {
    auto resolved = storage::media_base::dir::resolve_audio_path(state.app_data_root, path);
    if (!resolved) return std::unexpected(resolved.error());
    auto repaired = container_repair::normalize_stored_audio_in_place(state, path, *resolved);
    if (!repaired) return std::unexpected(repaired.error());
    // The repaired path is returned, not `*resolved`, because a rebuilt file may have a new path.
    return repaired->path;
  });
  // Two layers of failure: the outer one is the task itself and gets a prefix, the inner one is
  // the error of resolving or repairing and passes through as it is.
  if (!prepared) return std::unexpected(fmt::format("音频规范化任务失败: {}", prepared.error()));
  if (!*prepared) return std::unexpected(prepared->error());
  const fs::path& playable = **prepared;
  auto player = engine::PlayerHandle::open(audio.host, playable, std::move(on_event), duration_sec);
  if (!player) return std::unexpected(player.error());
  // Taken before the handle is moved into the state, since `player` can't be used after that.
  auto snapshot = (*player)->snapshot();
  if (auto replaced = audio.replace(std::move(*player)); !replaced) return std::unexpected(replaced.error());
  return snapshot;
}

std::expected<void, std::string> native_audio_play(engine::NativeAudioState& audio, std::optional<double> until_sec) {
  // A missing end travels as 0, so an explicit `until_sec` of 0 can't be told from none; 12.5 goes
  // out as 12.5.
  return audio.send({EngineCmd::Kind::Play, until_sec.value_or(0)});
}

std::expected<void, std::string> native_audio_hold(engine::NativeAudioState& audio, std::optional<double> until_sec) {
  return audio.send({EngineCmd::Kind::Hold, until_sec.value_or(0)});
}

std::expected<void, std::string> native_audio_pause(engine::NativeAudioState& audio) {
  return audio.send({EngineCmd::Kind::Pause});
}

std::expected<void, std::string> native_audio_seek(engine::NativeAudioState& audio, double time_sec) {
  return audio.send({EngineCmd::Kind::Seek, time_sec});
}

std::expected<void, std::string> native_audio_set_rate(engine::NativeAudioState& audio, float rate) {
  // The rate is the third field, so the time before it is filled with 0.
  return audio.send({EngineCmd::Kind::SetRate, 0, rate});
}

std::expected<types::NativeAudioSnapshot, std::string> native_audio_snapshot(engine::NativeAudioState& audio) {
  return audio.with_player(
      [](engine::PlayerHandle& player) -> std::expected<types::NativeAudioSnapshot, std::string> {
        return player.snapshot();
      });
}

void native_audio_stop(engine::NativeAudioState& audio) { audio.stop(); }

}  // namespace kerno::audio::playback::playback_cmd
