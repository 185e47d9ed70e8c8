// The stages between the file and the device: the output opener's format choice, the
// render callback, the decode thread's helpers and the tempo stage with its interface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "audio/playback/decode.hpp"
#include "audio/playback/engine.hpp"
#include "audio/playback/output.hpp"
#include "audio/playback/signalsmith_tempo.h"
#include "audio/playback/tempo_processor.hpp"
#include "fakes/fake_audio_host.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"

namespace kerno::testing {
namespace {

namespace na = audio::playback;
using na::host::SampleFormat;
using na::host::SupportedRange;

// ---- output opener ----

struct ConfigCase {
  const char* name;
  FakeAudioHost::Options options;
  // No value means that the choice must fail with exactly the text in error.
  std::optional<na::host::StreamConfig> expected;
  std::string error;
};

// Builds fake-device options from a default configuration and the supported ranges, each given as
// format, channels, lowest rate and highest rate.
FakeAudioHost::Options device(na::host::DeviceConfig defaults, std::vector<SupportedRange> ranges) {
  FakeAudioHost::Options o;
  o.default_config = std::move(defaults);
  o.ranges = std::move(ranges);
  return o;
}

TEST(OutputOpener, ChoosesTheStreamConfigurationByScore) {
  // The device's default rate is the one aimed for, brought into the winning range: 48,000 against
  // 44,100 to 44,100 gives 44,100, and 44,100 against 8,000 to 22,050 gives 22,050. Channel count
  // outweighs an exact rate, which is why the first case gives up 48 kHz for stereo.
  const std::vector<ConfigCase> cases = {
      {"stereo range beats mono at the exact rate",
       device({SampleFormat::F32, "F32", 48000, 2},
              {{SampleFormat::F32, 1, 44100, 48000}, {SampleFormat::F32, 2, 44100, 44100}}),
       na::host::StreamConfig{SampleFormat::F32, 44100, 2}, ""},
      {"equal scores keep the first",
       device({SampleFormat::F32, "F32", 48000, 2},
              {{SampleFormat::F32, 2, 8000, 96000}, {SampleFormat::F32, 2, 8000, 192000}}),
       na::host::StreamConfig{SampleFormat::F32, 48000, 2}, ""},
      {"six channels score below mono",
       device({SampleFormat::F32, "F32", 44100, 6},
              {{SampleFormat::F32, 6, 8000, 96000}, {SampleFormat::F32, 1, 8000, 22050}}),
       na::host::StreamConfig{SampleFormat::F32, 22050, 1}, ""},
      {"a zero default rate scans for 48 kHz",
       device({SampleFormat::F32, "F32", 0, 2}, {{SampleFormat::F32, 2, 8000, 192000}}),
       na::host::StreamConfig{SampleFormat::F32, 48000, 2}, ""},
      {"no float range keeps an I16 default",
       device({SampleFormat::I16, "I16", 44100, 2}, {{SampleFormat::I16, 2, 8000, 96000}}),
       na::host::StreamConfig{SampleFormat::I16, 44100, 2}, ""},
      {"a 24-bit default without float ranges fails",
       device({SampleFormat::Other, "I24", 48000, 2}, {}), std::nullopt,
       "无可用的 F32/I16/U16 输出格式（默认: I24）"},
  };
  for (const auto& c : cases) {
    FakeAudioHost host(c.options);
    auto dev = host.default_output_device();
    auto chosen = na::engine::choose_stream_config(*dev);
    if (c.expected) {
      ASSERT_TRUE(chosen.has_value()) << c.name << ": " << chosen.error();
      EXPECT_EQ(chosen->format, c.expected->format) << c.name;
      EXPECT_EQ(chosen->sample_rate, c.expected->sample_rate) << c.name;
      EXPECT_EQ(chosen->channels, c.expected->channels) << c.name;
    } else {
      ASSERT_FALSE(chosen.has_value()) << c.name;
      EXPECT_EQ(chosen.error(), c.error) << c.name;
    }
  }
}

TEST(OutputOpener, AnUnreadableDefaultConfigurationIsReported) {
  FakeAudioHost::Options o;
  // The host's own text must come through after the opener's prefix.
  o.default_config_error = "no config";
  FakeAudioHost host(o);
  auto clock = std::make_shared<na::clock::SharedClock>();
  auto [faults, rx] = na::channel::make_channel<na::output::StreamFault>();
  auto opened = na::engine::open_default_output(host, clock, faults);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), "读取输出配置失败: no config");
}

