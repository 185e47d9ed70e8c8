#pragma once
// Waiting between two polls of an online task while watching the run's cancellation, on a
// clock that tests can replace.
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "transcription/cancel_cmd.hpp"

namespace kerno::transcription::poll_wait {

struct PollClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;

  // The steady clock and a real sleep.
  static const PollClock& system();
};

// A blocking sleep cannot be interrupted, so a cancellable run sleeps in slices this long.
inline constexpr std::chrono::milliseconds kCancelCheckSlice{50};

// Sleeps `wait`; a cancellable run is checked before each slice and fails with the
// cancellation message as soon as it is cancelled.
std::expected<void, std::string> transcribe_poll_wait(std::chrono::milliseconds wait,
                                                      const cancel_cmd::CancelContext& cancel,
                                                      const PollClock& clock = PollClock::system());

}  // namespace kerno::transcription::poll_wait
