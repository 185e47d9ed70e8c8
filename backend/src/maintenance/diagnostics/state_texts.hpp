#pragma once
// The generated texts of the diagnostics zip that describe the installation: build facts,
// the environment profile, the local runtime installer and the local engine's supervision,
// plus the two fixed texts. Pure: the writer gathers the facts, these only lay them out.
#include <optional>
#include <string>
#include <string_view>

#include "base/info.hpp"
#include "engine/bundled/launch.hpp"
#include "engine/probe.hpp"
#include "engine/supervisor.hpp"
#include "maintenance/diagnostics/runtime_facts.hpp"

namespace kerno::maintenance::diagnostics::state_texts {

inline constexpr std::string_view kCopyright = "Copyright © 2026 Halvenmoor Studio";

struct LocalRuntimeFacts {
  runtime_facts::ManifestProbe manifest;
  runtime_facts::InstalledRuntimeInfo installed;
  runtime_facts::InstallProgressFacts progress;
  bool bundled_resources_present = false;
};

struct AsrSetupFacts {
  std::optional<std::string> hub_model_pref;
  engine::supervisor::SupervisorSnapshot snapshot;
  // A second copy with the model-preparation and runtime-install phases filled in.
  engine::supervisor::SupervisorSnapshot enriched;
  engine::bundled::launch::BundledAsrLaunchReport launch;
  engine::probe::AsrPortProbe port;
};

std::string format_build_info(const base::info::AppBuildInfo& info);
std::string format_environment(const base::info::AppBuildInfo& info);
std::string format_local_runtime(const LocalRuntimeFacts& facts);
std::string format_asr_setup(const AsrSetupFacts& facts);

// Variant names as support reads them ("Ready", "KernoAsr"), not the JSON words.
std::string_view phase_name(engine::supervisor::SupervisorPhase phase);
std::string_view port_status_name(engine::probe::AsrPortStatus status);

extern const std::string_view kDiagnosticContents;
extern const std::string_view kRedactions;

}  // namespace kerno::maintenance::diagnostics::state_texts
