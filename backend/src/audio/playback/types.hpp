#pragma once
// The playback records sent to the front end: the nine events of a player's channel and
// the player snapshot.
#include <cstdint>
#include <optional>
#include <string>

#include "utils/json.hpp"

namespace kerno::audio::playback::types {

// One message on a player's event channel: {"event", "data"}, without "data" for the
// events that carry none.
struct NativeAudioEvent {
  std::string event;
  std::optional<Json> data;

  static NativeAudioEvent ready(double duration_sec);
  static NativeAudioEvent playing();
  static NativeAudioEvent paused();
  static NativeAudioEvent seeked(double sec);
  static NativeAudioEvent time_update(double sec);
  static NativeAudioEvent ended();
  static NativeAudioEvent underrun(std::uint32_t consecutive);
  static NativeAudioEvent device_changed(std::string message);
  static NativeAudioEvent error(std::string message);
};

Json to_json_value(const NativeAudioEvent& event);

struct NativeAudioSnapshot {
  bool playing = false;
  double current_time_sec = 0;
  double duration_sec = 0;
  float rate = 1;
  std::string path;
};

// An f32 as the shortest decimal that reads back as the same f32 (1.1f is 1.1, not 1.100000023841858).
double f32_wire_value(float value);

void to_json(Json& j, const NativeAudioSnapshot& snapshot);

}  // namespace kerno::audio::playback::types
