#pragma once
// The seeding's events: "bundled-asr-models-seed-progress" and "bundled-asr-models-seed-log".
#include <cstdint>
#include <string_view>

#include "base/handle.hpp"
#include "utils/json.hpp"

namespace kerno::engine::model_seed::progress {

inline constexpr const char* kProgressEvent = "bundled-asr-models-seed-progress";
inline constexpr const char* kLogEvent = "bundled-asr-models-seed-log";

// copied × 100 / total rounded down, at most 100; 0 when total is 0 or the product overflows.
std::uint8_t percent_of(std::uint64_t copied, std::uint64_t total);

Json progress_payload(std::string_view phase, std::uint64_t copied, std::uint64_t total);

// Nothing without an application handle.
void emit_progress(base::AppHandle* app, std::string_view phase, std::uint64_t copied, std::uint64_t total);
void log_seed_detail(base::AppHandle* app, std::string_view text);

}  // namespace kerno::engine::model_seed::progress
