// The playback commands and the engine thread against the fake output host: snapshots,
// the event sequence of a played file, seeking, rate clamps and the device fault table.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/playback_harness.hpp"
#include "fakes/fake_audio_host.hpp"

namespace kerno::testing {
namespace {

using namespace std::chrono_literals;
using audio::playback::host::ErrorCategory;

// The bound of every wait on the engine; none is expected to come near it.
constexpr auto kWait = 60s;

// Frames of interleaved `samples` in which any channel is not silent.
std::size_t sounding_frames(const std::vector<float>& samples, std::size_t channels) {
  std::size_t frames = 0;
  for (std::size_t i = 0; i + channels <= samples.size(); i += channels)
    frames += std::any_of(samples.begin() + i, samples.begin() + i + channels, [](float x) { return x != 0.0f; });
  return frames;
}

struct Fixture {
  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  PlaybackHarness h{host};
};

TEST(PlaybackCommands, LoadAnswersTheSnapshotAndSendsReady) {
  Fixture f;
  auto path = f.h.tone("tone.wav", 1.0);
  auto [answer, channel] = f.h.load(path, 0.5);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The probed 1 s beats the smaller hint.
  EXPECT_EQ(answer->dump(), Json({{"playing", false},
                                  {"currentTimeSec", 0.0},
                                  {"durationSec", 1.0},
                                  {"rate", 1.0},
                                  {"path", std::filesystem::canonical(path).string()}})
                                .dump());
  ASSERT_TRUE(f.h.log(channel).wait_for("ready", kWait));
  EXPECT_EQ(f.h.log(channel).named("ready")[0].message.dump(), R"({"event":"ready","data":{"durationSec":1.0}})");
  EXPECT_EQ(f.h.call("native_audio_snapshot")->dump(), answer->dump());
}

TEST(PlaybackCommands, TheLargerOfHintAndProbedDurationWins) {
  Fixture f;
  auto path = f.h.tone("tone.wav", 1.0);
  auto [answer, channel] = f.h.load(path, 2.5);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["durationSec"], 2.5);
}

TEST(PlaybackCommands, CommandsBeforeLoadAnswerNotLoadedAndStopIsAlwaysNull) {
  Fixture f;
  const std::vector<std::pair<std::string, Json>> cases = {
      {"native_audio_play", Json::object()},
      {"native_audio_hold", Json{{"untilSec", 1.0}}},
      {"native_audio_pause", Json::object()},
      {"native_audio_seek", Json{{"timeSec", 1.0}}},
      {"native_audio_set_rate", Json{{"rate", 1.5}}},
      {"native_audio_snapshot", Json::object()},
  };
  for (const auto& [command, args] : cases) {
    auto answer = f.h.call(command, args);
    ASSERT_FALSE(answer.has_value()) << command;
    EXPECT_EQ(answer.error(), Json("未加载音频")) << command;
  }
  for (int i = 0; i < 2; ++i) {
    auto stopped = f.h.call("native_audio_stop");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->is_null());
  }
}

TEST(PlaybackCommands, WithoutAnOutputDeviceLoadFailsWithTheOpenersTextOnBothPaths) {
  FakeAudioHost::Options options;
  options.has_device = false;
  auto host = std::make_shared<FakeAudioHost>(options);
  PlaybackHarness h(host);
  auto [answer, channel] = h.load(h.tone("tone.wav", 1.0));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), Json("无可用音频输出设备"));
  ASSERT_EQ(h.log(channel).names(), std::vector<std::string>{"error"});
  EXPECT_EQ(h.log(channel).entries()[0].message["data"]["message"], "无可用音频输出设备");
  EXPECT_EQ(h.call("native_audio_play").error(), Json("未加载音频"));
}

TEST(PlaybackCommands, AStreamThatCannotBeBuiltFailsTheLoad) {
  Fixture f;
  f.host->fail_builds("device gone");
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 1.0));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), Json("创建音频输出流失败: device gone"));
}

