#pragma once
// What listens on 127.0.0.1:8741: nothing, this system's engine, or something else; and
// the questions supervision asks the engine. None of them fails: no answer gives false.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::engine::probe {

inline constexpr std::uint16_t kEnginePort = 8741;

enum class AsrPortStatus { Free, KernoAsr, Foreign };
void to_json(Json& j, AsrPortStatus status);

struct AsrPortProbe {
  AsrPortStatus status = AsrPortStatus::Free;
  std::optional<std::uint16_t> http_status;
  std::optional<std::string> detail;
};

// "service" is exactly "kerno-asr" and "status" exactly "ok".
bool is_kerno_asr_health_json(const Json& health);

// The health answer when it comes from this system's engine.
std::optional<Json> kerno_asr_health();

// The directory advertises the model catalogue (or model preparation), preparation
// cancel and asynchronous transcription, as the current build does.
bool is_fresh_capability_directory(const Json& directory);
bool bundled_sidecar_is_fresh_build();

// The health answer asks for the token header ("local_token_required" is true).
bool health_requires_local_token(const Json& health);

// "phase" is "running" and "stale" is not true.
bool prepare_status_json_is_active_running(const Json& status);
bool loopback_model_prepare_running();

// Models cached on disk but the selected one not yet in memory.
bool loopback_models_cached_not_memory_ready();

// A TCP connection to 127.0.0.1:8741 is accepted within `timeout` (then closed).
bool engine_port_accepts(std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

AsrPortProbe probe_asr_port_sync();
AsrPortProbe classify_asr_port_probe(std::uint16_t http_status, std::string_view body);
AsrPortProbe probe_asr_port_when_health_unreachable();

}  // namespace kerno::engine::probe
