// Waveform peak generation of a one-hour MP3 against ffmpeg decoding the same file to the
// null muxer, timed alternately in the same run. The file (44.1 kHz mono, 128 kbit/s, a tone over
// noise) is encoded once at start-up with the ffmpeg program into a temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ab_timer.hpp"
#include "audio/peaks/generate.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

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

// Seven pairs: ffmpeg to the null muxer, then the four peak levels with their files.
void BM_PeaksVsFfmpegDecode(benchmark::State& state) {
  const auto& mp3 = hour();
  fs::path peaks = mp3.dir.path() / "peaks";
  kerno::bench::AlternatingTimer timer;
  for (auto _ : state) {
    timer.iteration(
        state, [&] { run(fmt::format("ffmpeg -loglevel error -i '{}' -f null -", mp3.path.string())); },
        [&] {
          auto report = kerno::audio::peaks::generate::generate_all_levels_inner(
              mp3.path, peaks, "0b9a3c1e-7f2d-4a5b-9c8d-1e2f3a4b5c6d", false);
          if (!report) state.SkipWithError(report.error().c_str());
          benchmark::DoNotOptimize(report);
        });
  }
  timer.report(state);
}
BENCHMARK(BM_PeaksVsFfmpegDecode)->Unit(benchmark::kSecond)->Iterations(7)->UseManualTime();

}  // namespace
