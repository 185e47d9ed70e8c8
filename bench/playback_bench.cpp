// Native playback throughput and real-time cost. BM_DecodeToRing decodes a 1 h MP3 through
// the decode thread into the ring (a consumer drains it as fast as it fills) and reports
// its speed against `ffmpeg -i x -f null -` on the same file. BM_RenderWorstCase plays a
// 10 min file at rate 1.5 (through the tempo stage) and times every render call of 480
// frames (10 ms at 48 kHz), paced at four times real time, against that period: wall time
// (which includes the scheduler taking the core away) and the thread's own CPU time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "native_audio/decode.hpp"
#include "native_audio/output.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace na = kerno::native_audio;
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

}  // namespace
