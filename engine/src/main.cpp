// kerno-asr-sidecar: the local speech-recognition engine the desktop program supervises.
// No arguments; settings come from the environment (see engine/README.md).

#include "config.hpp"
#include "engine.hpp"
#include "server.hpp"

#include <fmt/format.h>

#include <csignal>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* kPrefix = "[kerno-asr-sidecar]";

// Stops the server on SIGTERM or SIGINT; the signals are blocked in every thread and
// taken here with sigwait.
std::thread stop_on_signal(httplib::Server& server, sigset_t signals) {
  // The signal set is captured by value because the parameter ends when this function returns; the
  // server is captured by reference and has to outlive the wait.
  return std::thread([&server, signals] {
    int received = 0;
    sigwait(&signals, &received);
    fmt::print(stderr, "{} signal {}, stopping\n", kPrefix, received);
    server.stop();
  });
}

}  // namespace

int main() {
  using namespace kerno::engine;
  auto config = config_from_env(process_env());
  if (!config) {
    fmt::print(stderr, "{} invalid settings: {}\n", kPrefix, config.error());
    return 2;
  }
  if (config->script.exit_code) {
    fmt::print(stderr, "{} scripted exit with code {}\n", kPrefix, *config->script.exit_code);
    return *config->script.exit_code;
  }
  if (config->model.rejected_env) {
    fmt::print(stderr, "{} KERNO_FUNASR_MODEL refused ({}); using {}\n", kPrefix,
               config->model.rejected_reason.value_or(""), config->model.hub_id);
  }
  if (config->script.start_delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(config->script.start_delay_ms));

  // New threads inherit the signal mask, so it is set before the engine and server exist. A thread
  // without it could take SIGTERM with the default action and end the process at once. A signal
  // that arrives before the waiting thread runs stays pending until sigwait takes it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A write to a connection the client has closed then returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // These values are needed for binding and the start message, after config has been moved into
  // the engine.
  const auto host = config->host;
  const auto port = config->port;
  const bool token_required = !config->token.empty();
  Engine engine(std::move(*config));
  httplib::Server server;
  install_routes(server, engine);
  // Binding apart from listening lets a taken port end the program with code 3 before the start
  // message is printed.
  if (!server.bind_to_port(host, port)) {
    fmt::print(stderr, "{} cannot listen on {}:{}\n", kPrefix, host, port);
    return 3;
  }
  fmt::print(stderr, "{} {} listening on http://{}:{} (local token {})\n", kPrefix, engine_build_stamp(), host,
             port, token_required ? "required" : "not required");
  auto signal_thread = stop_on_signal(server, signals);
  // Detached because a join would hang if listening ended without a signal.
  signal_thread.detach();
  server.listen_after_bind();
  return 0;
}
