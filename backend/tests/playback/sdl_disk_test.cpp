// Real output through SDL's "disk" driver: the playback commands of the command table play
// an ffmpeg-made tone to the end, and the captured file is measured for its length and its
// dominant frequency. The disk driver offers no device information, so the opener asks for
// its fallback, float stereo at 48 kHz, which is how the capture is read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "playback/playback_harness.hpp"

namespace kerno::testing {
namespace {

using namespace std::chrono_literals;
constexpr int kRate = 48000;

std::vector<float> left_channel(const std::filesystem::path& capture) {
  const std::string bytes = read_file(capture);
  std::vector<float> left;
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    float x;
    std::memcpy(&x, bytes.data() + i, 4);
    left.push_back(x);
  }
  return left;
}

// Seconds between the first and the last clearly audible sample.
double audible_seconds(const std::vector<float>& samples, std::size_t& first) {
  first = 0;
  std::size_t last = 0;
  bool found = false;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < 0.05f) continue;
    if (!found) first = i;
    found = true;
    last = i;
  }
  return found ? static_cast<double>(last - first) / kRate : 0.0;
}

// The frequency in 200..900 Hz with the most energy over one second from `start`.
double dominant_frequency(const std::vector<float>& samples, std::size_t start) {
  double best = 0, best_power = -1;
  const std::size_t n = std::min<std::size_t>(kRate, samples.size() - start);
  for (int f = 200; f <= 900; ++f) {
    const double w = 2 * std::numbers::pi * f / kRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double s0 = samples[start + i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > best_power) {
      best_power = power;
      best = f;
    }
  }
  return best;
}

class SdlDiskPlayback : public ::testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "disk", 1); }

  // Plays the whole tone at `rate` into a fresh capture file and returns its left channel.
  std::vector<float> play_to_end(PlaybackHarness& h, const std::filesystem::path& tone, double rate,
                                 const std::string& capture_name) {
    const auto capture = h.db().root() / capture_name;
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    auto [answer, channel] = h.load(tone, 4.0);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    if (!answer) return {};
    EXPECT_TRUE(h.call("native_audio_set_rate", Json{{"rate", rate}}).has_value());
    EXPECT_TRUE(h.call("native_audio_play").has_value());
    EXPECT_TRUE(h.log(channel).wait_for("ended", 20s));
    EXPECT_TRUE(h.call("native_audio_stop").has_value());
    return left_channel(capture);
  }
};

TEST_F(SdlDiskPlayback, PlaysAToneToTheEndAtRateOneAndTwoKeepingItsPitch) {
  PlaybackHarness h(native_audio::host::sdl_host());
  const auto tone = h.db().root() / "tone.wav";
  auto made = run_process({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100:duration=4", "-ac", "2", tone.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  auto normal = play_to_end(h, tone, 1.0, "rate1.raw");
  std::size_t first = 0;
  EXPECT_NEAR(audible_seconds(normal, first), 4.0, 0.15);
  EXPECT_NEAR(dominant_frequency(normal, first + kRate), 440, 10);

  auto doubled = play_to_end(h, tone, 2.0, "rate2.raw");
  EXPECT_NEAR(audible_seconds(doubled, first), 2.0, 0.2);
  EXPECT_NEAR(dominant_frequency(doubled, first + kRate / 2), 440, 10);
}

TEST_F(SdlDiskPlayback, WithoutAUsableDriverTheLoadFailsWithTheOpenersText) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  PlaybackHarness h(native_audio::host::sdl_host());
  auto [answer, channel] = h.load(h.tone("tone.wav", 1.0));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), Json("无可用音频输出设备"));
  ASSERT_EQ(h.log(channel).names(), std::vector<std::string>{"error"});
  EXPECT_EQ(h.log(channel).entries()[0].message["data"]["message"], "无可用音频输出设备");
}

}  // namespace
}  // namespace kerno::testing
