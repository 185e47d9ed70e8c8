/*
 * Picks an output format, opens and starts the device's stream, and manages the players whose
 * engine threads run the playback. A ring links the two sides of the output: its consumer goes
 * into the stream, its producer back to the caller, or on rebuild through a channel to the decode
 * side. Opening a player starts its engine thread and waits for a handshake carrying the shared
 * clock, from which snapshots are later read without asking the engine. Commands travel the other
 * way, through a channel. Stopping sends a command first and then joins the thread, either in the
 * caller or in a helper.
 */
#include "audio/playback/engine.hpp"

#include <chrono>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "audio/playback/decode.hpp"
#include "audio/playback/thread_name.hpp"
#include "utils/text.hpp"

namespace kerno::audio::playback::engine {

namespace fs = std::filesystem;

// ---- output opening ----

std::expected<host::StreamConfig, std::string> choose_stream_config(host::OutputDevice& device) {
  auto defaults = device.default_config();
  if (!defaults) return std::unexpected(fmt::format("读取输出配置失败: {}", defaults.error()));
  // A device that reports a rate of 0 is scored as if it had asked for 48000.
  const std::int64_t wanted = defaults->sample_rate == 0 ? 48000 : defaults->sample_rate;

  std::optional<host::StreamConfig> best;
  std::int64_t best_score = 0;
  if (auto ranges = device.supported_ranges()) {
    for (const auto& range : *ranges) {
      if (range.format != host::SampleFormat::F32 || range.min_rate > range.max_rate) continue;
      const std::int64_t rate = std::clamp<std::int64_t>(wanted, range.min_rate, range.max_rate);
      // Channel count outweighs rate distance at ordinary rates. With 48000 wanted, stereo at
      // 44100 scores 1,000,000 - 3,900 = 996,100, mono at 48000 scores 500,000 and six channels at
      // 48000 score 94,000.
      const std::int64_t base = range.channels == 2 ? 1'000'000
                                : range.channels == 1 ? 500'000
                                                      : 100'000 - 1000 * static_cast<std::int64_t>(range.channels);
      const std::int64_t score = base - std::abs(rate - wanted);
      // The strict comparison keeps the earlier range on a tie.
      if (!best || score > best_score) {
        best = host::StreamConfig{host::SampleFormat::F32, static_cast<std::uint32_t>(rate), range.channels};
        best_score = score;
      }
    }
  }
  // A failed range query also ends up here with no candidate, so the default format is then used
  // if it is not Other.
  if (best) return *best;
  if (defaults->format == host::SampleFormat::Other)
    return std::unexpected(fmt::format("无可用的 F32/I16/U16 输出格式（默认: {}）", defaults->format_name));
  return host::StreamConfig{defaults->format, defaults->sample_rate, defaults->channels};
}

std::expected<OpenedOutput, std::string> open_default_output(host::AudioHost& host,
                                                             const std::shared_ptr<clock::SharedClock>& clock,
                                                             const channel::Sender<output::StreamFault>& faults) {
  auto device = host.default_output_device();
  if (!device) return std::unexpected(std::string("无可用音频输出设备"));
  auto config = choose_stream_config(*device);
  if (!config) return std::unexpected(config.error());
  // The clock gets its rate and channel count before the stream exists, because the stream is
  // built with this same clock. Both are raised to at least 1, in the clock and in the
  // configuration alike.
  clock->sample_rate.store(std::max<std::uint32_t>(config->sample_rate, 1), std::memory_order_release);
  clock->channels.store(std::max<std::uint32_t>(config->channels, 1), std::memory_order_release);
  config->sample_rate = std::max<std::uint32_t>(config->sample_rate, 1);
  config->channels = std::max<std::uint16_t>(config->channels, 1);

  auto [producer, consumer] = ring::make_ring();
  if (config->format == host::SampleFormat::Other)
    return std::unexpected(fmt::format("不支持的输出采样格式: {}", host::sample_format_name(config->format)));
  auto stream = output::build_output_stream(*device, *config, clock, std::move(consumer), faults);
  if (!stream) return std::unexpected(fmt::format("创建音频输出流失败: {}", stream.error()));
  if (auto started = (*stream)->start(); !started)
    return std::unexpected(fmt::format("启动音频输出失败: {}", started.error()));
  return OpenedOutput{device->id(), device->is_default(), std::move(*stream), std::move(producer)};
}

std::expected<std::unique_ptr<host::OutputStream>, std::string> rebuild_output_stream(
    host::AudioHost& host, const std::shared_ptr<clock::SharedClock>& clock,
    const channel::Sender<ring::Producer>& producers, const channel::Sender<output::StreamFault>& faults, bool resume) {
  // The new ring starts empty, so the primed flag and the queued count of the old one are cleared
  // before the new stream can start. These changes stay in place even when opening fails.
  clock->primed.store(false, std::memory_order_release);
  clock->queued_samples.store(0, std::memory_order_release);
  clock->seek_generation.fetch_add(1, std::memory_order_acq_rel);
  auto opened = open_default_output(host, clock, faults);
  if (!opened) return std::unexpected(opened.error());
  // The new stream already runs at this point, but without a producer on the other side nothing
  // would fill its ring, so a failed handover drops the stream.
  if (!producers.send(std::move(opened->producer))) {
    opened->stream.reset();
    return std::unexpected(std::string("解码线程已停止，无法交接 producer"));
  }
  // A rebuild while paused, with resume false, leaves both flags as they were.
  if (resume || clock->play_requested.load(std::memory_order_acquire)) {
    clock->play_requested.store(true, std::memory_order_release);
    clock->playing.store(false, std::memory_order_release);
  }
  return std::move(opened->stream);
}

// ---- the player ----

double choose_duration(double hint, double probed) {
  // Zero, negative and NaN values all count as unknown, since none compares above 0. A hint of 180
  // with a probe of 183.5 gives 183.5.
  const bool h = hint > 0, p = probed > 0;
  if (h && p) return std::max(hint, probed);
  if (h) return hint;
  if (p) return probed;
  return 0;
}

PlayerHandle::PlayerHandle(channel::Sender<EngineCmd> commands, fs::path path, std::shared_ptr<clock::SharedClock> clock,
                           std::thread engine_thread)
    : commands_(std::move(commands)),
      path_(std::move(path)),
      clock_(std::move(clock)),
      engine_thread_(std::make_shared<std::optional<std::thread>>(std::move(engine_thread))) {}

PlayerHandle::~PlayerHandle() {
  std::lock_guard lock(*thread_mutex_);
  // Destroying a joinable std::thread would terminate the process. After either stop method the
  // optional is empty and nothing is left to detach.
  if (*engine_thread_ && (*engine_thread_)->joinable()) (*engine_thread_)->detach();
}

std::expected<std::unique_ptr<PlayerHandle>, std::string> PlayerHandle::open(std::shared_ptr<host::AudioHost> host,
                                                                             const fs::path& path,
                                                                             events::EventEmitter events,
                                                                             double duration_hint_sec) {
  const double duration = choose_duration(duration_hint_sec, decode::probe_duration_sec(path));
  auto [cmd_tx, cmd_rx] = channel::make_channel<EngineCmd>();
  auto [hs_tx, hs_rx] = channel::make_channel<Handshake>();
  std::thread engine;
  try {
    engine = std::thread(engine_main, std::move(host), std::move(cmd_rx), std::move(hs_tx), path, std::move(events),
                         duration);
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("启动音频引擎线程失败: {}", e.what()));
  }
  std::optional<Handshake> answer;
  const auto status = hs_rx.recv_timeout(std::chrono::seconds(30), answer);
  // Any status but Value, not just an expired wait, returns the timeout text. The thread is
  // detached because it may still be running.
  if (status != channel::RecvStatus::Value) {
    engine.detach();
    return std::unexpected(std::string("音频引擎启动超时"));
  }
  if (!*answer) {
    engine.detach();
    return std::unexpected(answer->error());
  }
  // The constructor is private, so std::make_unique could not call it. The double dereference goes
  // through the optional and then the expected.
  return std::unique_ptr<PlayerHandle>(new PlayerHandle(std::move(cmd_tx), path, std::move(**answer), std::move(engine)));
}

