#pragma once
// The playback engine: the managed state holding the one loaded player, the player handle
// with its opening handshake, the engine thread that owns the output stream and the decode
// thread, and the output opener with its rebuild.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/playback/channel.hpp"
#include "audio/playback/clock.hpp"
#include "audio/playback/events.hpp"
#include "audio/playback/host.hpp"
#include "audio/playback/output.hpp"
#include "audio/playback/ring.hpp"
#include "audio/playback/types.hpp"

namespace kerno::audio::playback::engine {

// What the engine thread is told; the order of the kinds is fixed.
struct EngineCmd {
  enum class Kind { Play, Pause, Seek, SetRate, Stop, Hold } kind;
  double target_sec = 0;  // Seek; Play and Hold: the end held at (none when not above 0)
  float rate = 1;         // SetRate
};

inline constexpr const char* kNoPlayer = "未加载音频";
inline constexpr const char* kEngineStopped = "音频引擎已停止";

// ---- output opening ----

struct OpenedOutput {
  std::string device_id;
  bool is_default = true;
  std::unique_ptr<host::OutputStream> stream;
  ring::Producer producer;
};

// The stream configuration for a device: the best-scored float range at the device's
// default rate, else the default configuration when its format is writable.
std::expected<host::StreamConfig, std::string> choose_stream_config(host::OutputDevice& device);

std::expected<OpenedOutput, std::string> open_default_output(host::AudioHost& host,
                                                             const std::shared_ptr<clock::SharedClock>& clock,
                                                             const channel::Sender<output::StreamFault>& faults);

std::expected<std::unique_ptr<host::OutputStream>, std::string> rebuild_output_stream(
    host::AudioHost& host, const std::shared_ptr<clock::SharedClock>& clock,
    const channel::Sender<ring::Producer>& producers, const channel::Sender<output::StreamFault>& faults, bool resume);

// ---- the engine thread ----

// Either the shared clock or the text of a failed start.
using Handshake = std::expected<std::shared_ptr<clock::SharedClock>, std::string>;

void engine_main(std::shared_ptr<host::AudioHost> host, channel::Receiver<EngineCmd> commands,
                 channel::Sender<Handshake> handshake, std::filesystem::path path, events::EventEmitter events,
                 double duration_sec);

// ---- the player ----

class PlayerHandle {
 public:
  // Starts the engine thread and waits (at most 30 s) for its handshake.
  static std::expected<std::unique_ptr<PlayerHandle>, std::string> open(std::shared_ptr<host::AudioHost> host,
                                                                        const std::filesystem::path& path,
                                                                        events::EventEmitter events,
                                                                        double duration_hint_sec);
  // A handle dropped without stop lets its engine thread end by itself.
  ~PlayerHandle();

  // False when the engine thread is gone.
  bool send(EngineCmd cmd) const { return commands_.send(cmd); }
  types::NativeAudioSnapshot snapshot() const;
  const std::filesystem::path& path() const { return path_; }

  // Tells the engine to stop and waits until its thread has ended.
  void stop();
  // Tells the engine to stop and lets a helper thread wait for it.
  void stop_detached();

 private:
  PlayerHandle(channel::Sender<EngineCmd> commands, std::filesystem::path path,
               std::shared_ptr<clock::SharedClock> clock, std::thread engine_thread);

  channel::Sender<EngineCmd> commands_;
  std::filesystem::path path_;
  std::shared_ptr<clock::SharedClock> clock_;
  std::shared_ptr<std::mutex> thread_mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::optional<std::thread>> engine_thread_;
};

// The duration a player uses: the larger of the hint and the probe when both are known.
double choose_duration(double hint_sec, double probed_sec);

// The managed state: the one loaded player.
struct NativeAudioState {
  explicit NativeAudioState(std::shared_ptr<host::AudioHost> host = host::sdl_host()) : host(std::move(host)) {}

  std::shared_ptr<host::AudioHost> host;
  std::mutex mutex;
  std::unique_ptr<PlayerHandle> player;

  // Runs `op` on the loaded player under the lock; "未加载音频" when none is loaded.
  template <class Op>
  auto with_player(Op op) -> decltype(op(std::declval<PlayerHandle&>())) {
    std::lock_guard lock(mutex);
    if (!player) return std::unexpected(std::string(kNoPlayer));
    return op(*player);
  }
  // Sends one command to the loaded player.
  std::expected<void, std::string> send(EngineCmd cmd);
  // Stops the old player (waiting for it) and keeps the new one.
  std::expected<void, std::string> replace(std::unique_ptr<PlayerHandle> next);
  // Stops playback and releases the player; never fails.
  void stop();
  // Releases the player at once; its engine thread winds down on its own.
  void stop_detached_for_relocate();
};

}  // namespace kerno::audio::playback::engine
