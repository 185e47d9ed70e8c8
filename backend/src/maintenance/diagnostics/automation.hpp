#pragma once
// The start-up automation task: with KERNO_AUTOMATION exactly "1" and
// KERNO_AUTOMATION_DIAGNOSTIC_ZIP set, a diagnostics zip is written to that path 20 s after
// start-up and the outcome goes to the desktop log as one "parity startup" line.
#include <chrono>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::maintenance::diagnostics::automation {

inline constexpr std::chrono::seconds kStartDelay{20};

// The destination when the environment asks for the task; none otherwise.
std::optional<std::string> requested_destination();

// The desktop-log line of an outcome: the path on success, the error on one line otherwise.
std::string outcome_line(const std::string& destination, const std::optional<std::string>& error);

// Starts the task when the environment asks for it; returns at once.
void start_if_requested(base::AppHandle& app, const DbState& state);

}  // namespace kerno::maintenance::diagnostics::automation