TEST(OutputOpener, StoresTheChosenFormatAndNeverZero) {
  // With no ranges the I16 default is kept, although its rate and channel count are both 0. They
  // are stored as 1, because positions are worked out by dividing samples by channels and frames
  // by rate.
  FakeAudioHost host(device({SampleFormat::I16, "I16", 0, 0}, {}));
  auto clock = std::make_shared<na::clock::SharedClock>();
  auto [faults, rx] = na::channel::make_channel<na::output::StreamFault>();
  auto opened = na::engine::open_default_output(host, clock, faults);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(clock->sample_rate.load(), 1u);
  EXPECT_EQ(clock->channels.load(), 1u);
}

// ---- render callback ----

struct RenderRig {
  // The callback and the test share this clock: the test sets flags and counts as the feeding side
  // would, and reads back what the callback changed. Tests that check a position against a number
  // of frames set sample_rate themselves.
  std::shared_ptr<na::clock::SharedClock> clock = std::make_shared<na::clock::SharedClock>(0.0);
  na::ring::Producer producer;
  std::unique_ptr<na::output::RenderCallback<float>> render;
  // The audio queued is made at `rate_milli`.
  explicit RenderRig(std::uint32_t rate_milli = 1000) : producer(nullptr) {
    // make_ring returns both ends at once, so the producer starts out empty and is filled here.
    // The consumer moves into the callback, which is then the ring's only reader.
    clock->rate_milli = rate_milli;
    auto [p, c] = na::ring::make_ring();
    producer = std::move(p);
    render = std::make_unique<na::output::RenderCallback<float>>(clock, std::move(c));
    clock->channels = 2;
  }
  // Counts samples, not frames. The ring does not keep queued_samples itself, so each push has to
  // be matched by an addition here; the callback takes off what it plays or drops.
  void queue(std::size_t samples, float value = 0.5f) {
    std::vector<float> v(samples, value);
    producer.push(v.data(), v.size());
    clock->queued_samples += samples;
  }
  std::vector<float> pull(std::size_t samples) {
    // Filled with 9.0, which is neither silence nor queued audio, so a sample the callback failed
    // to write stands out.
    std::vector<float> out(samples, 9.0f);
    render->render(out.data(), out.size());
    return out;
  }
};

TEST(RenderCallback, AFlushDropsAllStaleAudioInOneCall) {
  RenderRig r;
  r.queue(100'000);
  r.clock->playing = true;
  // A flush is announced by both the pending flag and a new generation number. Playing is on as
  // well, so the silence below comes from the flush and not from a pause.
  r.clock->flush_pending = true;
  r.clock->flush_generation = 1;
  auto block = r.pull(512);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float x) { return x == 0.0f; }));
  EXPECT_FALSE(r.clock->flush_pending.load());
  EXPECT_EQ(r.clock->position_us.load(), 0u);
  // The next audio written is the next audio heard.
  r.queue(512, 0.25f);
  // Only 512 samples were asked for before, yet none of the 100,000 old ones at 0.5 may turn up
  // now.
  block = r.pull(512);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float x) { return x == 0.25f; }));
}

TEST(RenderCallback, PausedGivesSilenceAndKeepsThePosition) {
  RenderRig r;
  r.queue(1000);
  // playing was never set. The block must be silent and the queue untouched, so that resuming goes
  // on at the same sample.
  auto block = r.pull(256);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float x) { return x == 0.0f; }));
  EXPECT_EQ(r.clock->position_us.load(), 0u);
  EXPECT_EQ(r.clock->queued_samples.load(), 1000u);
}

