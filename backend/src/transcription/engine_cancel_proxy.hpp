#pragma once
// The loopback proxy as the page uses it: a cancel the engine confirms for the waiting
// asynchronous job also closes that job's run record and releases its in-flight unit.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "engine/loopback.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::engine_cancel_proxy {

// The job id the engine confirmed as cancelled, when this request was the engine's cancel
// and its answer says so.
std::optional<std::string> confirmed_cancel_job(const std::string& path, const std::optional<std::string>& method,
                                                const engine::loopback::LoopbackResponse& response);

std::expected<engine::loopback::LoopbackResponse, std::string> asr_loopback_request(
    const std::string& path, const std::optional<std::string>& method, const std::optional<Json>& body,
    std::optional<std::uint16_t> port, std::optional<std::uint64_t> timeout_ms, base::AppHandle& app,
    const DbState& state);

}  // namespace kerno::transcription::engine_cancel_proxy
