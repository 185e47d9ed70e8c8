#pragma once
#include <memory>
#include <mutex>

namespace kerno::native_audio::engine {

// The loaded player; the playback engine implements it.
class Player {
 public:
  virtual ~Player() = default;
  virtual void stop() = 0;
};

struct NativeAudioState {
  std::mutex mutex;
  std::unique_ptr<Player> player;

  // Stops playback and releases the player.
  void stop();
};

}  // namespace kerno::native_audio::engine
