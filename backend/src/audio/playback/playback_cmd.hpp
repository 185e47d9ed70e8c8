#pragma once
// The seven playback commands over the managed `NativeAudioState`. Loading repairs a damaged
// container first (and moves the stored path of a rebuilt file along).
#include <expected>
#include <filesystem>
#include <string>

#include "audio/playback/engine.hpp"
#include "audio/playback/events.hpp"
#include "audio/playback/types.hpp"
#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::audio::playback::playback_cmd {

std::expected<types::NativeAudioSnapshot, std::string> native_audio_load(base::AppHandle& app, const DbState& state,
                                                                         engine::NativeAudioState& audio,
                                                                         const std::string& path, double duration_sec,
                                                                         events::EventEmitter on_event);
std::expected<void, std::string> native_audio_play(engine::NativeAudioState& audio);
std::expected<void, std::string> native_audio_pause(engine::NativeAudioState& audio);
std::expected<void, std::string> native_audio_seek(engine::NativeAudioState& audio, double time_sec);
std::expected<void, std::string> native_audio_set_rate(engine::NativeAudioState& audio, float rate);
std::expected<types::NativeAudioSnapshot, std::string> native_audio_snapshot(engine::NativeAudioState& audio);
void native_audio_stop(engine::NativeAudioState& audio);

}  // namespace kerno::audio::playback::playback_cmd
