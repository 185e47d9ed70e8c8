// Real-time factor of recognising about 60 s of espeak-ng speech: in this process with the
// engine's decoder (FFmpeg decode + PocketSphinx in 30 s windows, as a job does), and
// through a running kerno-asr-sidecar over HTTP. The engine run also reports its
// overhead over the in-process figure, so run both (in-process first, the default order).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio_decode.hpp"
#include "jobs.hpp"
#include "model_store.hpp"
#include "recognizer.hpp"

namespace {

namespace fs = std::filesystem;
namespace eng = kerno::engine;
using Clock = std::chrono::steady_clock;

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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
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

// The speech file, made once per run in a temporary folder.
struct Speech {
  fs::path dir;
  std::string wav;  // file bytes
  double seconds = 0;

  Speech() {
    auto pattern = (fs::temp_directory_path() / "kerno-rtf-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    const auto part = dir / "part.wav";
    const auto full = dir / "speech.wav";
    run(fmt::format("espeak-ng -w '{}' \"{}\"", part.string(), kText));
    const int copies = static_cast<int>(kTargetSec / seconds_of(part)) + 1;
    std::string inputs;
    for (int i = 0; i < copies; ++i) inputs += fmt::format(" '{}'", part.string());
    run(fmt::format("sox{} '{}' trim 0 {}", inputs, full.string(), kTargetSec));
    wav = read_file(full);
    seconds = seconds_of(full);
  }
  ~Speech() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const Speech& speech() {
  static const Speech s;
  return s;
}

// Set by the in-process run, read by the engine run for the overhead.
std::optional<double> g_inprocess_rtf;

void BM_InProcessRtf(benchmark::State& state) {
  const auto& audio = speech();
  auto files = eng::system_model_files(KERNO_BENCH_SYSTEM_MODEL_DIR);
  if (!files) return state.SkipWithError("no system PocketSphinx model");
  auto recognizer = eng::Recognizer::load(*files);
  if (!recognizer) return state.SkipWithError(recognizer.error().c_str());

  const auto window = static_cast<std::size_t>(eng::kWindowSec * eng::kSampleRate);
  double busy = 0;
  std::size_t words = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto pcm = eng::decode_to_pcm16k(audio.wav);
    if (!pcm) return state.SkipWithError(pcm.error().c_str());
    words = 0;
    for (std::size_t begin = 0; begin < pcm->size(); begin += window) {
      const auto end = std::min(pcm->size(), begin + window);
      auto got = (*recognizer)->recognize(std::span(pcm->data() + begin, end - begin),
                                          static_cast<std::int64_t>(begin * 1000 / eng::kSampleRate));
      if (!got) return state.SkipWithError(got.error().c_str());
      words += got->size();
    }
    busy += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double rtf = busy / (static_cast<double>(state.iterations()) * audio.seconds);
  g_inprocess_rtf = rtf;
  state.counters["audio_s"] = audio.seconds;
  state.counters["rtf"] = rtf;
  state.counters["words"] = static_cast<double>(words);
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// The built engine on a free loopback port, no token, model cache in a temporary folder
// (so it reads the system model, as the in-process run does).
class Engine {
 public:
  explicit Engine(const fs::path& dir) : log_(dir / "engine.log") {
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
      port_ = free_port();
      const pid_t pid = launch(dir);
      httplib::Client probe("127.0.0.1", port_);
      const auto deadline = Clock::now() + std::chrono::seconds(30);
      while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;  // port taken meanwhile
        if (auto res = probe.Get("/health"); res && res->status == 200) {
          pid_ = pid;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (pid_ < 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
  ~Engine() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string log() const { return read_file(log_); }

 private:
  pid_t launch(const fs::path& dir) {
    const auto models = dir / "models";
    fs::create_directories(models);
    std::vector<std::string> env{"ASR_PORT=" + std::to_string(port_), "KERNO_MODELS_ROOT=" + models.string(),
                                 "TMPDIR=" + dir.string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
      char* argv[] = {const_cast<char*>(KERNO_BENCH_ENGINE_EXE), nullptr};
      ::execve(KERNO_BENCH_ENGINE_EXE, argv, envp.data());
      ::_exit(127);
    }
    return pid;
  }

  fs::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

void BM_EngineHttpRtf(benchmark::State& state) {
  const auto& audio = speech();
  Engine engine(audio.dir);
  if (!engine.running()) return state.SkipWithError(("engine did not start: " + engine.log()).c_str());
  httplib::Client client("127.0.0.1", engine.port());
  client.set_read_timeout(600, 0);
  // Model load stays outside the timing, as the decoder is loaded once in the other run too.
  if (auto res = client.Post("/v1/models/warmup"); !res || res->status != 200)
    return state.SkipWithError("warmup failed");

  const httplib::MultipartFormDataItems form{{"file", audio.wav, "speech.wav", "audio/wav"}};
  double busy = 0;
  std::size_t words = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto res = client.Post("/v1/transcribe", form);
    busy += std::chrono::duration<double>(Clock::now() - start).count();
    if (!res || res->status != 200) return state.SkipWithError("transcribe request failed");
    const auto doc = nlohmann::json::parse(res->body, nullptr, false);
    if (!doc.is_object() || doc.contains("error")) return state.SkipWithError(("engine answered " + res->body).c_str());
    words = doc.value("timed_words", nlohmann::json::array()).size();
  }
  const double rtf = busy / (static_cast<double>(state.iterations()) * audio.seconds);
  state.counters["audio_s"] = audio.seconds;
  state.counters["rtf"] = rtf;
  state.counters["words"] = static_cast<double>(words);
  if (g_inprocess_rtf) state.counters["overhead_pct"] = (rtf / *g_inprocess_rtf - 1.0) * 100.0;
}

BENCHMARK(BM_InProcessRtf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineHttpRtf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
