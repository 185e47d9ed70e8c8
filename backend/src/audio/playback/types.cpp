/*
 * Builds the playback events and turns them and the player snapshot into JSON. The factories fix
 * each event's name and payload keys, and the converters copy them out, so a key changed here
 * changes what the receiver must read.
 */
#include "audio/playback/types.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace kerno::audio::playback::types {

namespace {
// Events without a payload bypass this helper and store nullopt, which to_json_value tells apart
// from an empty object.
NativeAudioEvent with_data(const char* name, Json data) { return {name, std::move(data)}; }
}  // namespace

NativeAudioEvent NativeAudioEvent::ready(double duration_sec) {
  return with_data("ready", Json{{"durationSec", duration_sec}});
}
NativeAudioEvent NativeAudioEvent::playing() { return {"playing", std::nullopt}; }
NativeAudioEvent NativeAudioEvent::paused() { return {"paused", std::nullopt}; }
NativeAudioEvent NativeAudioEvent::seeked(double sec) { return with_data("seeked", Json{{"sec", sec}}); }
NativeAudioEvent NativeAudioEvent::time_update(double sec) { return with_data("timeUpdate", Json{{"sec", sec}}); }
NativeAudioEvent NativeAudioEvent::ended() { return {"ended", std::nullopt}; }
NativeAudioEvent NativeAudioEvent::underrun(std::uint32_t consecutive) {
  return with_data("underrun", Json{{"consecutive", consecutive}});
}
NativeAudioEvent NativeAudioEvent::device_changed(std::string message) {
  return with_data("deviceChanged", Json{{"message", std::move(message)}});
}
NativeAudioEvent NativeAudioEvent::error(std::string message) {
  return with_data("error", Json{{"message", std::move(message)}});
}

Json to_json_value(const NativeAudioEvent& event) {
  Json j = Json::object();
  j["event"] = event.event;
  // An event without data gets no "data" key at all, not a null one.
  if (event.data) j["data"] = *event.data;
  return j;
}

// Widening the float directly would expose its binary rounding error, so the value goes through
// its shortest decimal text and is parsed as a double.
double f32_wire_value(float value) { return std::strtod(fmt::format("{}", value).c_str(), nullptr); }

// Whatever `j` held before is replaced.
void to_json(Json& j, const NativeAudioSnapshot& snapshot) {
  j = Json::object();
  j["playing"] = snapshot.playing;
  j["currentTimeSec"] = snapshot.current_time_sec;
  j["durationSec"] = snapshot.duration_sec;
  j["rate"] = f32_wire_value(snapshot.rate);
  j["path"] = snapshot.path;
}

}  // namespace kerno::audio::playback::types