TEST(PlaybackEngine, PlaySendsPlayingSpacedTimeUpdatesThenEnded) {
  Fixture f;
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 1.0));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto& log = f.h.log(channel);
  FakeAudioHost::DeviceClock device(*f.host, 480, 10ms);  // 48 kHz in real time
  ASSERT_TRUE(f.h.call("native_audio_play").has_value());
  ASSERT_TRUE(log.wait_for("ended", kWait));

  auto names = log.names();
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[0], "ready");
  EXPECT_EQ(names[1], "playing");
  EXPECT_EQ(names.back(), "ended");
  // The report before "ended" carries the end position.
  EXPECT_EQ(names[names.size() - 2], "timeUpdate");
  EXPECT_DOUBLE_EQ(log.entries()[names.size() - 2].message["data"]["sec"].get<double>(), 1.0);
  auto updates = log.named("timeUpdate");
  ASSERT_GE(updates.size(), 10u);
  double last_sec = 0;
  for (std::size_t i = 0; i + 1 < updates.size(); ++i) {
    if (i > 0) EXPECT_GE(updates[i].at - updates[i - 1].at, 33ms) << i;
    const double sec = updates[i].message["data"]["sec"].get<double>();
    EXPECT_GE(sec, last_sec);
    last_sec = sec;
  }
  auto snapshot = f.h.call("native_audio_snapshot");
  EXPECT_EQ((*snapshot)["playing"], false);
  EXPECT_EQ((*snapshot)["currentTimeSec"], 1.0);
}

TEST(PlaybackEngine, SeeksAreClampedToTheMedia) {
  Fixture f;
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 1.0));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto& log = f.h.log(channel);
  const std::vector<std::pair<double, double>> cases = {{-5, 0}, {0.25, 0.25}, {7, 1.0}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(f.h.call("native_audio_seek", Json{{"timeSec", cases[i].first}}).has_value());
    ASSERT_TRUE(log.wait_for("timeUpdate", kWait, i + 1));
    auto seeked = log.named("seeked").back().message;
    EXPECT_EQ(seeked.dump(), Json({{"event", "seeked"}, {"data", {{"sec", cases[i].second}}}}).dump());
    auto entries = log.entries();
    EXPECT_EQ(entries.back().message.dump(),
              Json({{"event", "timeUpdate"}, {"data", {{"sec", cases[i].second}}}}).dump());
    EXPECT_EQ((*f.h.call("native_audio_snapshot"))["currentTimeSec"], cases[i].second);
  }
}

TEST(PlaybackEngine, RatesAreClampedAndRoundedToThousandths) {
  Fixture f;
  ASSERT_TRUE(f.h.load(f.h.tone("tone.wav", 1.0)).first.has_value());
  const std::vector<std::pair<double, double>> cases = {{0.1, 0.25}, {5, 3.0}, {1.5, 1.5}, {1.2345, 1.235}};
  for (const auto& [rate, applied] : cases) {
    ASSERT_TRUE(f.h.call("native_audio_set_rate", Json{{"rate", rate}}).has_value());
    EXPECT_TRUE(wait_until([&] { return (*f.h.call("native_audio_snapshot"))["rate"] == applied; }, kWait)) << rate;
  }
}

TEST(PlaybackEngine, PlayAtRateTwoAdvancesTwiceAsFastAsTheDevice) {
  Fixture f;
  ASSERT_TRUE(f.h.load(f.h.tone("tone.wav", 3.0)).first.has_value());
  ASSERT_TRUE(f.h.call("native_audio_set_rate", Json{{"rate", 2.0}}).has_value());
  ASSERT_TRUE(f.h.call("native_audio_play").has_value());
  // The device drains the flush of the rate change, then playback starts once primed.
  ASSERT_TRUE(wait_until(
      [&] {
        f.host->pull(480);
        return (*f.h.call("native_audio_snapshot"))["playing"] == true;
      },
      kWait));
  // The device plays 0.5 s of sound. A block it pulls while the decoder is short carries
  // silence where nothing was played, which moves nothing: only the frames that sound count,
  // however slowly the decoder runs.
  constexpr std::size_t kBlock = 480, kFrames = 50 * kBlock;
  const double start = (*f.h.call("native_audio_snapshot"))["currentTimeSec"].get<double>();
  std::size_t sounding = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        while (sounding < kFrames) {
          std::vector<float> block;
          f.host->pull(kBlock, &block);
          const std::size_t heard = sounding_frames(block, 2);
          sounding += heard;
          if (heard < kBlock) return false;  // the decoder is behind: let it catch up
        }
        return true;
      },
      kWait));
  const double sec = (*f.h.call("native_audio_snapshot"))["currentTimeSec"].get<double>();
  EXPECT_NEAR(sec - start, 2.0 * static_cast<double>(sounding) / 48000.0, 0.02) << sounding << " frames sounded";
}

