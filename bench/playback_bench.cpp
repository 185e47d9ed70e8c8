// Native playback throughput and real-time cost. BM_DecodeToRing decodes a 1 h MP3 through
// the decode thread into the ring (a consumer drains it as fast as it fills) and reports
// its speed against `ffmpeg -i x -f null -` on the same file. BM_RenderWorstCase plays a
// 10 min file at rate 1.5 (through the tempo stage) and times every render call of 480
// frames (10 ms at 48 kHz), paced at four times real time, against that period: wall time
// (which includes the scheduler taking the core away) and the thread's own CPU time.
// BM_SeekToSound plays a recording whose tone changes every second through SDL's disk driver
// and seeks during playback; the capture tells how much audio passed between the command and
// the first sound of the target second. Its anchor, alternated with the seeks in the same run,
// is one device period: the wall time between two writes of the disk driver.
// BM_PlayLengthAtRate plays a 4 s tone to its end through the disk driver at rate 1 (the
// anchor), 2.0 and 0.5 in turn and reads the audible length of each capture.
// BM_RateChangeGap plays a continuous tone through the disk driver and changes the rate during
// playback; the capture gives the longest run of silence after each change. Its anchor is the
// same device period as BM_SeekToSound's, alternated with the changes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/playback/decode.hpp"
#include "audio/playback/output.hpp"
#include "audio/playback_harness.hpp"
#include "support/capture_tones.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace na = kerno::audio::playback;
using Clock = std::chrono::steady_clock;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// An MP3 of `seconds` of a swept tone, made once per run.
struct Media {
  kerno::testing::TempDir dir;
  fs::path path;
  explicit Media(int seconds, const char* name) : path(dir.path() / name) {
    run(fmt::format("ffmpeg -v error -nostdin -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration={}' "
                    "-af 'volume=0.5' -ac 2 -c:a libmp3lame -b:a 128k '{}'",
                    seconds, path.string()));
  }
};

double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Playback {
  std::shared_ptr<na::clock::SharedClock> clock;
  std::unique_ptr<na::output::RenderCallback<float>> render;
  std::thread decode;

  Playback(const fs::path& path, double duration, float rate) {
    clock = std::make_shared<na::clock::SharedClock>(duration);
    clock->rate_milli = static_cast<std::uint32_t>(rate * 1000);
    clock->play_requested = true;
    clock->playing = true;
    auto [producer, consumer] = na::ring::make_ring();
    render = std::make_unique<na::output::RenderCallback<float>>(clock, std::move(consumer));
    auto [tx, rx] = na::channel::make_channel<na::ring::Producer>();
    decode = std::thread([path, c = clock, p = std::move(producer), r = std::move(rx)]() mutable {
      na::decode::decode_loop(path, std::move(c), std::move(p), std::move(r), 48000, 2, {});
    });
    producers_keepalive = std::move(tx);
  }
  ~Playback() {
    clock->shutdown = true;
    decode.join();
  }
  // The end was reached and the render callback stopped playing.
  bool finished() const { return clock->ended.load() && !clock->playing.load(); }

  na::channel::Sender<na::ring::Producer> producers_keepalive;
};

