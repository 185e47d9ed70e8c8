#pragma once
// Watchdog, warm-up and idle stop of the local engine, and the activity that keeps an
// engine in use from being stopped.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/handle.hpp"

namespace kerno::engine::warm {

// Transcriptions in flight; idle stop waits while it is above zero.
extern std::atomic<std::int32_t> TRANSCRIBE_IN_FLIGHT;
// True while a warm-up request is under way.
extern std::atomic<bool> WARMUP_IN_FLIGHT;

void inc_transcribe_in_flight();
// Lowers the count by one, never below zero.
void dec_transcribe_in_flight();
// Records now as the engine's last activity.
void record_activity_global();
std::int64_t last_activity_ms();

// A switch that is off only for exactly "0" or "false" (any letter case).
bool switch_on(std::optional<std::string_view> value);
// An unsigned decimal count of seconds with an optional leading '+'; `fallback` when
// absent, empty, invalid or too large.
std::uint64_t parse_seconds(std::optional<std::string_view> value, std::uint64_t fallback);

bool watchdog_enabled();
bool warmup_enabled();
// KERNO_ASR_WATCHDOG_SEC: default 30, at least 5.
std::uint64_t watchdog_interval_sec();
// KERNO_ASR_IDLE_STOP_SEC: default 900; 0 switches the idle stop off.
std::uint64_t idle_stop_sec();

// Starts the periodic watchdog when it is on: one tick per interval on the blocking
// pool, each awaited before the next sleep.
void spawn_watchdog(base::AppHandle& app);
void watchdog_tick(base::AppHandle& app);

// Starts one warm-up on the blocking pool unless it is off or already done.
void spawn_warmup_on_ready(base::AppHandle& app);
void run_warmup_once(base::AppHandle& app);

}  // namespace kerno::engine::warm