// A segment's play names its end: the device hears the segment and nothing after it, however late
// the front end's own stop comes; the engine stands there as playing. The end can be moved or lifted
// without any other change, and a seek past it lifts it.
TEST(PlaybackEngine, ABoundedPlaySoundsUpToItsEndAndNothingAfter) {
  Fixture f;
  // Longer than the ring, so the decoder is still short of the end.
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 10.0));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto& log = f.h.log(channel);
  const auto snapshot = [&] { return *f.h.call("native_audio_snapshot"); };
  const auto position = [&] { return snapshot()["currentTimeSec"].get<double>(); };
  constexpr std::size_t kBlock = 480;
  // Device time runs until the position has stood at `end` for 100 blocks (1 s of device time);
  // answers the frames that sounded meanwhile.
  const auto sounding_until_still_at = [&](double end) {
    std::size_t sounding = 0, still_blocks = 0;
    EXPECT_TRUE(wait_until(
        [&] {
          for (int i = 0; i < 20 && still_blocks < 100; ++i) {
            std::vector<float> block;
            f.host->pull(kBlock, &block);
            sounding += sounding_frames(block, 2);
            still_blocks = position() >= end ? still_blocks + 1 : 0;
          }
          return still_blocks >= 100;
        },
        kWait));
    return sounding;
  };
  const auto goes_past = [&](double sec) {
    return wait_until(
        [&] {
          f.host->pull(kBlock);
          return position() > sec;
        },
        kWait);
  };

  ASSERT_TRUE(f.h.call("native_audio_play", Json{{"untilSec", 0.5}}).has_value());
  // Nothing past the end; the tone's own zero samples may leave a few frames of it silent.
  const std::size_t first = sounding_until_still_at(0.5);
  EXPECT_LE(first, 24'001u);
  EXPECT_GE(first, 24'000u - kBlock);
  // Standing at the end is no stalled clock: the engine does not rebuild its output.
  ASSERT_TRUE(f.host->wait_engine_reads(40));
  EXPECT_EQ(snapshot()["playing"], true);
  EXPECT_NEAR(position(), 0.5, 0.001);
  EXPECT_TRUE(log.named("deviceChanged").empty());

  // Moved later, the play sounds on up to the new end; lifted, it goes on.
  ASSERT_TRUE(f.h.call("native_audio_hold", Json{{"untilSec", 0.8}}).has_value());
  const std::size_t moved = sounding_until_still_at(0.8);
  EXPECT_NEAR(static_cast<double>(moved), 14'400.0, kBlock);
  ASSERT_TRUE(f.h.call("native_audio_hold").has_value());
  ASSERT_TRUE(goes_past(1.2)) << "a lifted end lets the play go on";

  // While paused an end changes nothing: no play resumes, and the next plain play is unbounded.
  ASSERT_TRUE(f.h.call("native_audio_pause").has_value());
  const double paused_at = position();
  ASSERT_TRUE(f.h.call("native_audio_hold", Json{{"untilSec", paused_at + 0.1}}).has_value());
  ASSERT_TRUE(f.host->wait_engine_reads(40));
  EXPECT_EQ(snapshot()["playing"], false);
  ASSERT_TRUE(f.h.call("native_audio_play").has_value());
  ASSERT_TRUE(goes_past(paused_at + 0.3));

  // A seek past the end of a bounded play lifts it.
  ASSERT_TRUE(f.h.call("native_audio_play", Json{{"untilSec", position() + 0.1}}).has_value());
  ASSERT_TRUE(f.h.call("native_audio_seek", Json{{"timeSec", 3.0}}).has_value());
  ASSERT_TRUE(goes_past(3.2)) << "after a seek past its end the play goes on unbounded";
}

TEST(PlaybackEngine, PlayingAndPausedAreAnnouncedOnlyWhenTheyChangeWhatTheFrontEndKnows) {
  Fixture f;
  // Longer than the ring, so the decoder is still short of the end.
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 10.0));
  ASSERT_TRUE(answer.has_value());
  auto& log = f.h.log(channel);
  ASSERT_TRUE(f.h.call("native_audio_pause").has_value());  // nothing was playing: no event
  ASSERT_TRUE(f.h.call("native_audio_play").has_value());   // "playing" once the ring is primed
  ASSERT_TRUE(log.wait_for("playing", kWait));
  ASSERT_TRUE(f.h.call("native_audio_play").has_value());  // audio queued: announced again at once
  ASSERT_TRUE(log.wait_for("playing", kWait, 2));
  ASSERT_TRUE(f.h.call("native_audio_pause").has_value());
  ASSERT_TRUE(log.wait_for("paused", kWait));
  ASSERT_TRUE(f.h.call("native_audio_pause").has_value());
  ASSERT_TRUE(f.host->wait_engine_reads(3));
  // Position reports come every 33 ms of playing, however slowly the commands arrive.
  auto names = log.names();
  std::erase(names, "timeUpdate");
  EXPECT_EQ(names, (std::vector<std::string>{"ready", "playing", "playing", "paused"}));
}

