/*
 * Changes tempo by copying overlapping windows from `input_` to `output_`, reading the input at a
 * different pace than the output grows. Callers push samples, ask `fill_output` for an amount,
 * then `take` while `waiting()` is above zero; `finish` flushes the end, and `clear` must precede
 * a new stream. `position_` is the input frame where the next window should start, and moves back
 * whenever `trim` drops old input. `fed_` and `made_` count whole streams, regardless of what was
 * trimmed or taken, so `finish` can work out the exact length.
 */
#include "audio/playback/tempo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace kerno::audio::playback::tempo {

// The finite check comes first because `std::clamp` would let a NaN through, and one NaN would
// spoil every correlation sum it enters.
float sanitize_pcm_sample(float x) { return std::isfinite(x) ? std::clamp(x, -1.0f, 1.0f) : 0.0f; }

// Sizes are in frames. At 48000 the window is 3840 (80 ms), the overlap 1152, the hop 2688 and the
// radius 960; at 8000 the lower limits give 1024, 256, 768 and 192.
PitchPreservingTempo::PitchPreservingTempo(std::uint32_t sample_rate, std::uint32_t channels, float rate)
    : channels_(std::max<std::uint32_t>(channels, 1)) {
  const std::size_t c = std::max<std::uint32_t>(sample_rate, 8000);
  window_ = std::clamp<std::size_t>(c * 80 / 1000, 1024, 4096);
  // Below 10667 the 24 ms formula would give fewer than 256 frames, so 256 acts as the floor.
  overlap_ = sample_rate < 10'667 ? 256 : std::min(c * 24 / 1000, window_ / 2);
  hop_ = std::max<std::size_t>(window_ > overlap_ ? window_ - overlap_ : 0, 1);
  radius_ = std::clamp<std::size_t>(c / 50, 192, 1536);
  input_.reserve(4 * window_ * channels_);
  output_.reserve(4 * window_ * channels_);
  set_rate(rate);
}

void PitchPreservingTempo::set_rate(float rate) { rate_ = std::isfinite(rate) ? std::clamp(rate, 0.25f, 3.0f) : 1.0f; }

// `count` is in samples and should cover whole frames, as `fed_` drops a remainder.
void PitchPreservingTempo::push_input(const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) input_.push_back(sanitize_pcm_sample(samples[i]));
  fed_ += count / channels_;
}

// Appends input frames [from, to) to the output.
void PitchPreservingTempo::append_output(std::size_t from, std::size_t to) {
  output_.insert(output_.end(), input_.begin() + static_cast<std::ptrdiff_t>(from * channels_),
                 input_.begin() + static_cast<std::ptrdiff_t>(to * channels_));
  made_ += to - from;
}

// The target length uses the current rate for all input: 96000 frames at rate 2 give 48000. Each
// round adds a window plus twice the radius of silence so that the search has room, and the bound
// of 8 ends the loop if output stops growing.
void PitchPreservingTempo::finish() {
  if (finished_) return;
  const auto expected = static_cast<std::uint64_t>(std::llround(static_cast<double>(fed_) / rate_));
  const std::size_t pad = (window_ + 2 * radius_) * channels_;
  for (int guard = 0; made_ < expected && guard < 8; ++guard) {
    input_.insert(input_.end(), pad, 0.0f);
    fill_output(std::numeric_limits<std::size_t>::max());
  }
  // Whole windows overshoot the target, so the end is cut, but never into samples already taken.
  if (made_ > expected) {
    const auto surplus = static_cast<std::size_t>(made_ - expected) * channels_;
    output_.resize(output_.size() - std::min(surplus, output_.size() - read_));
  }
  finished_ = true;
}

// Needs `waiting()` above zero; the index isn't checked. Read samples are erased in batches,
// because erasing at the front shifts all the rest.
float PitchPreservingTempo::take() {
  float x = output_[read_++];
  if (read_ >= 4 * window_ * channels_) compact();
  return x;
}

void PitchPreservingTempo::compact() {
  if (read_ >= output_.size()) output_.clear();
  else output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(read_));
  read_ = 0;
}

// The rate survives a clear.
void PitchPreservingTempo::clear() {
  input_.clear();
  output_.clear();
  read_ = 0;
  position_ = 0;
  started_ = false;
  fed_ = 0;
  made_ = 0;
  finished_ = false;
}

// Channels are averaged so that one offset is chosen for all of them, which keeps them in step
// with each other.
float PitchPreservingTempo::input_mean(std::size_t frame) const {
  float sum = 0;
  for (std::size_t k = 0; k < channels_; ++k) sum += input_[frame * channels_ + k];
  return sum / static_cast<float>(channels_);
}

