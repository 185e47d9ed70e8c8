/*
 * Takes the player out under the lock, then stops and destroys it after unlocking.
 */
#include "native_audio/engine.hpp"

namespace kerno::native_audio::engine {

void NativeAudioState::stop() {
  std::unique_ptr<Player> player;
  {
    std::lock_guard lock(mutex);
    player = std::move(this->player);
  }
  if (player) player->stop();
}

}  // namespace kerno::native_audio::engine
