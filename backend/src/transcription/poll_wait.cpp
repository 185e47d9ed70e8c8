/*
 * Waits out a poll interval in short sleeps, testing for cancellation before each one; a run
 * without cancel state sleeps once.
 */
#include "transcription/poll_wait.hpp"

#include <algorithm>
#include <thread>

namespace kerno::transcription::poll_wait {

const PollClock& PollClock::system() {
  static const PollClock clock{[] { return std::chrono::steady_clock::now(); },
                               [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
  return clock;
}

std::expected<void, std::string> transcribe_poll_wait(std::chrono::milliseconds wait,
                                                      const cancel_cmd::CancelContext& cancel,
                                                      const PollClock& clock) {
  if (!cancel.state) {
    clock.sleep(wait);
    return {};
  }
  const auto until = clock.now() + wait;
  for (;;) {
    if (auto alive = cancel_cmd::ensure_transcribe_not_cancelled(cancel); !alive) return alive;
    const auto now = clock.now();
    if (now >= until) return {};
    // Rounding up matters: 0.4 ms left would truncate to a zero sleep and spin, but becomes 1 ms.
    // A 120 ms wait sleeps about 50, 50 and 20.
    clock.sleep(std::min(std::chrono::ceil<std::chrono::milliseconds>(until - now), kCancelCheckSlice));
  }
}

}  // namespace kerno::transcription::poll_wait
