/*
 * Free functions that all work on one NativeAudioState passed in by reference and report failure
 * as text in the returned std::expected, except for stopping, which returns nothing.
 */
#pragma once
// The seven playback commands over the managed `NativeAudioState`. Loading repairs a damaged
// container first (and moves the stored path of a rebuilt file along).
#include <expected>
#include <filesystem>
#include <string>

#include "app/handle.hpp"
#include "audio/playback/engine.hpp"
#include "audio/playback/events.hpp"
#include "audio/playback/types.hpp"
#include "storage/db_state.hpp"

namespace kerno::audio::playback::commands {

// The one command that also needs the app handle and the database, as it may change a stored path.
std::expected<audio::playback::types::NativeAudioSnapshot, std::string> native_audio_load(app::AppHandle& app, const DbState& state,
                                                                         audio::playback::engine::NativeAudioState& audio,
                                                                         const std::string& path, double duration_sec,
                                                                         audio::playback::events::EventEmitter on_event);
std::expected<void, std::string> native_audio_play(audio::playback::engine::NativeAudioState& audio);
std::expected<void, std::string> native_audio_pause(audio::playback::engine::NativeAudioState& audio);
// The position is in seconds, while the shared clock counts microseconds.
std::expected<void, std::string> native_audio_seek(audio::playback::engine::NativeAudioState& audio, double time_sec);
// A factor with 1 as normal speed; the shared clock keeps thousandths, so 1.5 stands there as
// 1500.
std::expected<void, std::string> native_audio_set_rate(audio::playback::engine::NativeAudioState& audio, float rate);
std::expected<audio::playback::types::NativeAudioSnapshot, std::string> native_audio_snapshot(audio::playback::engine::NativeAudioState& audio);
// Has no error path, so callers need no handling after it.
void native_audio_stop(audio::playback::engine::NativeAudioState& audio);

}  // namespace kerno::audio::playback::commands