TEST(RenderCallback, AStarvedBlockFlagsAnUnderrunAndCountsOnlyCompleteFrames) {
  RenderRig r;
  r.clock->sample_rate = 1000;
  r.queue(101);  // 50 frames and half of another
  r.clock->playing = true;
  auto block = r.pull(200);
  // Index 100 is the lone left sample of the 51st frame. It is still played, and silence starts
  // right after it. The odd sample also leaves the queue count, which reaches 0, but it adds
  // nothing to the position.
  EXPECT_EQ(block[100], 0.5f);
  EXPECT_EQ(block[101], 0.0f);
  EXPECT_TRUE(r.clock->underrun.load());
  EXPECT_EQ(r.clock->queued_samples.load(), 0u);
  EXPECT_EQ(r.clock->position_us.load(), 50'000u);  // 50 frames at 1 kHz
}

TEST(RenderCallback, RateTwoAdvancesTwoSecondsPerDeviceSecondAndClampsAtTheEnd) {
  RenderRig r(2000);
  r.clock->sample_rate = 1000;
  r.clock->duration_us = 3'000'000;
  r.queue(2000);
  r.clock->playing = true;
  r.clock->play_requested = true;
  // 2,000 samples are 1,000 frames, one second at 1 kHz; at rate 2 that covers two seconds of the
  // medium.
  r.pull(2000);
  EXPECT_EQ(r.clock->position_us.load(), 2'000'000u);
  r.queue(2000);
  // A second block would reach 4 s, but the medium is 3 s long. The position stops at the
  // duration, and playback and the request for it are both switched off.
  r.pull(2000);
  EXPECT_EQ(r.clock->position_us.load(), 3'000'000u);
  EXPECT_TRUE(r.clock->ended.load());
  EXPECT_FALSE(r.clock->playing.load());
  EXPECT_FALSE(r.clock->play_requested.load());
}

// A rate change hands the sound over to a stream written after the old one's read-ahead. The
// new stream's samples name their frame, so the output tells which frame was played.
TEST(RenderCallback, AHandOverCrossfadesIntoTheNewStreamWhereTheOldOneStands) {
  // All three are in frames. Queue and pull count samples, hence the factor 2 for stereo wherever
  // these are used.
  constexpr std::size_t kOld = 48'000, kNew = 20'000, kBlock = 1024;
  struct Case {
    const char* name;
    bool new_stream_late;       // written only after one call played on the old stream
    std::size_t skipped;        // new frames played over
    std::uint64_t position_us;  // after the call that hands over
  };
  // 1,024 frames at 48 kHz are 21,333 us at rate 1; a late hand-over skips the 512 new frames
  // that 1,024 old frames at rate 1 come to at rate 2.
  const Case cases[] = {
      {"new stream ready", false, 0, 2'000'000 + 42'666},
      {"new stream late", true, 512, 2'000'000 + 21'333 + 42'666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderRig r;
    r.clock->sample_rate = 48'000;
    r.clock->playing = true;
    r.queue(kOld * 2);
    // Ring positions count samples: the old stream fills 0 to 96,000 and the new one starts at
    // 96,000. start_us is the medium time of the new stream's first frame. The hand-over is posted
    // before that stream is written, so the callback must cope with finding nothing there yet.
    r.producer.post_splice({.cut_at = 0, .resume_at = kOld * 2, .start_us = 2'000'000, .rate_milli = 2000});
    auto write_new_stream = [&] {
      std::vector<float> v;
      // Frame f carries f / 100,000 in both channels, at most 0.19999, so it cannot be mistaken
      // for the old level of 0.5.
      for (std::size_t f = 0; f < kNew; ++f) v.insert(v.end(), 2, static_cast<float>(f) / 100'000.0f);
      r.producer.push(v.data(), v.size());
      r.clock->queued_samples += v.size();
    };
    if (c.new_stream_late) {
      // While the new stream is missing, the old one plays on unchanged; a posted hand-over alone
      // must not cause a gap.
      auto block = r.pull(kBlock * 2);
      EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float x) { return x == 0.5f; }));
      write_new_stream();
    } else {
      write_new_stream();
    }
    auto block = r.pull(kBlock * 2);
    EXPECT_FALSE(r.producer.splice_posted());
    EXPECT_FALSE(r.clock->underrun.load());
    // Crossfaded from the old stream's level, then the new stream from the frame skipped to.
    EXPECT_GT(block[0], 0.45f);
    // Compares neighbouring left samples over 384 frames, 8 ms at 48 kHz. A hard cut would jump by
    // nearly 0.5 in one step, while a fade spread over that stretch moves by little more than
    // 0.001 each time.
    for (std::size_t f = 1; f < 384; ++f) EXPECT_LT(std::abs(block[2 * f] - block[2 * f - 2]), 0.01f);
    // The last right sample names its frame: 1023 when the stream was ready (0.01023), 1535 when
    // 512 frames were skipped (0.01535). The 2 us allowed below cover rounding to whole
    // microseconds.
    EXPECT_FLOAT_EQ(block[2 * kBlock - 1], static_cast<float>(c.skipped + kBlock - 1) / 100'000.0f);
    EXPECT_NEAR(static_cast<double>(r.clock->position_us.load()), static_cast<double>(c.position_us), 2.0);
    // What is left queued is the rest of the new stream.
    EXPECT_EQ(r.clock->queued_samples.load(), (kNew - c.skipped - kBlock) * 2);
  }
}

TEST(RenderCallback, AFlushVoidsAPostedHandOver) {
  RenderRig r;
  r.clock->sample_rate = 1000;
  r.clock->playing = true;
  r.queue(2000);
  r.producer.post_splice({.cut_at = 0, .resume_at = 2000, .start_us = 5'000'000, .rate_milli = 2000});
  // Raises only the generation, without the pending flag, and that must be enough. The position is
  // set to 1 s, as a seek would do.
  r.clock->flush_generation = 1;
  r.clock->position_us = 1'000'000;
  // This call drops the old samples together with the posted hand-over. Were the hand-over still
  // alive, the next block would count from 5 s at rate 2 instead of from 1 s at rate 1.
  r.pull(64);
  r.queue(200, 0.25f);
  auto block = r.pull(200);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float x) { return x == 0.25f; }));
  EXPECT_FALSE(r.producer.splice_posted());
  EXPECT_EQ(r.clock->position_us.load(), 1'100'000u);  // 100 frames at 1 kHz, rate 1
}

