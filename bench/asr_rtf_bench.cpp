// Real-time factor of recognising about 60 s of espeak-ng speech: in this process with the
// engine's decoder (FFmpeg decode + PocketSphinx in 30 s windows, as a job does), and
// through a running kerno-asr-sidecar over HTTP, alternated in one run.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <expected>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ab_timer.hpp"
#include "audio_decode.hpp"
#include "engine_process.hpp"
#include "jobs.hpp"
#include "model_store.hpp"
#include "recognizer.hpp"

namespace {

namespace fs = std::filesystem;
namespace eng = kerno::engine;
namespace harness = kerno::engine::testing;

constexpr double kTargetSec = 60.0;

constexpr const char* kText =
    "The quarterly review began a little after nine in the morning. Our team walked through "
    "the budget for the coming year, the hiring plan for the support group, and the schedule "
    "for moving the old servers to the new data centre. Several customers had asked for "
    "better search inside long recordings, so the product lead proposed a small study of how "
    "people look for a sentence they only half remember. Everyone agreed to meet again on "
    "Thursday with a short written summary and a list of open questions.";

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double seconds_of(const fs::path& wav) {
  FILE* pipe = ::popen(fmt::format("soxi -D '{}'", wav.string()).c_str(), "r");
  if (!pipe) throw std::runtime_error("soxi failed");
  double sec = 0;
  if (std::fscanf(pipe, "%lf", &sec) != 1) sec = 0;
  ::pclose(pipe);
  if (sec <= 0) throw std::runtime_error("no duration for " + wav.string());
  return sec;
}

// The speech file, made once per run in a temporary folder: the spoken paragraph repeated
// and cut to kTargetSec.
struct Speech {
  harness::TempDir dir;
  fs::path path;
  std::string wav;  // file bytes
  double seconds = 0;

  Speech() : path(dir.path() / "speech.wav") {
    const auto part = harness::speech_wav(dir.path(), "part.wav", kText);
    const int copies = static_cast<int>(kTargetSec / seconds_of(part)) + 1;
    std::string inputs;
    for (int i = 0; i < copies; ++i) inputs += fmt::format(" '{}'", part.string());
    run(fmt::format("sox{} '{}' trim 0 {}", inputs, path.string(), kTargetSec));
    wav = harness::read_file(path);
    seconds = seconds_of(path);
  }
};

const Speech& speech() {
  static const Speech s;
  return s;
}

// Recognises the speech in this process as a job does: decode, then 30 s windows; the word count.
struct InProcess {
  std::unique_ptr<eng::Recognizer> recognizer;

  std::expected<std::size_t, std::string> transcribe(const Speech& audio) {
    const auto window = static_cast<std::size_t>(eng::kWindowSec * eng::kSampleRate);
    auto pcm = eng::decode_to_pcm16k(audio.wav);
    if (!pcm) return std::unexpected(pcm.error());
    std::size_t words = 0;
    for (std::size_t begin = 0; begin < pcm->size(); begin += window) {
      const auto end = std::min(pcm->size(), begin + window);
      auto got = recognizer->recognize(std::span(pcm->data() + begin, end - begin),
                                       static_cast<std::int64_t>(begin * 1000 / eng::kSampleRate));
      if (!got) return std::unexpected(got.error());
      words += got->size();
    }
    return words;
  }
};

// Anchor: the engine's decoder in this process. Program: the same speech posted to a running
// engine over HTTP. Alternated in one run, both with the decoder already loaded.
void BM_EngineHttpAgainstInProcess(benchmark::State& state) {
  const auto& audio = speech();
  auto files = eng::system_model_files(KERNO_BENCH_SYSTEM_MODEL_DIR);
  if (!files) return state.SkipWithError("no system PocketSphinx model");
  auto recognizer = eng::Recognizer::load(*files);
  if (!recognizer) return state.SkipWithError(recognizer.error().c_str());
  InProcess in_process{std::move(*recognizer)};

  // No token; an empty model cache, so the engine reads the system model as the anchor does.
  const harness::TempDir models;
  const harness::EngineProcess engine({{"KERNO_MODELS_ROOT", models.path().string()}});
  if (!engine.running()) return state.SkipWithError(("engine did not start: " + engine.log()).c_str());
  auto client = engine.client(false);
  client.set_read_timeout(600, 0);
  // Model load stays outside the timing, as the anchor's decoder is loaded once too.
  if (auto res = client.Post("/v1/models/warmup"); !res || res->status != 200)
    return state.SkipWithError("warmup failed");

  std::size_t anchor_words = 0;
  std::size_t engine_words = 0;
  std::string failure;
  kerno::bench::AlternatingTimer timer;
  for (auto _ : state) {
    timer.iteration(
        state,
        [&] {
          auto words = in_process.transcribe(audio);
          if (words) anchor_words = *words;
          else failure = words.error();
        },
        [&] {
          auto res = harness::post_audio(client, "/v1/transcribe", audio.path);
          const auto doc = res && res->status == 200 ? harness::json_of(res) : nlohmann::json();
          if (!doc.is_object() || doc.contains("error")) failure = "engine answered " + (res ? res->body : "nothing");
          else engine_words = doc.value("timed_words", nlohmann::json::array()).size();
        });
    if (!failure.empty()) return state.SkipWithError(failure.c_str());
  }
  timer.report(state);
  state.counters["audio_s"] = audio.seconds;
  state.counters["anchor_rtf"] = state.counters["anchor_ms"] / 1000.0 / audio.seconds;
  state.counters["project_rtf"] = state.counters["project_ms"] / 1000.0 / audio.seconds;
  state.counters["anchor_words"] = static_cast<double>(anchor_words);
  state.counters["project_words"] = static_cast<double>(engine_words);
}

BENCHMARK(BM_EngineHttpAgainstInProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace
