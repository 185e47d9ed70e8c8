/*
 * Runs engine start and restart as jobs on the app's blocking pool. One wrapper serves both and
 * turns exceptions into error text, so callers deal only with std::expected.
 */
#include "project/install_cmd.hpp"

#include <exception>

#include "asr_sidecar/bundled/launch.hpp"
#include "asr_sidecar/bundled/lifecycle.hpp"

namespace kerno::project::install_cmd {

namespace {

// Runs `fn` on the blocking pool; a job that fails becomes its text.
template <class Fn>
std::expected<void, std::string> on_blocking_pool(app::AppHandle& app, Fn fn) {
  try {
    return app.run_blocking(std::move(fn));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("blocking task failed"));
  }
}

}  // namespace

std::expected<void, std::string> try_start_bundled_asr_sidecar(app::AppHandle& app) {
  return on_blocking_pool(app, [&app]() -> std::expected<void, std::string> {
    // Nothing is returned from this call, so the command reports an error only when the job
    // throws.
    asr_sidecar::bundled::lifecycle::try_start_bundled(app);
    return {};
  });
}

std::expected<void, std::string> retry_bundled_asr_sidecar(app::AppHandle& app, const DbState& state) {
  // The job borrows app and state by reference, so both must outlive it.
  return on_blocking_pool(app, [&app, &state] { return asr_sidecar::bundled::launch::restart_loopback_asr(app, state); });
}

}  // namespace kerno::project::install_cmd
