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

// The render callback's state; `render` neither allocates nor locks. The position advances
// by the rate the playing audio was made at: the clock's rate at the last flush, or the rate
// of the stream a splice handed over to.
template <class T>
class RenderCallback {
 public:
  // Frames over which the old and the new stream of a splice are crossfaded: 8 ms at 48 kHz.
  static constexpr std::size_t kFadeFrames = 384;

  RenderCallback(std::shared_ptr<clock::SharedClock> clock, ring::Consumer consumer)
      : clock_(std::move(clock)),
        consumer_(std::move(consumer)),
        rate_milli_(clock_->rate_milli.load(std::memory_order_acquire)) {}

  void render(T* out, std::size_t n) {
    auto& c = *clock_;
    const bool playing = c.playing.load(std::memory_order_acquire);
    const std::uint64_t flush = c.flush_generation.load(std::memory_order_acquire);
    sample_rate_ = std::max<std::uint32_t>(c.sample_rate.load(std::memory_order_acquire), 1);
    const std::uint32_t channels = c.channels.load(std::memory_order_acquire);

    if (flush != last_flush_) {
      consumer_.discard_all();
      consumer_.end_splice();
      last_flush_ = flush;
      rate_milli_ = c.rate_milli.load(std::memory_order_acquire);
      c.flush_pending.store(false, std::memory_order_release);
    }
    if (!playing) return fill_silence(out, n);

    const std::size_t frame = std::max<std::uint32_t>(channels, 1);
    // A bounded play sounds up to its end and nothing after it; the ring keeps the rest.
    const std::size_t sounded = std::min(n, frames_before_hold(n / frame) * frame);
    std::size_t taken = 0, complete = 0, i = 0;
    bool starved = false;
    while (i < sounded) {
      if (const ring::Splice* splice = consumer_.splice()) {
        const auto step = hand_over(*splice, out, n, i, frame, taken, complete);
        if (step == HandOver::Done) continue;
        if (step == HandOver::Waiting) {
          fill_silence(out + i, n - i);
          starved = true;
          break;
        }
      }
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
    fill_silence(out + i, n - i);
    if (starved && c.playing.load(std::memory_order_acquire) && !c.ended.load(std::memory_order_acquire) &&
        !c.flush_pending.load(std::memory_order_acquire))
      c.underrun.store(true, std::memory_order_relaxed);
    if (taken > 0) c.consume_queued(taken);
    advance(complete);
  }

 private:
  enum class HandOver { OldStream, Waiting, Done };

  static void fill_silence(T* out, std::size_t n) { std::fill(out, out + n, SampleTraits<T>::silence); }

  std::uint64_t microseconds(std::size_t frames, std::uint32_t rate_milli) const {
    return static_cast<std::uint64_t>(
        std::floor(static_cast<double>(frames) / sample_rate_ * (static_cast<double>(rate_milli) / 1000.0) * 1e6));
  }

  // How many of `frames` the position may move on before a bounded play's end; all when unbounded.
  std::size_t frames_before_hold(std::size_t frames) const {
    const std::uint64_t hold = clock_->hold_at_us.load(std::memory_order_acquire);
    if (hold == 0) return frames;
    const std::uint64_t position = clock_->position_us.load(std::memory_order_acquire);
    if (position >= hold) return 0;
    const double per_frame_us = 1e6 / sample_rate_ * (static_cast<double>(rate_milli_) / 1000.0);
    const auto left = static_cast<std::uint64_t>(std::ceil(static_cast<double>(hold - position) / per_frame_us));
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, frames));
  }

  // Moves the position by `frames` played at the current rate; at the duration playback ends.
  void advance(std::size_t frames) {
    if (frames == 0) return;
    const std::uint64_t delta = microseconds(frames, rate_milli_);
    end_at_duration(clock_->position_us.fetch_add(delta, std::memory_order_acq_rel) + delta);
  }

  void end_at_duration(std::uint64_t position) {
    auto& c = *clock_;
    const std::uint64_t duration = c.duration_us.load(std::memory_order_acquire);
    if (duration != 0 && position >= duration) {
      c.position_us.store(duration, std::memory_order_release);
      c.play_requested.store(false, std::memory_order_release);
      c.playing.store(false, std::memory_order_release);
      c.ended.store(true, std::memory_order_release);
    }
  }

  // At a frame boundary with a splice posted: past its cut, and once the new stream holds what
  // the rest of this call and one more need, crossfades into the new stream where the old one
  // stands (new frames played over are skipped) and goes on there. Until then the old stream
  // plays on; with nothing of it left the call waits in silence.
  HandOver hand_over(const ring::Splice& splice, T* out, std::size_t n, std::size_t& i, std::size_t frame,
                     std::size_t& taken, std::size_t& complete) {
    if (splice.flush_generation != last_flush_) {
      consumer_.end_splice();
      return HandOver::OldStream;
    }
    const std::uint64_t read = consumer_.read_position();
    if (read < splice.cut_at) return HandOver::OldStream;
    const std::uint64_t old_left = splice.resume_at > read ? (splice.resume_at - read) / frame : 0;
    const double over = static_cast<double>((read - splice.cut_at) / frame);
    const std::uint32_t rate_milli = std::max<std::uint32_t>(splice.rate_milli, 1);
    auto skip = static_cast<std::uint64_t>(std::llround(over * rate_milli_ / rate_milli));
    // Never further than half the ring can hold.
    skip = std::min<std::uint64_t>(skip, consumer_.capacity() / 2 / frame);
    const std::size_t rest = (n - i) / frame;
    const std::uint64_t written = consumer_.write_position();
    // The decoder has written the new stream to the medium's end: it has all there is.
    const bool whole_stream = clock_->ended.load(std::memory_order_acquire);
    if (written < splice.resume_at + (skip + rest + n / frame) * frame && !whole_stream)
      return old_left > 0 ? HandOver::OldStream : HandOver::Waiting;
    const std::uint64_t new_frames = written > splice.resume_at ? (written - splice.resume_at) / frame : 0;
    skip = std::min(skip, new_frames);

    advance(complete);
    complete = 0;
    rate_milli_ = rate_milli;
    // One exchange: a seek stored meanwhile wins (its flush follows).
    std::uint64_t position = clock_->position_us.load(std::memory_order_acquire);
    const std::uint64_t start = splice.start_us + microseconds(skip, rate_milli_);
    if (clock_->position_us.compare_exchange_strong(position, start, std::memory_order_acq_rel)) end_at_duration(start);
    const std::size_t fade =
        std::min<std::size_t>({kFadeFrames * sample_rate_ / 48000, old_left, rest, new_frames - skip});
    const std::uint64_t fresh = splice.resume_at + skip * frame;
    for (std::size_t f = 0; f < fade; ++f) {
      const float w = static_cast<float>(f + 1) / static_cast<float>(fade + 1);
      for (std::size_t k = 0; k < frame; ++k, ++i) {
        const float old_sample = consumer_.at(read + f * frame + k);
        const float new_sample = consumer_.at(fresh + f * frame + k);
        out[i] = SampleTraits<T>::convert(old_sample + (new_sample - old_sample) * w);
      }
    }
    complete += fade;
    const std::uint64_t resumed = fresh + fade * frame;
    taken += static_cast<std::size_t>(resumed - read);
    consumer_.skip_to(resumed);
    consumer_.end_splice();
    return HandOver::Done;
  }

  std::shared_ptr<clock::SharedClock> clock_;
  ring::Consumer consumer_;
  std::uint64_t last_flush_ = 0;
  std::uint32_t rate_milli_;
  std::uint32_t sample_rate_ = 1;
};

// Builds (not starts) the output stream for `config`'s sample type, with the render
// callback over `consumer` and an error callback sending on `faults`. The error is the
// platform's own text.
std::expected<std::unique_ptr<host::OutputStream>, std::string> build_output_stream(
    host::OutputDevice& device, const host::StreamConfig& config, std::shared_ptr<clock::SharedClock> clock,
    ring::Consumer consumer, channel::Sender<StreamFault> faults);

}  // namespace kerno::audio::playback::output
