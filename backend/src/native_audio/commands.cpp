/*
 * Carries out the audio player's commands on a shared NativeAudioState. Loading does the real
 * work: it resolves the path in a blocking task, updates the database if the playable file lies
 * elsewhere, opens a player and puts it into the state. Play, pause, seek and rate changes are
 * sent to that state as EngineCmd values, while a snapshot is read from the player directly.
 * Errors travel back to the caller as text.
 */
#include "native_audio/commands.hpp"

#include <fmt/format.h>

#include "media_base_dir.hpp"
#include "project/blocking_task.hpp"
#include "project/desktop_log.hpp"
#include "project/utils.hpp"

namespace kerno::native_audio::commands {

namespace fs = std::filesystem;
using engine::EngineCmd;

// Returns the path unchanged, so native_audio_load finds both paths equal and leaves the database
// alone.
std::expected<fs::path, std::string> repair_container_for_playback(const fs::path& resolved, const DbState&) {
  return resolved;
}

namespace {
// Keeps folders out of the log: "/audio/a.wav" gives "a.wav", and a path ending in a slash, which
// has no file name, gives "?".
std::string file_label(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.empty() ? "?" : name;
}
}  // namespace

std::expected<void, std::string> move_stored_audio_path(const DbState& state, const std::string& requested,
                                                        const fs::path& resolved, const fs::path& repaired) {
  auto old_path = project::utils::canonicalize_audio_storage_path(resolved.string());
  // If the old path has no canonical form, the text the caller asked for is used to find the row.
  // The new path has no such fallback, since it is the value to be stored.
  const std::string old_text = old_path ? *old_path : requested;
  auto new_path = project::utils::canonicalize_audio_storage_path(repaired.string());
  if (!new_path) return std::unexpected(new_path.error());
  auto conn = project::utils::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto changed = (*conn)->execute("UPDATE files SET audio_path = ?1, updated_at_ms = ?2 WHERE audio_path = ?3",
                                  *new_path, project::utils::now_ms(), old_text);
  if (!changed) return std::unexpected(fmt::format("更新音频路径失败: {}", changed.error().message));
  // The statement succeeds even when no row matches, so the count has to be checked;
  // native_audio_load then stops before opening a player.
  if (*changed == 0) {
    project::utils::append_desktop_log_line(state.app_data_root,
                                            fmt::format("audio_normalize path_update unmatched old={} new={}",
                                                        file_label(old_text), file_label(*new_path)));
    return std::unexpected(
        std::string("音频已重封装为 WAV，但数据库路径未更新（未匹配到记录）。请重新导入该文件。"));
  }
  return {};
}

std::expected<types::NativeAudioSnapshot, std::string> native_audio_load(app::AppHandle& app, const DbState& state,
                                                                         engine::NativeAudioState& audio,
                                                                         const std::string& path, double duration_sec,
                                                                         events::EventEmitter on_event) {
  struct Prepared {
    fs::path resolved;
    fs::path playable;
  };
  // The result has two layers: the outer error means the task itself failed, the inner one that a
  // step inside it did. Both are checked before the paths are read with **prepared.
  auto prepared = project::blocking_task::run_blocking_task(app, [&]() -> std::expected<Prepared, std::string> {
    auto resolved = media_base_dir::resolve_audio_path(state.app_data_root, path);
    if (!resolved) return std::unexpected(resolved.error());
    auto playable = repair_container_for_playback(*resolved, state);
    if (!playable) return std::unexpected(playable.error());
    return Prepared{*resolved, *playable};
  });
  if (!prepared) return std::unexpected(fmt::format("音频规范化任务失败: {}", prepared.error()));
  if (!*prepared) return std::unexpected(prepared->error());
  const auto& [resolved, playable] = **prepared;
  // Compares the spelling only, without touching the disk: "/a/./b.wav" and "/a/b.wav" count as
  // the same path.
  if (playable.lexically_normal() != resolved.lexically_normal()) {
    if (auto moved = move_stored_audio_path(state, path, resolved, playable); !moved)
      return std::unexpected(moved.error());
  }
  // A failure here returns before audio.replace is called, so the state is not asked to give up
  // its current player for one that did not open.
  auto player = engine::PlayerHandle::open(audio.host, playable, std::move(on_event), duration_sec);
  if (!player) return std::unexpected(player.error());
  // Taken before the player is moved into the state, after which this handle must not be used.
  auto snapshot = (*player)->snapshot();
  if (auto replaced = audio.replace(std::move(*player)); !replaced) return std::unexpected(replaced.error());
  return snapshot;
}

std::expected<void, std::string> native_audio_play(engine::NativeAudioState& audio) {
  return audio.send({EngineCmd::Kind::Play});
}

std::expected<void, std::string> native_audio_pause(engine::NativeAudioState& audio) {
  return audio.send({EngineCmd::Kind::Pause});
}

std::expected<void, std::string> native_audio_seek(engine::NativeAudioState& audio, double time_sec) {
  return audio.send({EngineCmd::Kind::Seek, time_sec});
}

std::expected<void, std::string> native_audio_set_rate(engine::NativeAudioState& audio, float rate) {
  // The 0 fills the time slot that Seek uses, so that the rate lands in the third field.
  return audio.send({EngineCmd::Kind::SetRate, 0, rate});
}

std::expected<types::NativeAudioSnapshot, std::string> native_audio_snapshot(engine::NativeAudioState& audio) {
  // The player is reached only inside the callback; the snapshot is returned by value, so no
  // reference to the player leaves it.
  return audio.with_player(
      [](engine::PlayerHandle& player) -> std::expected<types::NativeAudioSnapshot, std::string> {
        return player.snapshot();
      });
}

void native_audio_stop(engine::NativeAudioState& audio) { audio.stop(); }

}  // namespace kerno::native_audio::commands
