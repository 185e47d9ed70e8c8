/*
 * Keeps process-wide atomic counters of running transcriptions and the time of last activity,
 * which is 0 until something is recorded.
 */
#include "asr_sidecar/warm.hpp"

#include "project/utils.hpp"

namespace kerno::asr_sidecar::warm {

std::atomic<std::int32_t> TRANSCRIBE_IN_FLIGHT{0};

namespace {
std::atomic<std::int64_t> g_last_activity_ms{0};
}

void inc_transcribe_in_flight() {
  TRANSCRIBE_IN_FLIGHT.fetch_add(1);
  record_activity_global();
}

void dec_transcribe_in_flight() {
  std::int32_t current = TRANSCRIBE_IN_FLIGHT.load();
  // A failed exchange reloads current, so the zero test runs again on the fresh value.
  while (current > 0 && !TRANSCRIBE_IN_FLIGHT.compare_exchange_weak(current, current - 1)) {
  }
}

void record_activity_global() { g_last_activity_ms.store(project::utils::now_ms()); }

std::int64_t last_activity_ms() { return g_last_activity_ms.load(); }

}  // namespace kerno::asr_sidecar::warm
