#pragma once
// One answer to "can this machine transcribe locally, and if not, what is in the way":
// port 8741, the engine's /health, the shipped engine and installed runtime, the last
// launch, the supervisor snapshot and the model cache's free space. Starts nothing.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "engine/bundled/launch.hpp"
#include "engine/probe.hpp"
#include "engine/supervisor.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::engine::setup_diagnose {

inline constexpr std::uint64_t kDiskLowBytes = 524'288'000;

struct AsrSetupHealthSnapshot {
  bool health_reachable = false;
  bool ffmpeg_ok = false;
  bool funasr_import_ok = false;
  bool funasr_ready = false;
  bool funasr_default_model_cached = false;
  bool funasr_vad_model_cached = false;
  bool funasr_required_models_cached = false;
  bool ready_for_transcribe = false;
  bool selected_model_ready = false;
  std::string transcription_mode = "stub";
  // What the engine calls itself and its model ("engine", "model_label"), when it says.
  std::optional<std::string> engine_name;
  std::optional<std::string> model_label;
};
void to_json(Json& j, const AsrSetupHealthSnapshot& h);

// Flags are true only for a JSON true.
AsrSetupHealthSnapshot health_snapshot_from_value(const Json& health);

// What the health probe gave: this system's health document, an HTTP status without a
// usable document, or nothing.
struct HealthOutcome {
  std::optional<Json> document;
  std::optional<std::uint16_t> http_status;
};

struct PortFinding {
  probe::AsrPortStatus status = probe::AsrPortStatus::Free;
  std::optional<std::string> detail;
  HealthOutcome outcome;
};

// GET /health on 127.0.0.1:8741 and the port classification that follows from it.
PortFinding probe_health_and_port();

enum class RuntimeStatus { Missing, Installed, Corrupt };

std::string sidecar_integrity(RuntimeStatus runtime, bool bundled_available, const HealthOutcome& outcome,
                              probe::AsrPortStatus port, const AsrSetupHealthSnapshot& health);

struct SummaryInputs {
  probe::AsrPortStatus port_status = probe::AsrPortStatus::Free;
  std::optional<std::string> port_detail;
  bool bundled_available = false;
  RuntimeStatus runtime = RuntimeStatus::Missing;
  std::string integrity;
  bundled::launch::BundledAsrLaunchReport launch;
  std::optional<std::string> installer_phase;
  std::optional<std::string> prepare_phase;
  std::optional<std::string> prepare_job_id;
  AsrSetupHealthSnapshot health;
  bool disk_low = false;
};

struct Summary {
  std::vector<std::string> lines;
  std::optional<std::string> blocking_issue;
};
Summary build_summary(const SummaryInputs& in);

struct AsrSetupReport {
  probe::AsrPortStatus port_status = probe::AsrPortStatus::Free;
  std::optional<std::string> port_detail;
  bool bundled_available = false;
  std::string sidecar_integrity;
  bundled::launch::BundledAsrLaunchReport bundled_launch;
  supervisor::SupervisorSnapshot supervisor;
  AsrSetupHealthSnapshot health;
  std::string models_root;
  std::optional<std::uint64_t> disk_free_bytes;
  bool disk_low = false;
  bool ready_for_transcribe = false;
  std::vector<std::string> summary_lines;
  std::optional<std::string> blocking_issue;
};
void to_json(Json& j, const AsrSetupReport& r);

// Command "asr_setup_diagnose".
std::expected<AsrSetupReport, std::string> asr_setup_diagnose(base::AppHandle& app, const DbState& state);

}  // namespace kerno::engine::setup_diagnose