void BM_DecodeToRing(benchmark::State& state) {
  Media media(3600, "hour.mp3");
  const auto ff_start = Clock::now();
  run(fmt::format("ffmpeg -v error -nostdin -i '{}' -f null -", media.path.string()));
  const double ffmpeg_sec = std::chrono::duration<double>(Clock::now() - ff_start).count();
  double ours_sec = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Playback playback(media.path, 3600, 1.0f);
    std::vector<float> block(16384);
    while (!playback.finished()) playback.render->render(block.data(), block.size());
    ours_sec = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(ours_sec);
  }
  state.counters["ffmpeg_s"] = ffmpeg_sec;
  state.counters["ours_s"] = ours_sec;
  state.counters["ratio_to_ffmpeg"] = ours_sec / ffmpeg_sec;
}
BENCHMARK(BM_DecodeToRing)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_RenderWorstCase(benchmark::State& state) {
  Media media(600, "ten.mp3");
  constexpr std::size_t kFrames = 480;
  const auto period = std::chrono::microseconds(10'000);
  std::vector<double> calls;  // wall time per call
  std::vector<double> cpu;    // this thread's CPU time per call (no preemption)
  for (auto _ : state) {
    Playback playback(media.path, 600, 1.5f);
    std::vector<float> block(kFrames * 2);
    auto next = Clock::now();
    while (!playback.finished()) {
      const double c0 = thread_cpu_us();
      const auto t0 = Clock::now();
      playback.render->render(block.data(), block.size());
      calls.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      cpu.push_back(thread_cpu_us() - c0);
      next += period / 4;
      std::this_thread::sleep_until(next);
    }
  }
  std::sort(calls.begin(), calls.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["worst_cpu_us"] = cpu.back();
  state.counters["p999_us"] = calls[calls.size() * 999 / 1000];
  state.counters["calls"] = static_cast<double>(calls.size());
  state.counters["worst_us"] = calls.back();
  state.counters["p99_us"] = calls[calls.size() * 99 / 100];
  state.counters["median_us"] = calls[calls.size() / 2];
  state.counters["period_us"] = 10'000;
  state.counters["worst_share_of_period"] = calls.back() / 10'000.0;
}
BENCHMARK(BM_RenderWorstCase)->Iterations(1)->Unit(benchmark::kSecond);

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Reports `name`'s p50, p95 and worst value in milliseconds; `with_max` false leaves the worst out.
void report_ms(benchmark::State& state, const std::string& name, const std::vector<double>& values, bool with_max = true) {
  state.counters[name + "_p50_ms"] = percentile(values, 0.5);
  state.counters[name + "_p95_ms"] = percentile(values, 0.95);
  if (with_max) state.counters[name + "_max_ms"] = percentile(values, 1.0);
}

// The anchor of the disk-driver benchmarks: one device period, the wall time between two
// writes of the capture.
double device_period_ms(const fs::path& capture) {
  using namespace std::chrono_literals;
  auto wait_frames = [&](std::size_t at_least) {
    return kerno::testing::wait_until([&] { return kerno::testing::capture_frames(capture) >= at_least; }, 10s);
  };
  wait_frames(kerno::testing::capture_frames(capture) + 1);
  const auto t0 = Clock::now();
  wait_frames(kerno::testing::capture_frames(capture) + 1);
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_SeekToSound(benchmark::State& state) {
  using namespace std::chrono_literals;
  using kerno::testing::capture_frames;
  constexpr int kSeconds = 8;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  kerno::testing::PlaybackHarness h(na::host::sdl_host());
  const auto recording = h.db().root() / "steps.wav";
  const auto capture = h.db().root() / "capture.raw";
  kerno::testing::write_stepped_tones_wav(recording, kSeconds);
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  if (!h.load(recording, kSeconds).first || !h.call("native_audio_play")) {
    state.SkipWithError("no playback through the disk driver");
    return;
  }
  auto wait_frames = [&](std::size_t at_least) {
    return kerno::testing::wait_until([&] { return capture_frames(capture) >= at_least; }, 10s);
  };
  wait_frames(kerno::testing::kCaptureRate / 2);
  struct Jump {
    std::size_t offset;
    int second;
  };
  std::vector<Jump> jumps;
  std::vector<double> periods_ms;
  int k = 0;
  for (auto _ : state) {
    periods_ms.push_back(device_period_ms(capture));
    // Program: a seek during playback, alternating between the seconds 6 and 2.
    const int second = k++ % 2 == 0 ? 6 : 2;
    const std::size_t offset = capture_frames(capture);
    h.call("native_audio_seek", kerno::Json{{"timeSec", static_cast<double>(second)}});
    jumps.push_back({offset, second});
    wait_frames(offset + kerno::testing::kCaptureRate / 2);
  }
  h.call("native_audio_stop");
  const auto left = kerno::testing::capture_left_channel(capture);
  std::vector<double> latency_ms;
  for (const auto& jump : jumps) {
    const auto found = kerno::testing::first_frame_of_second(left, jump.offset, jump.second, kSeconds);
    latency_ms.push_back(found ? static_cast<double>(*found - jump.offset) * 1000.0 / kerno::testing::kCaptureRate
                               : 1e9);
  }
  state.counters["seeks"] = static_cast<double>(jumps.size());
  report_ms(state, "sound", latency_ms);
  report_ms(state, "period", periods_ms, false);
}
BENCHMARK(BM_SeekToSound)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_RateChangeGap(benchmark::State& state) {
  using namespace std::chrono_literals;
  using kerno::testing::capture_frames;
  constexpr int kRate = kerno::testing::kCaptureRate;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  kerno::testing::PlaybackHarness h(na::host::sdl_host());
  const auto tone = h.tone("tone.wav", 120.0, kRate, 440, 1);
  const auto capture = h.db().root() / "capture.raw";
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  if (!h.load(tone, 120.0).first || !h.call("native_audio_play")) {
    state.SkipWithError("no playback through the disk driver");
    return;
  }
  auto wait_frames = [&](std::size_t at_least) {
    return kerno::testing::wait_until([&] { return capture_frames(capture) >= at_least; }, 10s);
  };
  wait_frames(kRate / 2);
  const double rates[] = {1.5, 1.0, 0.75, 2.0, 1.25, 0.5};
  std::vector<std::size_t> offsets;
  std::vector<double> periods_ms;
  int k = 0;
  for (auto _ : state) {
    periods_ms.push_back(device_period_ms(capture));
    const std::size_t offset = capture_frames(capture);
    h.call("native_audio_set_rate", kerno::Json{{"rate", rates[k++ % std::size(rates)]}});
    offsets.push_back(offset);
    wait_frames(offset + kRate / 2);
  }
  h.call("native_audio_stop");
  const auto left = kerno::testing::capture_left_channel(capture);
  std::vector<double> gaps_ms;
  for (const std::size_t offset : offsets)
    gaps_ms.push_back(kerno::testing::longest_silence_ms(left, offset, offset + kRate / 2));
  state.counters["changes"] = static_cast<double>(offsets.size());
  report_ms(state, "silence", gaps_ms);
  report_ms(state, "period", periods_ms, false);
}
BENCHMARK(BM_RateChangeGap)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_PlayLengthAtRate(benchmark::State& state) {
  using namespace std::chrono_literals;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  kerno::testing::PlaybackHarness h(na::host::sdl_host());
  const auto tone = h.tone("tone.wav", 4.0, 44100, 440, 2);
  const std::vector<double> rates = {1.0, 2.0, 0.5};
  std::vector<std::vector<double>> lengths(rates.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < rates.size(); ++i) {
      const auto capture = h.db().root() / fmt::format("rate{}.raw", rates[i]);
      setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
      auto [answer, channel] = h.load(tone, 4.0);
      if (!answer || !h.call("native_audio_set_rate", kerno::Json{{"rate", rates[i]}}) || !h.call("native_audio_play") ||
          !h.log(channel).wait_for("ended", 30s)) {
        state.SkipWithError("no playback to the end through the disk driver");
        return;
      }
      h.call("native_audio_stop");
      std::size_t first = 0;
      lengths[i].push_back(kerno::testing::audible_seconds(kerno::testing::capture_left_channel(capture), first));
    }
  }
  state.counters["anchor_rate1_s"] = percentile(lengths[0], 0.5);
  state.counters["rate2_s"] = percentile(lengths[1], 0.5);
  state.counters["rate05_s"] = percentile(lengths[2], 0.5);
  state.counters["rate2_worst_dev_s"] = std::max(std::abs(percentile(lengths[1], 0) - 2.0), std::abs(percentile(lengths[1], 1) - 2.0));
  state.counters["rate05_worst_dev_s"] = std::max(std::abs(percentile(lengths[2], 0) - 8.0), std::abs(percentile(lengths[2], 1) - 8.0));
}
BENCHMARK(BM_PlayLengthAtRate)->Iterations(7)->Unit(benchmark::kSecond);

}  // namespace
