#pragma once
// The seven playback commands over the managed `NativeAudioState`.
#include <expected>
#include <filesystem>
#include <string>

#include "app/app_handle.hpp"
#include "db_state.hpp"
#include "native_audio/engine.hpp"
#include "native_audio/events.hpp"
#include "native_audio/types.hpp"

namespace kerno::native_audio::commands {

// The file playback opens for a resolved path: the container repair's result. Today the
// path passes through unchanged.
std::expected<std::filesystem::path, std::string> repair_container_for_playback(const std::filesystem::path& resolved,
                                                                                const DbState& state);

// Moves the stored audio path of the files that pointed at `resolved` to `repaired`.
std::expected<void, std::string> move_stored_audio_path(const DbState& state, const std::string& requested,
                                                        const std::filesystem::path& resolved,
                                                        const std::filesystem::path& repaired);

std::expected<types::NativeAudioSnapshot, std::string> native_audio_load(app::AppHandle& app, const DbState& state,
                                                                         engine::NativeAudioState& audio,
                                                                         const std::string& path, double duration_sec,
                                                                         events::EventEmitter on_event);
std::expected<void, std::string> native_audio_play(engine::NativeAudioState& audio);
std::expected<void, std::string> native_audio_pause(engine::NativeAudioState& audio);
std::expected<void, std::string> native_audio_seek(engine::NativeAudioState& audio, double time_sec);
std::expected<void, std::string> native_audio_set_rate(engine::NativeAudioState& audio, float rate);
std::expected<types::NativeAudioSnapshot, std::string> native_audio_snapshot(engine::NativeAudioState& audio);
void native_audio_stop(engine::NativeAudioState& audio);

}  // namespace kerno::native_audio::commands