types::NativeAudioSnapshot PlayerHandle::snapshot() const {
  // Each field is loaded separately, so the values need not belong to one instant. A position of
  // 1,500,000 µs becomes 1.5 s and a rate of 1250 becomes 1.25.
  types::NativeAudioSnapshot s;
  s.playing = clock_->playing.load(std::memory_order_acquire);
  s.current_time_sec = static_cast<double>(clock_->position_us.load(std::memory_order_acquire)) / 1e6;
  s.duration_sec = static_cast<double>(clock_->duration_us.load(std::memory_order_acquire)) / 1e6;
  s.rate = static_cast<float>(clock_->rate_milli.load(std::memory_order_acquire)) / 1000.0f;
  s.path = utils::text::to_valid_utf8(path_.string());
  return s;
}

void PlayerHandle::stop() {
  commands_.send(EngineCmd{EngineCmd::Kind::Stop});
  std::optional<std::thread> engine;
  {
    std::lock_guard lock(*thread_mutex_);
    // Swapping the thread out gives it to exactly one caller; a later stop finds an empty optional
    // and returns. The join runs after the lock is released.
    engine.swap(*engine_thread_);
  }
  if (engine && engine->joinable()) engine->join();
}

void PlayerHandle::stop_detached() {
  commands_.send(EngineCmd{EngineCmd::Kind::Stop});
  std::optional<std::thread> engine;
  {
    std::lock_guard lock(*thread_mutex_);
    engine.swap(*engine_thread_);
  }
  if (!engine || !engine->joinable()) return;
  // Shared ownership keeps the thread reachable if the helper cannot be created; moved into the
  // lambda alone, it would be destroyed while still joinable.
  auto waiting = std::make_shared<std::thread>(std::move(*engine));
  try {
    std::thread([waiting] { waiting->join(); }).detach();
  } catch (const std::system_error&) {
    // Without a helper the engine thread still ends by itself.
    waiting->detach();
  }
}

// ---- the managed state ----

std::expected<void, std::string> NativeAudioState::send(EngineCmd cmd) {
  return with_player([&](PlayerHandle& player) -> std::expected<void, std::string> {
    // Success means the channel took the command, not that the engine has carried it out.
    if (!player.send(cmd)) return std::unexpected(std::string(kEngineStopped));
    return {};
  });
}

std::expected<void, std::string> NativeAudioState::replace(std::unique_ptr<PlayerHandle> next) {
  std::lock_guard lock(mutex);
  // The lock is held while the old engine thread is joined, so other callers wait until the new
  // player is in place. A null argument leaves no player loaded.
  if (player) player->stop();
  player = std::move(next);
  return {};
}

void NativeAudioState::stop() {
  std::lock_guard lock(mutex);
  auto old = std::move(player);
  if (old) old->stop();
}

void NativeAudioState::stop_detached_for_relocate() {
  std::unique_ptr<PlayerHandle> old;
  {
    std::lock_guard lock(mutex);
    // Only the move happens under the lock, so other callers see no player at once and do not wait
    // for the shutdown.
    old = std::move(player);
  }
  if (old) old->stop_detached();
}

}  // namespace kerno::audio::playback::engine
