#pragma once
#include <atomic>
#include <cstdint>

namespace kerno::asr_sidecar::warm {

// Transcriptions in flight; idle stop waits while it is above zero.
extern std::atomic<std::int32_t> TRANSCRIBE_IN_FLIGHT;

void inc_transcribe_in_flight();
// Lowers the count by one, never below zero.
void dec_transcribe_in_flight();
// Records now as the engine's last activity.
void record_activity_global();
std::int64_t last_activity_ms();

}  // namespace kerno::asr_sidecar::warm
