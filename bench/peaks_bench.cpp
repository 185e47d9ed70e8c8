// Waveform peak generation of a one-hour MP3 against ffmpeg decoding the same file to the
// null muxer, both timed in the same run. The file (44.1 kHz mono, 128 kbit/s, a tone over
// noise) is encoded once at start-up with the ffmpeg program into a temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "audio/peaks/generate.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

struct HourMp3 {
  kerno::testing::TempDir dir;
  fs::path path = dir.path() / "hour.mp3";
  HourMp3() {
    run(fmt::format("ffmpeg -y -loglevel error -f lavfi -i 'sine=frequency=330:sample_rate=44100:duration=3600' "
                    "-f lavfi -i 'anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=3600' "
                    "-filter_complex amix=inputs=2 -ac 1 -c:a libmp3lame -b:a 128k '{}'",
                    path.string()));
  }
};

const HourMp3& hour() {
  static HourMp3 file;
  return file;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One iteration: ffmpeg to the null muxer, then the four peak levels with their files.
void BM_PeaksVsFfmpegDecode(benchmark::State& state) {
  const auto& mp3 = hour();
  fs::path peaks = mp3.dir.path() / "peaks";
  double ffmpeg_total = 0, peaks_total = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    run(fmt::format("ffmpeg -loglevel error -i '{}' -f null -", mp3.path.string()));
    ffmpeg_total += seconds_since(t0);
    auto t1 = Clock::now();
    auto report = kerno::audio::peaks::generate::generate_all_levels_inner(
        mp3.path, peaks, "0b9a3c1e-7f2d-4a5b-9c8d-1e2f3a4b5c6d", false);
    peaks_total += seconds_since(t1);
    if (!report) state.SkipWithError(report.error().c_str());
    benchmark::DoNotOptimize(report);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["ffmpeg_s"] = ffmpeg_total / n;
  state.counters["peaks_s"] = peaks_total / n;
  state.counters["ratio"] = peaks_total / ffmpeg_total;
}
BENCHMARK(BM_PeaksVsFfmpegDecode)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
