#pragma once
// The seven playback commands over the managed `NativeAudioState`. Loading repairs a damaged
// container first (and moves the stored path of a rebuilt file along).
#include <expected>
#include <filesystem>
#include <optional>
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
// "native_audio_play"; with `until_sec` the play sounds nothing past that point (a segment's end) and
// stands there playing, so that a stop the front end sends late never lets the next segment be heard.
// A play without it is unbounded.
std::expected<void, std::string> native_audio_play(engine::NativeAudioState& audio, std::optional<double> until_sec);
// "native_audio_hold": moves (or, without `until_sec`, lifts) the end of the play under way and
// changes nothing else; while paused it does nothing.
std::expected<void, std::string> native_audio_hold(engine::NativeAudioState& audio, std::optional<double> until_sec);
std::expected<void, std::string> native_audio_pause(engine::NativeAudioState& audio);
std::expected<void, std::string> native_audio_seek(engine::NativeAudioState& audio, double time_sec);
std::expected<void, std::string> native_audio_set_rate(engine::NativeAudioState& audio, float rate);
std::expected<types::NativeAudioSnapshot, std::string> native_audio_snapshot(engine::NativeAudioState& audio);
void native_audio_stop(engine::NativeAudioState& audio);

}  // namespace kerno::audio::playback::playback_cmd
