/*
 * Keeps a local speech engine checked, warmed up and stopped when unused. A timer posts each tick
 * to the blocking pool; the tick lets the supervisor do its check, refreshes the health flags and
 * then weighs idle time, taken from the in-flight count and the later of two activity stamps. The
 * warm-up is a separate posted task that sends one loopback request and reports the outcome to the
 * supervisor. The counters are atomics because callers and pool tasks touch them from different
 * threads.
 */
#include "engine/warm.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "engine/bundled/launch.hpp"
#include "engine/bundled/lifecycle.hpp"
#include "engine/local_token.hpp"
#include "engine/loopback_http.hpp"
#include "engine/probe.hpp"
#include "engine/supervisor.hpp"
#include "storage/queries.hpp"

namespace kerno::engine::warm {

std::atomic<std::int32_t> TRANSCRIBE_IN_FLIGHT{0};
std::atomic<bool> WARMUP_IN_FLIGHT{false};

namespace {

// Unix milliseconds; it stays 0 until the first record, so until then the supervisor's own stamp
// wins the max in watchdog_tick.
std::atomic<std::int64_t> g_last_activity_ms{0};

// A variable that is set but empty gives an empty view, not nullopt. The view points into the
// environment's own storage, so use it before anything changes the environment.
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// The next sleep of the watchdog, then its tick on the blocking pool.
void schedule_tick(base::AppHandle& app, std::shared_ptr<asio::steady_timer> timer, std::chrono::seconds interval) {
  timer->expires_after(interval);
  // The handler holds the shared_ptr, which keeps the timer alive between ticks. `app` is held by
  // reference and must outlive the whole chain.
  timer->async_wait([&app, timer, interval](const std::error_code& ec) {
    // A cancelled wait ends the chain here, since nothing schedules the next tick.
    if (ec) return;
    asio::post(app.blocking(), [&app, timer, interval] {
      try {
        watchdog_tick(app);
      } catch (...) {
      }
      // Rescheduling comes after the catch, so a tick that throws does not end the watchdog, and
      // two ticks never overlap: the next sleep begins once this tick is over.
      schedule_tick(app, timer, interval);
    });
  });
}

}  // namespace

void inc_transcribe_in_flight() {
  TRANSCRIBE_IN_FLIGHT.fetch_add(1, std::memory_order_relaxed);
  record_activity_global();
}

void dec_transcribe_in_flight() {
  std::int32_t current = TRANSCRIBE_IN_FLIGHT.load();
  // A failed exchange reloads `current`, so the loop tests again for zero before it retries; with
  // the count at 0 nothing is written.
  while (current > 0 && !TRANSCRIBE_IN_FLIGHT.compare_exchange_weak(current, current - 1)) {
  }
}

void record_activity_global() { g_last_activity_ms.store(std::max<std::int64_t>(0, storage::queries::now_ms())); }

std::int64_t last_activity_ms() { return g_last_activity_ms.load(); }

bool switch_on(std::optional<std::string_view> value) {
  if (!value) return true;
  std::string lower(*value);
  // The unsigned char parameter matters: std::tolower is undefined for negative char values.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower != "0" && lower != "false";
}

std::uint64_t parse_seconds(std::optional<std::string_view> value, std::uint64_t fallback) {
  if (!value) return fallback;
  std::string_view text = *value;
  if (text.starts_with('+')) text.remove_prefix(1);
  // The digit check turns away what from_chars alone might stop at: "+45" gives 45, while "+",
  // "-5" and "30s" give the fallback.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return fallback;
  std::uint64_t parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // A value too large for 64 bits ends up here as an out-of-range error.
  if (ec != std::errc() || end != text.data() + text.size()) return fallback;
  return parsed;
}

bool watchdog_enabled() { return switch_on(env("KERNO_ASR_WATCHDOG")); }
bool warmup_enabled() { return switch_on(env("KERNO_ASR_WARMUP")); }

std::uint64_t watchdog_interval_sec() { return std::max<std::uint64_t>(5, parse_seconds(env("KERNO_ASR_WATCHDOG_SEC"), 30)); }

std::uint64_t idle_stop_sec() { return parse_seconds(env("KERNO_ASR_IDLE_STOP_SEC"), 900); }

void spawn_watchdog(base::AppHandle& app) {
  if (!watchdog_enabled()) return;
  // Far beyond any useful interval; keeps the timer arithmetic in range.
  const auto interval = std::chrono::seconds(std::min<std::uint64_t>(watchdog_interval_sec(), 100ULL * 365 * 86400));
  schedule_tick(app, std::make_shared<asio::steady_timer>(app.workers()), interval);
}

void watchdog_tick(base::AppHandle& app) {
  // The switch is read again on each tick; when off, the tick does nothing but the timer goes on.
  if (!watchdog_enabled()) return;
  if (!supervisor::watchdog_tick(app)) return;
  supervisor::refresh_health_flags(app);
  const std::uint64_t idle_sec = idle_stop_sec();
  if (idle_sec == 0 || bundled::launch::skip_bundled_asr()) return;
  if (TRANSCRIBE_IN_FLIGHT.load(std::memory_order_relaxed) != 0) return;
  const auto snap = supervisor::snapshot(app);
  if (snap.phase != supervisor::SupervisorPhase::Ready) return;
  const std::uint64_t global = static_cast<std::uint64_t>(std::max<std::int64_t>(0, last_activity_ms()));
  const std::uint64_t last = std::max(snap.last_activity_ms, global);
  const std::uint64_t now = supervisor::unix_now_ms();
  const std::uint64_t idle_ms = now > last ? now - last : 0;
  // Saturates instead of wrapping: 900 s becomes 900000 ms, and a count too large to multiply
  // becomes the largest limit.
  const std::uint64_t limit_ms = idle_sec > UINT64_MAX / 1000 ? UINT64_MAX : idle_sec * 1000;
  if (idle_ms < limit_ms) return;
  bundled::launch::append_sidecar_log_line(app, fmt::format("INFO asr_idle_stop after_idle_sec={}", idle_sec));
  bundled::lifecycle::stop_bundled(app);
  supervisor::set_phase(app, supervisor::SupervisorPhase::Stopped);
}

void spawn_warmup_on_ready(base::AppHandle& app) {
  if (!warmup_enabled() || supervisor::snapshot(app).warmup_completed) return;
  asio::post(app.blocking(), [&app] {
    try {
      run_warmup_once(app);
    } catch (...) {
    }
  });
}

void run_warmup_once(base::AppHandle& app) {
  // Tested again because this runs later than the check in spawn_warmup_on_ready, and another
  // warm-up may have finished in between.
  if (!warmup_enabled() || supervisor::snapshot(app).warmup_completed) return;
  if (probe::loopback_models_cached_not_memory_ready()) {
    bundled::launch::append_sidecar_log_line(app, "INFO asr_warmup_deferred_until_transcribe");
    return;
  }
  WARMUP_IN_FLIGHT.store(true, std::memory_order_relaxed);
  utils::http::Headers headers;
  if (auto token = local_token::resolve_local_token_for_request()) headers.emplace_back(local_token::kHeader, *token);
  auto posted = loopback_http::loopback_post_ok(loopback_http::kWarmupUrl, headers,
                                                          [] { return bundled::lifecycle::exiting(); });
  if (!posted) {
    supervisor::note_error(app, "asr_warmup_failed");
    bundled::launch::append_sidecar_log_line(app, fmt::format("WARN asr_warmup_failed {}", posted.error()));
  } else {
    bundled::launch::append_sidecar_log_line(app, "INFO asr_warmup_ok");
    supervisor::note_warmup_done(app);
  }
  WARMUP_IN_FLIGHT.store(false, std::memory_order_relaxed);
}

}  // namespace kerno::engine::warm
