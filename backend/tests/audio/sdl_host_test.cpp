// Real output through SDL's "disk" driver: the playback commands of the command table play
// an ffmpeg-made tone to the end at rates 1, 2 and 0.5, and the captured file is measured for its
// length and its dominant frequency; jumps during playback are read back from a recording whose tone
// changes every second. The disk driver offers no device information, so the opener asks for
// its fallback, float stereo at 48 kHz, which is how the capture is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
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

// From capture frame `offset` on, second `expected` of a stepped recording of `seconds` is heard
// within a device period or two (not after the read-ahead drained) and goes on for 0.3 s, of that
// second or of up to `later` seconds after it.
void expect_goes_on_at(const std::vector<float>& left, std::size_t offset, int expected, int seconds, int later) {
  const auto found = first_frame_of_second(left, offset, expected, seconds);
  ASSERT_TRUE(found.has_value()) << "second " << expected << " never heard";
  EXPECT_LT(static_cast<double>(*found - offset) / kRate, 0.5);
  int audible = 0;
  for (std::size_t frame = *found; frame < *found + kRate * 3 / 10; frame += kRate / 100) {
    const auto heard = second_heard_at(left, frame, seconds);
    if (!heard) continue;
    ++audible;
    EXPECT_TRUE(*heard >= expected && *heard <= expected + later) << "heard second " << *heard;
  }
  EXPECT_GE(audible, 25);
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

  struct SteppedPlay {
    std::filesystem::path capture;
    std::uint64_t channel = 0;
  };
  // Starts playing a recording of `seconds` whose tone names its second into a fresh capture.
  SteppedPlay play_stepped_recording(PlaybackHarness& h, int seconds) {
    const auto recording = h.db().root() / "steps.wav";
    write_stepped_tones_wav(recording, seconds);
    SteppedPlay play{h.db().root() / "capture.raw"};
    setenv("SDL_DISKAUDIOFILE", play.capture.c_str(), 1);
    auto [answer, channel] = h.load(recording, seconds);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    play.channel = channel;
    EXPECT_TRUE(h.call("native_audio_play").has_value());
    return play;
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
    const auto [capture, channel] = play_stepped_recording(h, kSeconds);
    if (HasFailure()) return;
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

    SCOPED_TRACE(fmt::format("from {} s", at));
    expect_goes_on_at(capture_left_channel(capture), offset, c.expected_second(at), kSeconds, 1);
  }
}

// Play where playback already stands at the end of the recording, however it got there: the
// recording is read again from its start, as the listener hears from the capture, and the front
// end is told the jump back ("seeked" at 0) before "playing".
struct AtEndCase {
  const char* name;
  double rate;
  std::function<void(PlaybackHarness&, std::uint64_t channel)> to_the_end;
};

TEST_F(SdlDiskPlayback, PlayAtTheEndOfTheRecordingPlaysItAgainFromItsStart) {
  constexpr int kSeconds = 2;
  auto call = [](PlaybackHarness& h, const char* command, Json args = Json::object()) {
    EXPECT_TRUE(h.call(command, std::move(args)).has_value()) << command;
  };
  auto play_to_the_end = [&](PlaybackHarness& h, std::uint64_t channel) {
    call(h, "native_audio_play");
    EXPECT_TRUE(h.log(channel).wait_for("ended", 20s));
  };
  // Seeks and waits until the engine applied it.
  auto seek = [&](PlaybackHarness& h, std::uint64_t channel, double sec) {
    const std::size_t seeked = h.log(channel).named("seeked").size();
    call(h, "native_audio_seek", Json{{"timeSec", sec}});
    EXPECT_TRUE(h.log(channel).wait_for("seeked", 10s, seeked + 1));
  };
  const std::vector<AtEndCase> cases = {
      {"played to the end", 1.0, play_to_the_end},
      {"played to the end at rate 1.5", 1.5, play_to_the_end},
      {"sought past the end", 1.0, [&](PlaybackHarness& h, std::uint64_t channel) { seek(h, channel, 10.0); }},
      {"sought to the end while playing", 1.0,
       [&](PlaybackHarness& h, std::uint64_t channel) {
         call(h, "native_audio_play");
         EXPECT_TRUE(h.log(channel).wait_for("playing", 10s));
         seek(h, channel, kSeconds);
         EXPECT_TRUE(h.log(channel).wait_for("ended", 10s));
       }},
      {"paused at the end", 1.0,
       [&](PlaybackHarness& h, std::uint64_t channel) {
         seek(h, channel, kSeconds);
         call(h, "native_audio_pause");
       }},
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
    auto& log = h.log(channel);
    call(h, "native_audio_set_rate", Json{{"rate", c.rate}});
    c.to_the_end(h, channel);
    if ((*h.call("native_audio_snapshot"))["currentTimeSec"] != static_cast<double>(kSeconds)) {
      ADD_FAILURE() << "playback does not stand at the end";
      continue;
    }

    const std::size_t events_before = log.entries().size();
    const std::size_t playing_before = log.named("playing").size();
    const std::size_t offset = capture_frames(capture);
    call(h, "native_audio_play");
    if (!log.wait_for("playing", 10s, playing_before + 1)) {
      ADD_FAILURE() << "no \"playing\" after the play";
      continue;
    }
    ASSERT_TRUE(wait_until([&] { return capture_frames(capture) >= offset + kRate; }, 10s));
    call(h, "native_audio_stop");

    std::vector<std::string> after;
    const auto entries = log.entries();
    for (std::size_t i = events_before; i < entries.size(); ++i) {
      const auto& m = entries[i].message;
      if (m["event"] == "seeked") EXPECT_EQ(m["data"]["sec"], 0.0);
      if (m["event"] != "timeUpdate") after.push_back(m["event"].get<std::string>());
    }
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 2), (std::vector<std::string>{"seeked", "playing"}));

    expect_goes_on_at(capture_left_channel(capture), offset, 0, kSeconds, 0);
  }
}

