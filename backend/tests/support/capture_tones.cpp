/*
 * Writes a WAV whose pitch rises every second, and works out from a recorded capture which second
 * of it was heard, from which frame on, and with what gaps. A capture is read as raw frames of 8
 * bytes whose first 4 are the left sample as a float. The analysis functions work on that left
 * channel, and both writing and recognition take their pitches from stepped_tone_hz, so the two
 * stay in step.
 */
#include "support/capture_tones.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::testing {

namespace {

// The window lasts 50 ms, in which every tone completes whole cycles (200 Hz makes 10), so
// neighbouring tones 100 Hz apart separate well.
constexpr std::size_t kWindow = kCaptureRate / 20;
constexpr std::size_t kHop = kCaptureRate / 100;

// This is the Goertzel algorithm, which gives the power at one frequency without a full transform.
// The caller must make sure a whole window is left after frame.
double power_at(const std::vector<float>& left, std::size_t frame, double hz) {
  const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / kCaptureRate);
  double s1 = 0, s2 = 0;
  for (std::size_t i = frame; i < frame + kWindow; ++i) {
    const double s0 = left[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

}  // namespace

double stepped_tone_hz(int second) { return 200.0 + 100.0 * second; }

void write_stepped_tones_wav(const std::filesystem::path& path, int seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds) * kCaptureRate);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int second = static_cast<int>(i / kCaptureRate);
    const double t = static_cast<double>(i) / kCaptureRate;
    // The pitches are whole numbers of hertz, so each sine is back at zero when a second ends and
    // the change of tone makes no jump.
    samples[i] = static_cast<std::int16_t>(16383 * std::sin(2 * std::numbers::pi * stepped_tone_hz(second) * t));
  }
  write_pcm16_wav(path, samples, kCaptureRate);
}

// A capture that does not exist yet counts as zero frames, and an incomplete last frame is left
// out by the division.
std::size_t capture_frames(const std::filesystem::path& capture) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(capture, ec);
  return ec ? 0 : static_cast<std::size_t>(size / 8);
}

std::vector<float> capture_left_channel(const std::filesystem::path& capture) {
  const std::string bytes = read_file(capture);
  std::vector<float> left;
  left.reserve(bytes.size() / 8);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    float x;
    std::memcpy(&x, bytes.data() + i, 4);
    left.push_back(x);
  }
  return left;
}

// Measures from the first to the last loud sample, so pauses in between are included. When nothing
// is loud, both the result and first are 0.
double audible_seconds(const std::vector<float>& left, std::size_t& first) {
  first = 0;
  std::size_t last = 0;
  bool found = false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i]) < 0.05f) continue;
    if (!found) first = i;
    found = true;
    last = i;
  }
  return found ? static_cast<double>(last - first) / kCaptureRate : 0.0;
}

double longest_silence_ms(const std::vector<float>& left, std::size_t from, std::size_t to) {
  constexpr std::size_t kMs = kCaptureRate / 1000;
  std::size_t run = 0, longest = 0;
  for (std::size_t w = from; w + kMs <= std::min(to, left.size()); w += kMs) {
    double energy = 0;
    for (std::size_t i = w; i < w + kMs; ++i) energy += static_cast<double>(left[i]) * left[i];
    // A block of 1 ms is silent when its mean square is below 1e-4, a level of about 0.01. One
    // louder block ends the run, so the longest run of blocks is the gap in milliseconds.
    run = energy / kMs < 1e-4 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest);
}

// Gives no answer when the window passes the end or is too quiet. Otherwise the strongest
// candidate wins, so seconds has to cover every tone that may be playing.
std::optional<int> second_heard_at(const std::vector<float>& left, std::size_t frame, int seconds) {
  if (frame + kWindow > left.size()) return std::nullopt;
  double energy = 0;
  for (std::size_t i = frame; i < frame + kWindow; ++i) energy += static_cast<double>(left[i]) * left[i];
  // A half-scale sine has a mean square of 1/8; ask for at least half of the window sounding.
  if (energy / kWindow < 0.125 * 0.5) return std::nullopt;
  int best = 0;
  double best_power = -1;
  for (int k = 0; k < seconds; ++k) {
    const double power = power_at(left, frame, stepped_tone_hz(k));
    if (power > best_power) {
      best_power = power;
      best = k;
    }
  }
  return best;
}

// Moves on by 10 ms at a time, which limits the precision of the result. A window across a change
// of tone can already be won by the new one, so the frame may lie slightly before its true start.
std::optional<std::size_t> first_frame_of_second(const std::vector<float>& left, std::size_t from, int second,
                                                 int seconds) {
  for (std::size_t frame = from; frame + kWindow <= left.size(); frame += kHop)
    if (second_heard_at(left, frame, seconds) == second) return frame;
  return std::nullopt;
}

}  // namespace kerno::testing
