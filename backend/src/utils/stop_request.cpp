/*
 * Keeps one process-wide atomic flag that is only ever raised, for any thread to poll.
 */
#include "utils/stop_request.hpp"

#include <atomic>

namespace kerno::utils::stop_request {

namespace {
std::atomic<bool> g_requested{false};
}  // namespace

void request_stop() { g_requested.store(true); }
bool stop_requested() { return g_requested.load(); }

}  // namespace kerno::utils::stop_request