// Speed changes during playback of a recording whose tone names its second. The capture must
// sound throughout, and wherever it passes from one second of the recording to the next, the
// playhead reported for that moment of the capture must name the same instant of the recording.
TEST_F(SdlDiskPlayback, ARateChangeDuringPlaybackKeepsTheSoundGoingAndThePlayheadOnWhatIsHeard) {
  constexpr int kSeconds = 12;
  PlaybackHarness h(audio::playback::host::sdl_host());
  const auto capture = play_stepped_recording(h, kSeconds).capture;
  if (HasFailure()) return;

  // The playhead at each capture length seen (the lowest, should a poll fall between the
  // device's call and its write).
  std::map<std::size_t, double> playhead;
  auto poll = [&] {
    const auto snapshot = h.call("native_audio_snapshot");
    const std::size_t frames = capture_frames(capture);
    if (!snapshot || frames == 0) return;
    const double at = (*snapshot)["currentTimeSec"].get<double>();
    auto [it, fresh] = playhead.emplace(frames, at);
    if (!fresh) it->second = std::min(it->second, at);
  };
  auto play_for = [&](std::size_t frames) {
    const std::size_t until = capture_frames(capture) + frames;
    return wait_until([&] {
      poll();
      return capture_frames(capture) >= until;
    }, 20s);
  };
  ASSERT_TRUE(wait_until([&] { return (*h.call("native_audio_snapshot"))["currentTimeSec"].get<double>() >= 0.5; }, 10s));

  struct Change {
    double rate;
    std::size_t offset = 0;
  };
  std::vector<Change> changes = {{1.5}, {0.75}, {2.0}, {1.0}};
  for (auto& change : changes) {
    change.offset = capture_frames(capture);
    ASSERT_TRUE(h.call("native_audio_set_rate", Json{{"rate", change.rate}}).has_value());
    ASSERT_TRUE(play_for(kRate * 8 / 5));
  }
  ASSERT_TRUE(h.call("native_audio_stop").has_value());
  const auto left = capture_left_channel(capture);
  const std::size_t end = changes.back().offset + kRate * 8 / 5;
  ASSERT_GE(left.size(), end);

  // No silence from the first change on.
  EXPECT_LE(longest_silence_ms(left, changes.front().offset, end), 10.0);

  // The playhead at a capture frame, between the polls around it.
  auto playhead_at = [&](std::size_t frame) -> std::optional<double> {
    auto hi = playhead.lower_bound(frame);
    if (hi == playhead.end() || hi == playhead.begin()) return std::nullopt;
    auto lo = std::prev(hi);
    const double share = static_cast<double>(frame - lo->first) / static_cast<double>(hi->first - lo->first);
    return lo->second + (hi->second - lo->second) * share;
  };
  // Each passage from second k to k + 1 of the recording: its capture frame (the first 50 ms
  // window of the new second, plus half a window) and the playhead there.
  std::vector<std::pair<std::size_t, int>> passages;
  std::optional<int> before;
  for (std::size_t frame = changes.front().offset; frame + kRate / 20 <= end; frame += kRate / 100) {
    const auto heard = second_heard_at(left, frame, kSeconds);
    if (heard && before && *heard == *before + 1) passages.emplace_back(frame + kRate / 40, *heard);
    if (heard) before = heard;
  }
  ASSERT_GE(passages.size(), 5u);
  for (const auto& [frame, second] : passages) {
    const auto at = playhead_at(frame);
    ASSERT_TRUE(at.has_value());
    EXPECT_NEAR(*at, second, 0.1) << "passage to second " << second;
  }
  // The rates are heard: two passages within one rate, a second of the recording apart in
  // the capture's time by that rate.
  // The change in force at a capture frame, once 0.3 s have passed since it.
  auto settled_change = [&](std::size_t frame) -> const Change* {
    const Change* in = nullptr;
    for (const auto& c : changes)
      if (c.offset <= frame) in = &c;
    return in && frame >= in->offset + kRate * 3 / 10 ? in : nullptr;
  };
  std::size_t spans = 0;
  for (std::size_t i = 0; i + 1 < passages.size(); ++i) {
    const Change* change = settled_change(passages[i].first);
    if (!change || change != settled_change(passages[i + 1].first)) continue;
    ++spans;
    EXPECT_NEAR(static_cast<double>(passages[i + 1].first - passages[i].first) / kRate, 1.0 / change->rate, 0.06)
        << "at rate " << change->rate;
  }
  EXPECT_GE(spans, 1u);
}

}  // namespace
}  // namespace kerno::testing
