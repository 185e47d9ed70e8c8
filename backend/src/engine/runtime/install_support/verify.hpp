#pragma once
// Verification by launch: an unpacked runtime's engine is started on a free loopback port
// with a minimal environment and accepted only when its health answer reports this
// program's engine with every part ready. The child and its logs never outlive the call.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::engine::runtime::install_support::verify {

// Success, or a failure code ("local_runtime_verify_..." or "cancelled"), with the engine's
// last log lines appended where it had started. The logs live in a fresh owner-only folder
// in the temporary folder; the engine gets the engine environment allowlist.
std::expected<void, std::string> verify_installed_runtime(const std::filesystem::path& executable,
                                                          const std::optional<std::filesystem::path>& models_dir,
                                                          const std::atomic<bool>* cancel);

// A free loopback port chosen by the system.
std::expected<std::uint16_t, std::string> reserve_verify_port();

// {"service":"kerno-asr"} with funasr_import_ok, ffmpeg_ok and funasr_ready all true.
bool is_healthy_answer(const Json& answer);

// A 5xx health status ends the polling at once.
bool should_fail_fast_verify(std::string_view failure);

// The failure with "stderr=" and "stdout=" excerpts appended when the logs have lines.
std::string with_process_log_detail(const std::string& failure, const std::filesystem::path& stderr_log,
                                    const std::filesystem::path& stdout_log);

// The last 6 non-empty lines of the log's last 8,192 bytes, joined with " | ".
std::optional<std::string> read_process_log_excerpt(const std::filesystem::path& log);

}  // namespace kerno::engine::runtime::install_support::verify
