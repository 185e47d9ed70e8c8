/*
 * Runs the real engine binary as a child for the tests and gives them helpers to talk to it.
 * EngineProcess picks a port, forks, polls /health until it answers 200 and stops the child when
 * destroyed; run_engine_to_exit uses the same spawn for starts that are meant to end by
 * themselves. The other helpers build audio files, post them and poll jobs until a deadline.
 */
#include "engine_process.hpp"

#include "audio_decode.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kerno::engine::testing {

namespace {

constexpr auto kStartBound = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(50);

// Binding to port 0 lets the kernel choose. The port is free again once the socket closes, so
// another process can take it before the engine binds; the constructor retries for that case.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// The child gets just PATH and env. envp points into the strings of entries, so entries must be
// complete before the pointers are taken.
pid_t spawn(const Env& env, const fs::path& log_path) {
  std::vector<std::string> entries;
  if (const char* path = std::getenv("PATH")) entries.push_back(std::string("PATH=") + path);
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  // The child makes only system calls between fork() and execve(). A failed exec ends as exit code
  // 127 through _exit, which skips the exit handlers and buffered output inherited from the test.
  if (pid == 0) {
    const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    char* argv[] = {const_cast<char*>(KERNO_ENGINE_EXE), nullptr};
    ::execve(KERNO_ENGINE_EXE, argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

// Least significant byte first: 16000 in 4 bytes is 80 3E 00 00 in hex.
void write_le(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

EngineProcess::EngineProcess(const Env& env) {
  auto full = env;
  full["TMPDIR"] = temp_.path().string();
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = free_port();
    full["ASR_PORT"] = std::to_string(port_);
    const pid_t pid = spawn(full, temp_.path() / "engine.log");
    httplib::Client probe("127.0.0.1", port_);
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // lost the port race: try another
      if (auto res = probe.Get("/health"); res && res->status == 200) {
        // Stored only once /health answers 200, since running() and the destructor take a positive
        // pid_ as a started engine.
        pid_ = pid;
        break;
      }
      std::this_thread::sleep_for(kPoll);
    }
  }
  if (pid_ < 0) ADD_FAILURE() << "engine did not start; log:\n" << log();
}

EngineProcess::~EngineProcess() {
  // Without this guard a pid_ of -1 would make kill() signal every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // The child has five seconds to exit before SIGKILL. The blocking waitpid then reaps it, and
  // temp_ is destroyed only after this body, once the child is gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

httplib::Client EngineProcess::client(bool with_token) const {
  httplib::Client client("127.0.0.1", port_);
  // Long, because /v1/transcribe holds its answer back until the wait for the job ends.
  client.set_read_timeout(240, 0);
  if (with_token) client.set_default_headers({{"x-kerno-local-token", kToken}});
  return client;
}

std::string EngineProcess::log() const { return read_file(temp_.path() / "engine.log"); }

int run_engine_to_exit(const Env& env) {
  TempDir temp;
  auto full = env;
  full["TMPDIR"] = temp.path().string();
  if (!full.contains("ASR_PORT")) full["ASR_PORT"] = std::to_string(free_port());
  const pid_t pid = spawn(full, temp.path() / "engine.log");
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(kPoll);
  }
  // -1 stands for a timeout or death by signal, so it cannot be mixed up with a real exit code,
  // which is 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// No response gives null and broken JSON a discarded value, so neither throws here.
nlohmann::json json_of(const httplib::Result& result) {
  if (!result) return nullptr;
  return nlohmann::json::parse(result->body, nullptr, false);
}

bool eventually(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

nlohmann::json wait_for_job(httplib::Client& client, const std::string& job_id,
                            const std::function<void(const nlohmann::json&)>& on_status) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  nlohmann::json status;
  while (std::chrono::steady_clock::now() < deadline) {
    status = json_of(client.Get("/v1/transcribe/status?job_id=" + job_id));
    if (on_status) on_status(status);
    const auto phase = status.value("phase", std::string());
    if (phase != "queued" && phase != "running") return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  ADD_FAILURE() << "job " << job_id << " did not end";
  return status;
}

fs::path speech_wav(const fs::path& dir, const std::string& name, const std::string& text) {
  const auto path = dir / name;
  // The shell sees path and text in single quotes, so neither may contain one.
  const auto command = "espeak-ng -w '" + path.string() + "' '" + text + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

fs::path two_part_wav(const fs::path& dir, const fs::path& speech, double second_start_sec) {
  const auto decoded = decode_to_pcm16k(read_file(speech));
  EXPECT_TRUE(decoded.has_value());
  std::vector<std::int16_t> pcm(*decoded);
  const auto second = static_cast<std::size_t>(second_start_sec * kSampleRate);
  // Pads the first copy with zeros up to the second start, or cuts it if it is longer. With 2 s of
  // speech and a start at 5 s, pcm grows from 32000 to 80000 samples and then to 112000, which is
  // 224000 data bytes and a RIFF size of 224036.
  pcm.resize(second, 0);
  pcm.insert(pcm.end(), decoded->begin(), decoded->end());
  const auto path = dir / "two-part.wav";
  std::ofstream out(path, std::ios::binary);
  const auto data_bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
  // for the data header make the 36.
  write_le(out, 36 + data_bytes, 4);
  out.write("WAVEfmt ", 8);
  write_le(out, 16, 4);
  write_le(out, 1, 2);
  write_le(out, 1, 2);
  write_le(out, kSampleRate, 4);
  write_le(out, kSampleRate * 2, 4);
  write_le(out, 2, 2);
  write_le(out, 16, 2);
  out.write("data", 4);
  write_le(out, data_bytes, 4);
  out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(data_bytes));
  return path;
}

fs::path placeholder_audio(const fs::path& dir) {
  const auto path = dir / "placeholder.bin";
  std::ofstream(path) << "the scripted modes do not read the audio";
  return path;
}

httplib::Result post_audio(httplib::Client& client, const std::string& path, const fs::path& audio,
                           const std::optional<std::string>& hotwords) {
  httplib::MultipartFormDataItems items = {{"file", read_file(audio), audio.filename().string(),
                                            "application/octet-stream"}};
  // nullopt sends no hotwords part at all, while an empty string sends an empty one.
  if (hotwords) items.push_back({"hotwords", *hotwords, "", ""});
  return client.Post(path, items);
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace kerno::engine::testing
