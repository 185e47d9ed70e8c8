#pragma once
// The generated texts of the diagnostics zip that describe the installation: build facts,
// the environment profile, the local runtime installer and the local engine's supervision,
// plus the two fixed texts. Pure: the writer gathers the facts, these only lay them out.
#include <optional>
#include <string>
#include <string_view>

#include "app_info.hpp"
#include "asr_sidecar/bundled/launch.hpp"
#include "asr_sidecar/probe.hpp"
#include "asr_sidecar/supervisor.hpp"
#include "diagnostic/runtime_facts.hpp"

namespace kerno::diagnostic::state_texts {

inline constexpr std::string_view kCopyright = "Copyright © 2026 Halvenmoor Studio";

struct LocalRuntimeFacts {
  runtime_facts::ManifestProbe manifest;
  runtime_facts::InstalledRuntimeInfo installed;
  runtime_facts::InstallProgressFacts progress;
  bool bundled_resources_present = false;
};

struct AsrSetupFacts {
  std::optional<std::string> hub_model_pref;
  asr_sidecar::supervisor::SupervisorSnapshot snapshot;
  // A second copy with the model-preparation and runtime-install phases filled in.
  asr_sidecar::supervisor::SupervisorSnapshot enriched;
  asr_sidecar::bundled::launch::BundledAsrLaunchReport launch;
  asr_sidecar::probe::AsrPortProbe port;
};

std::string format_build_info(const app_info::AppBuildInfo& info);
std::string format_environment(const app_info::AppBuildInfo& info);
std::string format_local_runtime(const LocalRuntimeFacts& facts);
std::string format_asr_setup(const AsrSetupFacts& facts);

// Variant names as support reads them ("Ready", "KernoAsr"), not the JSON words.
std::string_view phase_name(asr_sidecar::supervisor::SupervisorPhase phase);
std::string_view port_status_name(asr_sidecar::probe::AsrPortStatus status);

extern const std::string_view kDiagnosticContents;
extern const std::string_view kRedactions;

}  // namespace kerno::diagnostic::state_texts
