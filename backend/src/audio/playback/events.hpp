#pragma once
// The player's event channel as the playback threads see it: best effort, never blocking
// on the front end.
#include <functional>
#include <utility>

#include "audio/playback/types.hpp"
#include "utils/json.hpp"

namespace kerno::audio::playback::events {

class EventEmitter {
 public:
  using Sink = std::function<void(const Json&)>;
  EventEmitter() = default;
  explicit EventEmitter(Sink sink) : sink_(std::move(sink)) {}

  // Delivery failures are swallowed: events never stop the engine.
  void emit(const types::NativeAudioEvent& event) const {
    if (!sink_) return;
    try {
      sink_(types::to_json_value(event));
    } catch (...) {
    }
  }

 private:
  Sink sink_;
};

}  // namespace kerno::audio::playback::events
