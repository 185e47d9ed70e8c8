// Real output through SDL's "disk" driver: the playback commands of the command table play
// an ffmpeg-made tone to the end at rates 1, 2 and 0.5, and the captured file is measured for its
// length and its dominant frequency; jumps during playback are read back from a recording whose tone
// changes every second. The disk driver offers no device information, so the opener asks for
// its fallback, float stereo at 48 kHz, which is how the capture is read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

#include "audio/playback_harness.hpp"
#include "support/capture_tones.hpp"

namespace kerno::testing {
namespace {

using namespace std::chrono_literals;
constexpr int kRate = kCaptureRate;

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
    return capture_left_channel(capture);
  }
};

TEST_F(SdlDiskPlayback, PlaysAToneToTheEndInItsLengthAtTheRateKeepingItsPitch) {
  PlaybackHarness h(audio::playback::host::sdl_host());
  const auto tone = h.db().root() / "tone.wav";
  auto made = run_process({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=44100:duration=4", "-ac", "2", tone.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  struct RateCase {
    double rate;
    double seconds;
    double tolerance;
  };
  for (const auto& c : {RateCase{1.0, 4.0, 0.15}, RateCase{2.0, 2.0, 0.15}, RateCase{0.5, 8.0, 0.3}}) {
    SCOPED_TRACE(c.rate);
    auto played = play_to_end(h, tone, c.rate, fmt::format("rate{}.raw", c.rate));
    std::size_t first = 0;
    EXPECT_NEAR(audible_seconds(played, first), c.seconds, c.tolerance);
    EXPECT_NEAR(dominant_frequency(played, first + kRate / 2), 440, 10);
  }
}

TEST_F(SdlDiskPlayback, WithoutAUsableDriverOrDeviceTheLoadFailsWithTheOpenersText) {
  TempDir dir;
  const auto empty_alsa_config = dir.path() / "alsa.conf";
  write_file(empty_alsa_config, "");
  // An unknown driver, and ALSA with nothing configured (as on a machine without a sound card).
  const std::vector<std::pair<const char*, std::string>> cases = {{"no-such-driver", ""},
                                                                  {"alsa", empty_alsa_config.string()}};
  for (const auto& [driver, alsa_config] : cases) {
    SCOPED_TRACE(driver);
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (alsa_config.empty()) unsetenv("ALSA_CONFIG_PATH");
    else setenv("ALSA_CONFIG_PATH", alsa_config.c_str(), 1);
    PlaybackHarness h(audio::playback::host::sdl_host());
    auto [answer, channel] = h.load(h.tone("tone.wav", 1.0));
    unsetenv("ALSA_CONFIG_PATH");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), Json("无可用音频输出设备"));
    ASSERT_EQ(h.log(channel).names(), std::vector<std::string>{"error"});
    EXPECT_EQ(h.log(channel).entries()[0].message["data"]["message"], "无可用音频输出设备");
  }
}

// Every jump plays from a recording whose tone names its second. The command is sent
// once playback has run past 1 s (so the ring holds seconds of read-ahead); the capture
// offset at the command tells where in the capture the listener was.
struct JumpCase {
  const char* name;
  bool pause_first;
  std::function<void(PlaybackHarness&)> command;
  // The second that must be heard next, from the position the listener was at.
  std::function<int(double)> expected_second;
};

TEST_F(SdlDiskPlayback, AfterASeekASegmentPlayOrARateChangeTheCaptureGoesOnAtTheTarget) {
  constexpr int kSeconds = 8;
  auto call = [](PlaybackHarness& h, const char* command, Json args = Json::object()) {
    EXPECT_TRUE(h.call(command, std::move(args)).has_value()) << command;
  };
  const std::vector<JumpCase> cases = {
      {"seek while playing", false, [&](PlaybackHarness& h) { call(h, "native_audio_seek", Json{{"timeSec", 5.0}}); },
       [](double) { return 5; }},
      {"segment play after a pause", true,
       [&](PlaybackHarness& h) {
         call(h, "native_audio_seek", Json{{"timeSec", 6.0}});
         call(h, "native_audio_play");
       },
       [](double) { return 6; }},
      {"rate change while playing", false,
       [&](PlaybackHarness& h) { call(h, "native_audio_set_rate", Json{{"rate", 1.5}}); },
       [](double at) { return static_cast<int>(at); }},
      {"rate change while paused, then play", true,
       [&](PlaybackHarness& h) {
         call(h, "native_audio_set_rate", Json{{"rate", 1.5}});
         call(h, "native_audio_play");
       },
       [](double at) { return static_cast<int>(at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackHarness h(audio::playback::host::sdl_host());
    const auto recording = h.db().root() / "steps.wav";
    write_stepped_tones_wav(recording, kSeconds);
    const auto capture = h.db().root() / "capture.raw";
    setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    auto [answer, channel] = h.load(recording, kSeconds);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    call(h, "native_audio_play");
    auto position = [&] { return (*h.call("native_audio_snapshot"))["currentTimeSec"].get<double>(); };
    ASSERT_TRUE(wait_until([&] { return position() >= 1.0; }, 10s));
    if (c.pause_first) {
      call(h, "native_audio_pause");
      ASSERT_TRUE(h.log(channel).wait_for("paused", 2s));
    }
    const double at = position();
    const std::size_t offset = capture_frames(capture);
    c.command(h);
    ASSERT_TRUE(wait_until([&] { return capture_frames(capture) >= offset + kRate; }, 10s));
    call(h, "native_audio_stop");

    const auto left = capture_left_channel(capture);
    const int expected = c.expected_second(at);
    const auto found = first_frame_of_second(left, offset, expected, kSeconds);
    ASSERT_TRUE(found.has_value()) << "second " << expected << " never heard after " << at << " s";
    // Sound follows within a device period or two, not after the read-ahead drained.
    EXPECT_LT(static_cast<double>(*found - offset) / kRate, 0.5);
    // And it goes on from there: 0.3 s of sound, of that second or the next.
    int audible = 0;
    for (std::size_t frame = *found; frame < *found + kRate * 3 / 10; frame += kRate / 100) {
      const auto heard = second_heard_at(left, frame, kSeconds);
      if (!heard) continue;
      ++audible;
      EXPECT_TRUE(*heard == expected || *heard == expected + 1) << "heard second " << *heard;
    }
    EXPECT_GE(audible, 25);
  }
}

}  // namespace
}  // namespace kerno::testing
