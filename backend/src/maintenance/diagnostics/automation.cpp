/*
 * Writes a diagnostics bundle unattended when the environment asks for it. start_if_requested arms
 * a timer on the worker context, and its handler passes the slow bundle writing to the blocking
 * executor so that a worker is not held up. No caller waits for the result, so it is reported
 * through the desktop log.
 */
#include "maintenance/diagnostics/automation.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <cstdlib>
#include <exception>
#include <memory>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "maintenance/diagnostics/bundle.hpp"
#include "utils/text.hpp"

namespace kerno::maintenance::diagnostics::automation {

std::optional<std::string> requested_destination() {
  const char* automation = std::getenv("KERNO_AUTOMATION");
  if (!automation || std::string_view(automation) != "1") return std::nullopt;
  const char* destination = std::getenv("KERNO_AUTOMATION_DIAGNOSTIC_ZIP");
  if (!destination) return std::nullopt;
  return std::string(destination);
}

std::string outcome_line(const std::string& destination, const std::optional<std::string>& error) {
  if (!error) return fmt::format("INFO parity startup: automation_diagnostic_zip=ok path={}", destination);
  return fmt::format("WARN parity startup: automation_diagnostic_zip=failed err={}",
                     utils::text::flatten_line_breaks(*error));
}

void start_if_requested(base::AppHandle& app, const DbState& state) {
  auto destination = requested_destination();
  if (!destination) return;
  // Shared ownership keeps the timer alive after this function returns, because the handler holds
  // a copy; destroying the timer earlier would cancel the wait.
  auto timer = std::make_shared<asio::steady_timer>(app.workers(), kStartDelay);
  // state is captured by value and may go away at the caller, but app is captured by reference and
  // has to outlive both the wait and the posted task.
  timer->async_wait([&app, state, timer, destination = *destination](const std::error_code& ec) {
    // A cancelled wait ends here without a bundle and without a log line.
    if (ec) return;
    asio::post(app.blocking(), [&app, state, destination] {
      std::optional<std::string> error;
      // The writer returns its expected failures as values, but calls beneath it may throw. Both
      // forms end up in error, so the outcome line is still written and the exception does not
      // escape into the executor.
      try {
        auto written = bundle::write_diagnostic_bundle_to_path(app, state, destination);
        if (!written) error = written.error();
      } catch (const std::exception& e) {
        error = fmt::format("diagnostic task join failed: {}", e.what());
      } catch (...) {
        error = "diagnostic task join failed: unknown fault";
      }
      base::desktop_log::append_desktop_log_line(state.app_data_root, outcome_line(destination, error));
    });
  });
}

}  // namespace kerno::maintenance::diagnostics::automation
