#pragma once
// The output stream's two callbacks: the real-time render callback that empties the ring
// into the device and advances the playback position, and the error callback that turns
// platform stream errors into fault reports for the engine thread.
#include <algorithm>
#include <cmath>
#include <expected>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/playback/channel.hpp"
#include "audio/playback/clock.hpp"
#include "audio/playback/host.hpp"
#include "audio/playback/ring.hpp"

namespace kerno::audio::playback::output {

enum class FaultKind { Rerouted, Invalidated, DeviceUnavailable, DeviceBusy, PermissionDenied, Xrun, Other };

struct StreamFault {
  FaultKind kind = FaultKind::Other;
  std::string message;
};

FaultKind fault_kind_for(host::ErrorCategory category);
// The fixed English sentence of a category, for errors that carry no text of their own.
std::string category_sentence(host::ErrorCategory category);

// Converts ring samples to the device's sample type.
template <class T>
struct SampleTraits;
template <>
struct SampleTraits<float> {
  static constexpr float silence = 0.0f;
  static float convert(float x) { return std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f; }
};
template <>
struct SampleTraits<std::int16_t> {
  static constexpr std::int16_t silence = 0;
  static std::int16_t convert(float x) {
    return std::isfinite(x) ? static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f) : 0;
  }
};
template <>
struct SampleTraits<std::uint16_t> {
  static constexpr std::uint16_t silence = 32767;
  static std::uint16_t convert(float x) {
    if (!std::isfinite(x)) return silence;
    float v = (std::clamp(x, -1.0f, 1.0f) + 1.0f) * 0.5f * 65535.0f;
    return static_cast<std::uint16_t>(std::min(v, 65535.0f));
  }
};

// The render callback's state; `render` neither allocates nor locks.
template <class T>
class RenderCallback {
 public:
  RenderCallback(std::shared_ptr<clock::SharedClock> clock, ring::Consumer consumer)
      : clock_(std::move(clock)), consumer_(std::move(consumer)) {}

  void render(T* out, std::size_t n) {
    auto& c = *clock_;
    const bool playing = c.playing.load(std::memory_order_acquire);
    const std::uint32_t rate_milli = c.rate_milli.load(std::memory_order_acquire);
    const std::uint32_t sample_rate = c.sample_rate.load(std::memory_order_acquire);
    const std::uint32_t channels = c.channels.load(std::memory_order_acquire);
    const std::uint64_t flush = c.flush_generation.load(std::memory_order_acquire);

    if (flush != last_flush_) {
      consumer_.discard_all();
      last_flush_ = flush;
      c.flush_pending.store(false, std::memory_order_release);
    }
    if (!playing) return fill_silence(out, n);

    const std::size_t frame = std::max<std::uint32_t>(channels, 1);
    std::size_t taken = 0, complete = 0, i = 0;
    bool starved = false;
    while (i < n) {
      bool whole = true;
      for (std::size_t k = 0; k < frame && i < n; ++k, ++i) {
        float x;
        if (consumer_.pop(x)) {
          out[i] = SampleTraits<T>::convert(x);
          ++taken;
        } else {
          out[i] = SampleTraits<T>::silence;
          whole = false;
          starved = true;
        }
      }
      if (whole) ++complete;
    }
    if (starved && c.playing.load(std::memory_order_acquire) && !c.ended.load(std::memory_order_acquire) &&
        !c.flush_pending.load(std::memory_order_acquire))
      c.underrun.store(true, std::memory_order_relaxed);
    if (taken > 0) c.consume_queued(taken);
    if (complete > 0) {
      const float rate = static_cast<float>(rate_milli) / 1000.0f;
      const double advance = static_cast<double>(complete) / std::max<std::uint32_t>(sample_rate, 1) * rate * 1e6;
      const auto delta = static_cast<std::uint64_t>(std::floor(advance));
      const std::uint64_t position = c.position_us.fetch_add(delta, std::memory_order_acq_rel) + delta;
      const std::uint64_t duration = c.duration_us.load(std::memory_order_acquire);
      if (duration != 0 && position >= duration) {
        c.position_us.store(duration, std::memory_order_release);
        c.play_requested.store(false, std::memory_order_release);
        c.playing.store(false, std::memory_order_release);
        c.ended.store(true, std::memory_order_release);
      }
    }
  }

 private:
  static void fill_silence(T* out, std::size_t n) { std::fill(out, out + n, SampleTraits<T>::silence); }

  std::shared_ptr<clock::SharedClock> clock_;
  ring::Consumer consumer_;
  std::uint64_t last_flush_ = 0;
};

// Builds (not starts) the output stream for `config`'s sample type, with the render
// callback over `consumer` and an error callback sending on `faults`. The error is the
// platform's own text.
std::expected<std::unique_ptr<host::OutputStream>, std::string> build_output_stream(
    host::OutputDevice& device, const host::StreamConfig& config, std::shared_ptr<clock::SharedClock> clock,
    ring::Consumer consumer, channel::Sender<StreamFault> faults);

}  // namespace kerno::audio::playback::output