TEST(RenderCallback, SampleConversionTable) {
  using I16 = na::output::SampleTraits<std::int16_t>;
  using U16 = na::output::SampleTraits<std::uint16_t>;
  using F32 = na::output::SampleTraits<float>;
  // NaN has to be caught explicitly, since its comparisons are false and an ordinary clamp lets it
  // through. It becomes silence in each format.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(F32::convert(2.0f), 1.0f);
  EXPECT_EQ(F32::convert(nan), 0.0f);
  EXPECT_EQ(I16::convert(1.0f), 32767);
  // -0.5 x 32767 is -16383.5, and the conversion cuts towards zero.
  EXPECT_EQ(I16::convert(-0.5f), -16383);
  EXPECT_EQ(I16::convert(nan), 0);
  EXPECT_EQ(U16::convert(1.0f), 65535);
  EXPECT_EQ(U16::convert(-1.0f), 0);
  // Unsigned samples have their silence in the middle: 0.0 falls at 32767.5 and is cut to 32767.
  // Writing 0 instead would be full negative deflection, heard as a click.
  EXPECT_EQ(U16::convert(nan), 32767);
  EXPECT_EQ(U16::silence, 32767);
}

// ---- decode helpers ----

TEST(DecodeThread, PrimingThresholdIsAFifthOfASecondOrTheWholeMedium) {
  // The result counts samples over all channels: 48,000 x 2 x 0.12 s = 11,520. A duration of 0
  // means that the length is unknown and sets no cap.
  EXPECT_EQ(na::decode::priming_threshold(48000, 2, 0), 11'520u);
  EXPECT_EQ(na::decode::priming_threshold(48000, 2, 10'000'000), 11'520u);
  // 50 ms hold only 4,800 samples. Waiting for 11,520 would never end, so the threshold drops to
  // what the medium can deliver.
  EXPECT_EQ(na::decode::priming_threshold(48000, 2, 50'000), 4'800u);  // 50 ms file
  // 4,000 x 1 x 0.12 s would be 480, which is raised to the lower limit of 1,024.
  EXPECT_EQ(na::decode::priming_threshold(4000, 1, 0), 1024u);
}

TEST(DecodeThread, ChannelMappingTable) {
  struct Case {
    std::vector<float> in;
    // Channel counts of the input and of the output. The input length is in samples, so six
    // samples with a source of 6 are a single frame and give two output samples.
    std::size_t source, out;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {{0.1f, 0.2f}, 1, 2, {0.1f, 0.1f, 0.2f, 0.2f}},                              // mono to both
      {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 6, 2, {0.1f, 0.2f}},                   // first two of six
      {{0.2f, 0.4f}, 2, 1, {0.3f}},                                                 // stereo averaged
      {{0.1f, 0.2f}, 2, 3, {0.1f, 0.2f, 0.2f}},                                     // last repeated
      {{2.0f, std::numeric_limits<float>::infinity()}, 1, 1, {1.0f, 0.0f}},         // sanitised
  };
  for (const auto& c : cases) {
    std::vector<float> out;
    na::decode::map_channels(c.in.data(), c.in.size(), c.source, c.out, out);
    // Must stop here on a mismatch, because the loop below indexes expected with out's size.
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
  }
}

// Ties the reader to the rebuild decision, which goes by error text. The prefix is not among the
// texts listed as eligible in the RemuxEligibility table of container_repair_test.cpp; "RIFF" and
// "malformed" are the words that matter there. If the reader's wording changes, repair may
// silently stop being tried.
TEST(DecodeThread, ReaderRefusesBrokenWavSizesWithTheWordsTheRepairLooksFor) {
  TempDir dir;
  auto good = dir.path() / "good.wav";
  write_tone_wav(good, 0.5, 16000, 440);
  EXPECT_TRUE(na::decode::MediaReader::open(good).has_value());
  EXPECT_NEAR(na::decode::probe_duration_sec(good), 0.5, 1e-6);

  auto bytes = read_file(good);
  // Only the RIFF size is broken; the data size stays right. The reader must refuse the file for
  // that alone.
  for (int i = 4; i < 8; ++i) bytes[i] = '\xff';  // a recording never finalised
  auto broken = dir.path() / "broken.wav";
  write_file(broken, bytes);
  auto opened = na::decode::MediaReader::open(broken);
  ASSERT_FALSE(opened.has_value());
  EXPECT_TRUE(opened.error().starts_with("探测音频失败: ")) << opened.error();
  EXPECT_NE(opened.error().find("RIFF"), std::string::npos);
  EXPECT_NE(opened.error().find("malformed"), std::string::npos);
  // The duration probe has no error channel: an unreadable file simply gives 0.
  EXPECT_EQ(na::decode::probe_duration_sec(broken), 0.0);

  // A file that cannot be opened has a different prefix from one that cannot be understood, and
  // the rebuild is not tried for it.
  auto missing = na::decode::MediaReader::open(dir.path() / "missing.wav");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("打开音频失败: ")) << missing.error();
  auto text = dir.path() / "notes.mp3";
  // An .mp3 name does not help: the content decides, and plain text fails in the probing step.
  write_file(text, "not audio at all");
  auto garbage = na::decode::MediaReader::open(text);
  ASSERT_FALSE(garbage.has_value());
  EXPECT_TRUE(garbage.error().starts_with("探测音频失败: ")) << garbage.error();
}

TEST(DecodeThread, EveryContainerDecodesToItsEnd) {
  TempDir dir;
  for (const char* name : {"tone.mp3", "tone.flac", "tone.ogg", "tone.m4a", "tone.wav"}) {
    const auto path = dir.path() / name;
    // The sine source is mono; -ac 2 makes it stereo, which is where the two channels expected
    // below come from.
    auto made = run_process({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", path.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto reader = na::decode::MediaReader::open(path);
    ASSERT_TRUE(reader.has_value()) << name << ": " << reader.error();
    auto track = (*reader)->default_track();
    ASSERT_TRUE(track.has_value()) << name;
    auto source = na::decode::PacketSource::make(**reader, track->stream_index);
    ASSERT_TRUE(source.has_value()) << name;
    std::vector<float> samples;
    int channels = 0;
    na::decode::ReadOutcome outcome;
    // next adds to samples on each call, so at the end the vector holds the whole file. Outcomes
    // other than the two errors just lead to another call.
    while ((outcome = (*source)->next(samples, channels)) != na::decode::ReadOutcome::EndOfStream) {
      // ASSERT, not EXPECT: if an error kept coming back, a loop that went on would never reach
      // the end of the stream.
      ASSERT_NE(outcome, na::decode::ReadOutcome::ReadError) << name;
      ASSERT_NE(outcome, na::decode::ReadOutcome::DecodeError) << name;
    }
    EXPECT_EQ(channels, 2) << name;
    // Divided by two channels and the rate, this gives seconds. The 0.06 s leave room for the
    // padding that lossy encoders add in whole codec frames.
    EXPECT_NEAR(static_cast<double>(samples.size()) / 2 / 44100, 2.0, 0.06) << name;
  }
}

// ---- tempo ----

TEST(TempoInterface, RefusesNullHandlesBuffersAndNegativeCounts) {
  auto* handle = kerno_signalsmith_tempo_new(48000, 2);
  ASSERT_NE(handle, nullptr);
  // Counts passed to the interface are frames, so 2,048 floats hold 1,024 stereo frames and 512
  // stays well inside. The 7.0 in the output shows whether a refused call wrote to it.
  std::vector<float> in(2048, 0.1f), out(2048, 7.0f);
  EXPECT_EQ(kerno_signalsmith_tempo_process(nullptr, in.data(), 512, out.data(), 512), -1);
  EXPECT_EQ(kerno_signalsmith_tempo_process(handle, nullptr, 512, out.data(), 512), -1);
  EXPECT_EQ(kerno_signalsmith_tempo_process(handle, in.data(), 512, nullptr, 512), -1);
  EXPECT_EQ(kerno_signalsmith_tempo_process(handle, in.data(), -1, out.data(), 512), -1);
  EXPECT_EQ(kerno_signalsmith_tempo_process(handle, in.data(), 512, out.data(), -4), -1);
  EXPECT_EQ(out[0], 7.0f);  // nothing written
  // Both calls must do nothing on a null handle; the test passes here simply by not crashing.
  kerno_signalsmith_tempo_reset(nullptr);
  kerno_signalsmith_tempo_free(nullptr);
  kerno_signalsmith_tempo_free(handle);
}

TEST(TempoInterface, WritesWhatTheKitHasReadyAndOnceFilledKeepsUp) {
  auto* handle = kerno_signalsmith_tempo_new(48000, 2);
  std::vector<float> in(2 * 1024, 0.1f), out(2 * 512, 7.0f);
  std::vector<int> written;
  // 1,024 frames in for 512 out means rate 2. Over 40 calls 20,480 frames are asked for, and more
  // than 16,384 must arrive.
  for (int i = 0; i < 40; ++i) written.push_back(kerno_signalsmith_tempo_process(handle, in.data(), 1024, out.data(), 512));
  // The return value is the number of frames really written, and 0 is a valid answer. A caller
  // must use that count and not the 512 it asked for.
  for (int n : written) EXPECT_TRUE(n >= 0 && n <= 512) << n;
  // The kit takes in a few blocks before it gives; no silence stands in for them.
  EXPECT_LT(written[0], 512);
  // Afterwards it stays behind the frames asked for by no more than its own latency (under 85 ms).
  EXPECT_GT(std::accumulate(written.begin(), written.end(), 0), 40 * 512 - 4096);
  kerno_signalsmith_tempo_free(handle);
}

TEST(TempoInterface, ConfiguresBlockAndIntervalFromTheRaisedRate) {
  // 4,000 Hz is raised to 8,000 first. The block is 0.12 s and the interval a quarter of it: 960
  // and 240 at 8 kHz, 5,292 and 1,323 at 44.1 kHz.
  auto low = na::tempo_kit::kit_config(4000);
  EXPECT_EQ(low.sample_rate, 8000);
  EXPECT_EQ(low.block_samples, 960);
  EXPECT_EQ(low.interval_samples, 240);
  auto cd = na::tempo_kit::kit_config(44100);
  EXPECT_EQ(cd.block_samples, 5292);
  EXPECT_EQ(cd.interval_samples, 1323);
}

TEST(TempoInterface, KeepsEveryOutputSampleFiniteAndInRange) {
  auto* handle = kerno_signalsmith_tempo_new(16000, 1);
  std::vector<float> in(4096);
  // Each seventh sample is NaN and the rest lie four times beyond full scale, so a stage that
  // passes bad input on would be caught.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = i % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : 4.0f;
  std::vector<float> out(1024);
  int written = 0;
  for (int i = 0; i < 16; ++i) {
    const int n = kerno_signalsmith_tempo_process(handle, in.data(), 2048, out.data(), 1024);
    ASSERT_GE(n, 0);
    written += n;
    for (int k = 0; k < n; ++k) ASSERT_TRUE(std::isfinite(out[k]) && out[k] >= -1.0f && out[k] <= 1.0f);
  }
  // Without this lower bound, a stage that wrote nothing would pass, since the inner loop would
  // never run.
  EXPECT_GT(written, 8 * 1024);
  kerno_signalsmith_tempo_free(handle);
}

TEST(TempoStage, RateRulesOfBothVariants) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float rate, kit, fallback;
  };
  // Both variants hold the rate within 0.25 to 3 and turn NaN into 1. They differ close to 1: the
  // kit variant snaps 1.005 to exactly 1, the fallback keeps it.
  const std::vector<Case> cases = {{1.005f, 1.0f, 1.005f}, {5, 3, 3}, {0.1f, 0.25f, 0.25f}, {nan, 1, 1}, {1.5f, 1.5f, 1.5f}};
  na::tempo_processor::TempoProcessor kit(48000, 2, 1);
  // Otherwise the object might be running on the fallback, and the kit column would be compared
  // with the wrong variant.
  ASSERT_TRUE(kit.uses_kit());
  na::tempo::PitchPreservingTempo fallback(48000, 2, 1);
  for (const auto& c : cases) {
    kit.set_rate(c.rate);
    fallback.set_rate(c.rate);
    EXPECT_FLOAT_EQ(kit.rate(), c.kit) << c.rate;
    EXPECT_FLOAT_EQ(fallback.rate(), c.fallback) << c.rate;
  }
}

TEST(TempoStage, FallbackSizesAt44100) {
  // At 44.1 kHz the window is 80 ms (3,528), the overlap 30 % of it, cut to 1,058, and the hop the
  // remainder, 3,528 - 1,058 = 2,470. The search radius of 882 is 20 ms.
  na::tempo::PitchPreservingTempo t(44100, 2, 1);
  EXPECT_EQ(t.window(), 3528u);
  EXPECT_EQ(t.overlap(), 1058u);
  EXPECT_EQ(t.hop(), 2470u);
  EXPECT_EQ(t.search_radius(), 882u);
}

// Input frames a stage consumes for `blocks` x 1024 output frames at `rate`.
template <class Stage>
std::size_t consumed_for(Stage& stage, std::size_t channels, std::size_t blocks) {
  // The 200,000 input frames are far more than the request needs, so a short result means the
  // stage stopped early and not that it ran dry.
  std::vector<float> in(channels * 200'000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
  stage.push_input(in.data(), in.size());
  stage.fill_output(blocks * 1024 * channels);
  std::size_t taken = 0;
  while (stage.waiting() > 0 && taken < blocks * 1024 * channels) {
    stage.take();
    ++taken;
  }
  // The count is of output samples taken, capped at the request. A result equal to the cap shows
  // that the stage filled it.
  return taken;
}

TEST(TempoStage, KitVariantConsumesRateTimesItsOutput) {
  // The second number is the input that 1,024 output frames use up: 1,024 x 2 = 2,048 and 1,024 x
  // 0.5 = 512.
  const std::vector<std::pair<float, std::size_t>> cases = {{2.0f, 2048}, {0.5f, 512}};
  for (const auto& [rate, per_block] : cases) {
    na::tempo_processor::TempoProcessor stage(48000, 1, rate);
    std::vector<float> in(per_block * 4, 0.2f);
    stage.push_input(in.data(), in.size());
    // The argument is a total to have waiting, not an amount to add; that is why the later request
    // for a fifth block says 5 x 1,024.
    stage.fill_output(4 * 1024);
    const std::size_t ready = stage.waiting();
    EXPECT_LE(ready, 4u * 1024) << rate;
    // Every input frame was used up by the four blocks: a fifth finds none.
    stage.fill_output(5 * 1024);
    EXPECT_EQ(stage.waiting(), ready) << rate;
    // What the kit still held comes out at the end: four blocks of output in all.
    stage.finish();
    EXPECT_EQ(stage.waiting(), 4u * 1024) << rate;
  }
}

// A 440 Hz tone whose loudness steps every 0.2 s: loud (0.6) in even steps, quiet (0.15) in odd ones.
constexpr int kStageRate = 48000;
// 48,000 / 5 = 9,600 frames to a step.
constexpr int kStepFrames = kStageRate / 5;
std::vector<float> loudness_steps(int steps) {
  std::vector<float> in(static_cast<std::size_t>(steps) * kStepFrames);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const float level = (i / kStepFrames) % 2 == 0 ? 0.6f : 0.15f;
    // The phase runs on across the steps and only the level changes, so a step edge can be found
    // by loudness alone.
    in[i] = level * std::cos(2 * std::numbers::pi_v<float> * 440 * static_cast<float>(i) / kStageRate);
  }
  return in;
}

bool loud_at(const std::vector<float>& out, std::size_t frame) {
  // 480 frames, 10 ms, a little over four periods of 440 Hz: long enough for a steady level and
  // short against a step. Where the window runs past the end, the sum is still divided by the full
  // 480, so a cut-off tail reads as quiet.
  constexpr std::size_t kWindow = kStageRate / 100;
  double energy = 0;
  for (std::size_t i = frame; i < frame + kWindow && i < out.size(); ++i) energy += out[i] * out[i];
  return std::sqrt(energy / kWindow) > 0.265;  // between the two levels' RMS, 0.42 and 0.11
}

// Everything a stage gives for `in` at `rate`, drained at the end.
template <class Stage>
std::vector<float> stretch_all(Stage& stage, const std::vector<float>& in) {
  stage.push_input(in.data(), in.size());
  // The largest possible request makes the stage work through its whole input. finish comes after
  // that, to bring out what is still held inside; only then is the output complete.
  stage.fill_output(std::numeric_limits<std::size_t>::max());
  stage.finish();
  std::vector<float> out;
  while (stage.waiting() > 0) out.push_back(stage.take());
  return out;
}

TEST(TempoStage, KitOutputPlaysItsInputFromTheFirstFrameToTheLast) {
  constexpr int kSteps = 6;
  const auto in = loudness_steps(kSteps);
  for (float rate : {2.0f, 0.5f}) {
    SCOPED_TRACE(rate);
    na::tempo_processor::TempoProcessor stage(kStageRate, 1, rate);
    const auto out = stretch_all(stage, in);
    // Output frame j plays input frame j x rate: the middle half of every step has its level.
    const double step_out = kStepFrames / rate;
    for (int k = 0; k < kSteps; ++k) {
      for (int q = 0; q <= 8; ++q) {
        // At rate 2 a step is 4,800 output frames and the 480-frame window is a tenth of it: the
        // last start at 0.65 ends at 0.75. At rate 0.5 the step has 19,200 frames and the window
        // ends sooner.
        const double at = 0.25 + 0.05 * q;  // the 10 ms window ends within three quarters of the step
        const auto frame = static_cast<std::size_t>((k + at) * step_out);
        EXPECT_EQ(loud_at(out, frame), k % 2 == 0) << "step " << k << " at " << at;
      }
    }
    // 57,600 input frames must give 28,800 at rate 2 and 115,200 at rate 0.5, within one frame for
    // rounding.
    EXPECT_NEAR(static_cast<double>(out.size()), in.size() / rate, 1.0);
  }
}

TEST(TempoStage, FinishGivesTheWholeStretchedLengthInBothVariants) {
  // An odd number of steps, so the last one (index 4) is loud. A lost tail or one padded with
  // silence would then fail the check at the end.
  const auto in = loudness_steps(5);
  for (float rate : {2.0f, 0.5f}) {
    SCOPED_TRACE(rate);
    na::tempo_processor::TempoProcessor kit(kStageRate, 1, rate);
    na::tempo::PitchPreservingTempo fallback(kStageRate, 1, rate);
    for (const auto& out : {stretch_all(kit, in), stretch_all(fallback, in)}) {
      EXPECT_NEAR(static_cast<double>(out.size()), in.size() / rate, 1.0);
      // The last step (loud) sounds into the last 50 ms (the kit's splices may bring it up to 30 ms early).
      EXPECT_TRUE(loud_at(out, out.size() - kStageRate / 20));
    }
  }
}

TEST(TempoStage, FallbackProducesOutputAtBothSidesOfOne) {
  // One rate that stretches and one that shortens. Even at 1.5 the 8,192 output samples need only
  // about 12,288 of the 200,000 put in.
  for (float rate : {0.5f, 1.5f}) {
    na::tempo::PitchPreservingTempo t(16000, 1, rate);
    EXPECT_EQ(consumed_for(t, 1, 8), 8u * 1024) << rate;
  }
}

}  // namespace
}  // namespace kerno::testing