TEST(PlaybackEngine, AfterTheEndPauseSendsNothingAndPlayReadsTheFileAgainFromItsStart) {
  Fixture f;
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 0.3));
  ASSERT_TRUE(answer.has_value());
  auto& log = f.h.log(channel);
  {
    FakeAudioHost::DeviceClock device(*f.host, 480, 10ms);
    ASSERT_TRUE(f.h.call("native_audio_play").has_value());
    ASSERT_TRUE(log.wait_for("ended", kWait));
    ASSERT_TRUE(f.h.call("native_audio_pause").has_value());
    ASSERT_TRUE(f.h.call("native_audio_play").has_value());
    ASSERT_TRUE(log.wait_for("ended", kWait, 2));
  }
  auto names = log.names();
  std::erase(names, "timeUpdate");
  EXPECT_EQ(names, (std::vector<std::string>{"ready", "playing", "ended", "seeked", "playing", "ended"}));
  EXPECT_EQ(log.named("seeked")[0].message["data"]["sec"], 0.0);
  EXPECT_EQ((*f.h.call("native_audio_snapshot"))["currentTimeSec"], 0.3);
}

TEST(PlaybackEngine, LoadingASecondFileStopsTheFirstPlayer) {
  Fixture f;
  auto [first, first_channel] = f.h.load(f.h.tone("a.wav", 1.0));
  ASSERT_TRUE(first.has_value());
  auto [second, second_channel] = f.h.load(f.h.tone("b.wav", 2.0));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["durationSec"], 2.0);
  ASSERT_TRUE(f.h.call("native_audio_seek", Json{{"timeSec", 0.5}}).has_value());
  ASSERT_TRUE(f.h.log(second_channel).wait_for("seeked", kWait));
  EXPECT_TRUE(f.h.log(first_channel).named("seeked").empty());
}

// ---- device faults ----

struct FaultCase {
  const char* name;
  ErrorCategory category;
  std::vector<std::string> events;  // after "ready"
  std::string message;              // of the last event
};

class DeviceFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DeviceFaults, GiveTheirEventsAndTexts) {
  const auto& c = GetParam();
  Fixture f;
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 1.0));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(f.host->raise(c.category, "boom"));
  auto& log = f.h.log(channel);
  ASSERT_TRUE(log.wait_for(c.events.back(), kWait));
  ASSERT_TRUE(f.host->wait_engine_reads(3));
  auto names = log.names();
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), c.events);
  EXPECT_EQ(log.entries().back().message["data"]["message"], c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceFaults,
    ::testing::Values(FaultCase{"rerouted", ErrorCategory::Rerouted, {"deviceChanged"}, "output rebuilt after: boom"},
                      FaultCase{"invalidated", ErrorCategory::Invalidated, {"deviceChanged"}, "output rebuilt after: boom"},
                      FaultCase{"unavailable", ErrorCategory::DeviceUnavailable, {"deviceChanged"},
                                "output rebuilt after: boom"},
                      FaultCase{"busy", ErrorCategory::DeviceBusy, {"deviceChanged"},
                                "output rebuilt after device busy: boom"},
                      FaultCase{"permission", ErrorCategory::PermissionDenied, {"error"}, "音频输出权限被拒绝: boom"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaybackEngine, ARebuildAfterAFaultOpensANewStream) {
  Fixture f;
  ASSERT_TRUE(f.h.load(f.h.tone("tone.wav", 1.0)).first.has_value());
  EXPECT_EQ(f.host->builds(), 1);
  ASSERT_TRUE(f.host->raise(ErrorCategory::Rerouted, "moved"));
  EXPECT_TRUE(wait_until([&] { return f.host->builds() == 2; }, kWait));
}

TEST(PlaybackEngine, AFailedRebuildAfterAReroutedDeviceIsAnError) {
  Fixture f;
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 1.0));
  ASSERT_TRUE(answer.has_value());
  f.host->fail_builds("unplugged");
  ASSERT_TRUE(f.host->raise(ErrorCategory::DeviceUnavailable, "gone"));
  ASSERT_TRUE(f.h.log(channel).wait_for("error", kWait));
  EXPECT_EQ(f.h.log(channel).named("error")[0].message["data"]["message"],
            "输出设备失效且重建失败: 创建音频输出流失败: unplugged (gone)");
}