float PitchPreservingTempo::output_mean(std::size_t frame) const {
  float sum = 0;
  for (std::size_t k = 0; k < channels_; ++k) sum += output_[frame * channels_ + k];
  return sum / static_cast<float>(channels_);
}

// Keeps a radius plus a window before the position. At 48000 that is 4800 frames: position 10000
// drops 5200 and becomes 4800, its fraction intact.
void PitchPreservingTempo::trim() {
  const auto p = static_cast<std::size_t>(std::floor(std::max(position_, 0.0)));
  const std::size_t keep = radius_ + window_;
  if (p <= keep) return;
  const std::size_t drop = p - keep;
  if (input_frames() <= drop) return;
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop * channels_));
  position_ -= static_cast<double>(drop);
}

void PitchPreservingTempo::fill_output(std::size_t wanted) {
  compact();
  while (waiting() < wanted && !finished_) {
    if (!started_) {
      // The first window has no tail to match and is copied unchanged.
      if (input_frames() < window_) return;
      append_output(0, window_);
      started_ = true;
      position_ = static_cast<double>(hop_) * rate_;
      trim();
      continue;
    }
    const std::size_t radius = rate_ < 1.0f ? radius_ : std::max<std::size_t>(radius_ / 2, 96);
    const std::size_t frames = input_frames();
    const auto g = static_cast<std::int64_t>(std::max(std::floor(position_), 0.0));
    const auto lo_bound = std::max<std::int64_t>(g - static_cast<std::int64_t>(radius), 0);
    const auto hi_bound = std::min<std::int64_t>(static_cast<std::int64_t>(frames), g + static_cast<std::int64_t>(radius));
    // Returns until a whole window fits at the earliest candidate. At 48000 and rate 1.5 the first
    // target is 4032 and the radius 480, so more than 3552 + 3840 = 7392 input frames are needed.
    if (!(lo_bound < hi_bound && lo_bound + static_cast<std::int64_t>(window_) < static_cast<std::int64_t>(frames))) return;

    const auto t = static_cast<std::int64_t>(std::max(std::round(position_), 0.0));
    const std::int64_t first = std::max<std::int64_t>(t - static_cast<std::int64_t>(radius), 0);
    const std::int64_t last = std::min<std::int64_t>(static_cast<std::int64_t>(frames) - static_cast<std::int64_t>(window_) - 1,
                                                     t + static_cast<std::int64_t>(radius));
    const std::size_t out_frames = output_frames();
    std::int64_t d;
    // `first` can pass `last` by one when rounding lifts the target above the floor used in the
    // check; the fallback below then takes the last start that fits.
    if (first <= last && out_frames >= overlap_) {
      const std::size_t tail = out_frames - overlap_;
      double best = -std::numeric_limits<double>::infinity();
      d = first;
      for (std::int64_t cand = first; cand <= last; ++cand) {
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < overlap_; ++i) {
          const double a = output_mean(tail + i);
          const double b = input_mean(static_cast<std::size_t>(cand) + i);
          ab += a * b;
          aa += a * a;
          bb += b * b;
        }
        const double root = std::sqrt(aa * bb);
        // Dividing by the energies keeps loud passages from winning on level alone. Near silence
        // scores 0, and on a tie the earliest candidate stays.
        const double score = root <= 1e-6 ? 0.0 : ab / root;
        if (score > best) {
          best = score;
          d = cand;
        }
      }
    } else {
      d = std::max<std::int64_t>(std::min<std::int64_t>(static_cast<std::int64_t>(frames) - static_cast<std::int64_t>(window_) - 1, t), 0);
    }

    const auto first_frame = static_cast<std::size_t>(d);
    const auto start = first_frame * channels_;
    // The reader has left less than an overlap, so there is nothing to fade into and the window
    // goes in whole.
    if (out_frames < overlap_) {
      append_output(first_frame, first_frame + window_);
    } else {
      const std::size_t tail = (out_frames - overlap_) * channels_;
      for (std::size_t i = 0; i < overlap_; ++i) {
        // The weight rises from 0 to 1 along a half cosine and the two weights sum to 1, so
        // matching signals keep their level.
        const double w = overlap_ > 1 ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(overlap_ - 1)) : 1.0;
        for (std::size_t k = 0; k < channels_; ++k) {
          float& old = output_[tail + i * channels_ + k];
          const float fresh = input_[start + i * channels_ + k];
          old = sanitize_pcm_sample(static_cast<float>((1.0 - w) * old + w * fresh));
        }
      }
      // The overlap was blended in place, so only one hop of new frames is added.
      append_output(first_frame + overlap_, first_frame + window_);
    }
    // Counts from the start really chosen, not from the target.
    position_ = static_cast<double>(hop_) * rate_ + static_cast<double>(d);
    trim();
  }
}

}  // namespace kerno::audio::playback::tempo
