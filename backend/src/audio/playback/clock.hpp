#pragma once
// The playback clock shared by the engine thread, the decode thread and the render
// callback: positions, generations and flags, every field an atomic.
#include <atomic>
#include <cmath>
#include <cstdint>

namespace kerno::audio::playback::clock {

struct SharedClock {
  std::atomic<std::uint64_t> seek_generation{0};
  std::atomic<std::uint64_t> flush_generation{0};
  std::atomic<std::uint64_t> tempo_generation{0};
  std::atomic<std::uint64_t> position_us{0};
  std::atomic<std::uint64_t> duration_us{0};
  std::atomic<std::uint64_t> queued_samples{0};
  // Where a bounded play holds (0: nowhere): the render callback plays up to it and then sounds
  // nothing, whatever the front end's own stop at that end takes.
  std::atomic<std::uint64_t> hold_at_us{0};
  std::atomic<std::uint32_t> rate_milli{1000};
  std::atomic<std::uint32_t> sample_rate{48000};
  std::atomic<std::uint32_t> channels{2};
  std::atomic<bool> playing{false};
  std::atomic<bool> play_requested{false};
  std::atomic<bool> primed{false};
  std::atomic<bool> shutdown{false};
  std::atomic<bool> flush_pending{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> underrun{false};
  std::atomic<bool> underrun_reported{false};

  explicit SharedClock(double duration_sec = 0.0) : duration_us(duration_to_us(duration_sec)) {}

  // Seconds to whole microseconds; negative, NaN and infinite durations count as unknown (0).
  static std::uint64_t duration_to_us(double sec) {
    if (!std::isfinite(sec) || sec <= 0.0) return 0;
    return static_cast<std::uint64_t>(sec * 1'000'000.0);
  }
  double duration_sec() const { return static_cast<double>(duration_us.load(std::memory_order_acquire)) / 1e6; }

  // Lowers queued_samples by `n`, never below 0.
  void consume_queued(std::uint64_t n) {
    std::uint64_t current = queued_samples.load(std::memory_order_relaxed);
    while (!queued_samples.compare_exchange_weak(current, current > n ? current - n : 0, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed)) {
    }
  }
};

}  // namespace kerno::audio::playback::clock