TEST(PlaybackEngine, ABusyDeviceIsRetriedThreeTimesHalfASecondApartThenSendsOneError) {
  Fixture f;
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 1.0));
  ASSERT_TRUE(answer.has_value());
  auto& log = f.h.log(channel);
  f.host->hold_clock();
  f.host->fail_builds("still busy", 200ms);  // each back-off counts from the end of a slow attempt
  ASSERT_TRUE(f.host->raise(ErrorCategory::DeviceBusy, "in use"));
  ASSERT_TRUE(f.host->wait_failed_builds(1));
  for (int retry = 1; retry <= 3; ++retry) {
    f.host->advance(499ms);
    ASSERT_TRUE(f.host->wait_engine_reads(3));
    EXPECT_EQ(f.host->failed_builds(), retry) << "retry " << retry << " came early";
    EXPECT_TRUE(log.named("error").empty()) << "before retry " << retry;
    f.host->advance(1ms);
    ASSERT_TRUE(f.host->wait_failed_builds(retry + 1)) << "retry " << retry;
  }
  ASSERT_TRUE(log.wait_for("error", kWait));
  EXPECT_EQ(log.named("error")[0].message["data"]["message"], "输出设备忙且重试失败: 创建音频输出流失败: still busy (in use)");
  // Nothing is tried again, however long the device stays busy.
  f.host->advance(10s);
  ASSERT_TRUE(f.host->wait_engine_reads(3));
  EXPECT_EQ(f.host->failed_builds(), 4);
  EXPECT_EQ(log.named("error").size(), 1u);
  EXPECT_TRUE(log.named("deviceChanged").empty());
  // The next load finds a working device again.
  f.host->allow_builds();
  EXPECT_TRUE(f.h.load(f.h.tone("next.wav", 1.0)).first.has_value());
}

TEST(PlaybackEngine, RepeatedXrunsSendOneUnderrunAndARestartCountsFromOne) {
  Fixture f;
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 1.0));
  ASSERT_TRUE(answer.has_value());
  auto& log = f.h.log(channel);
  f.host->hold_clock();
  const auto xrun_after = [&](std::chrono::milliseconds gap) {
    f.host->advance(gap);
    ASSERT_TRUE(f.host->raise(ErrorCategory::Xrun, "xrun"));
    ASSERT_TRUE(f.host->wait_engine_reads(3));
  };
  for (int i = 0; i < 5; ++i) xrun_after(100ms);
  ASSERT_TRUE(log.wait_for("underrun", kWait));
  xrun_after(1100ms);
  auto underruns = log.named("underrun");
  ASSERT_EQ(underruns.size(), 1u);
  EXPECT_EQ(underruns[0].message.dump(), R"({"event":"underrun","data":{"consecutive":3}})");
}

TEST(PlaybackEngine, StopEndsTheEngineAndItsEventsCease) {
  Fixture f;
  auto [answer, channel] = f.h.load(f.h.tone("tone.wav", 1.0));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(f.h.call("native_audio_stop").has_value());
  EXPECT_EQ(f.h.call("native_audio_play").error(), Json("未加载音频"));
  EXPECT_FALSE(f.host->live_config().has_value());
}

}  // namespace
}  // namespace kerno::testing
