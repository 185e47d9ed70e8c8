/*
 * Moves signal handling off the signal handler by way of a pipe: the handler writes the signal
 * number as one byte, and a detached thread blocked on the other end runs the callback.
 */
#include "app/termination_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace kerno::app {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};

// Uses only write, which is async-signal-safe, and puts errno back so the interrupted code doesn't
// see a changed value.
void write_signal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void restore_defaults() {
  for (int sig : kSignals) ::signal(sig, SIG_DFL);
}

}  // namespace

void on_termination_signal(std::function<void(int)> on_signal) {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // The pipe must exist before the handlers are installed, as they write to it.
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
  std::thread([handler = std::move(on_signal)] {
    unsigned char byte = 0;
    ssize_t got;
    while ((got = ::read(g_pipe[0], &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) return;
    // Defaults return before the callback runs, so a second signal can end a callback that hangs.
    restore_defaults();
    handler(byte);
  }).detach();
  struct sigaction action {};
  action.sa_handler = write_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

}  // namespace kerno::app
