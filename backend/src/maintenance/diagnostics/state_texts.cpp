#include "maintenance/diagnostics/state_texts.hpp"

#include <fmt/format.h>

namespace kerno::maintenance::diagnostics::state_texts {

namespace {

using engine::probe::AsrPortStatus;
using engine::supervisor::SupervisorPhase;

std::string line(std::string_view label, std::string_view value) { return fmt::format("{}: {}\n", label, value); }

std::string line(std::string_view label, const std::optional<std::string>& value, std::string_view absent) {
  return line(label, value ? std::string_view(*value) : absent);
}

std::string_view yes_no(bool value) { return value ? "true" : "false"; }

std::string platform(const base::info::AppBuildInfo& info) {
  return fmt::format("{} {}", info.platform_os, info.platform_arch);
}

std::string_view runtime_source(const LocalRuntimeFacts& facts) {
  if (facts.installed.status == "installed" || facts.installed.status == "corrupt") return "app_data";
  return facts.bundled_resources_present ? "bundled" : "missing";
}

}  // namespace

std::string format_build_info(const base::info::AppBuildInfo& info) {
  return fmt::format("kerno-desktop {}\n", info.version) + line("copyright", kCopyright) +
         line("platform", platform(info)) + line("identifier", info.identifier) +
         line("shell_profile", info.shell_profile) + line("asr_shell_managed", yes_no(info.asr_shell_managed)) +
         line("bundled_sidecar_build", info.bundled_sidecar_build, "(none)") +
         line("app_data_root", info.app_data_root, "(unknown)") + line("db_path", info.db_path, "(unknown)");
}

std::string format_environment(const base::info::AppBuildInfo& info) {
  return line("shell_profile", info.shell_profile) + line("platform", platform(info)) +
         line("asr_shell_managed", yes_no(info.asr_shell_managed)) +
         line("bundled_sidecar_build", info.bundled_sidecar_build, "(none)") +
         line("app_data_root", info.app_data_root, "(unknown)") + line("db_path", info.db_path, "(unknown)");
}

std::string format_local_runtime(const LocalRuntimeFacts& f) {
  return line("manifest_source", f.manifest.source, "(missing)") + line("manifest_status", f.manifest.status) +
         line("manifest_issue", f.manifest.issue, "(none)") +
         line("manifest_signature_key_id", f.manifest.signing_key_id, "(none)") +
         line("available_version", f.manifest.available_version, "(none)") +
         line("runtime_source", runtime_source(f)) + line("current_version", f.installed.version, "(none)") +
         line("previous_version", f.installed.previous_version, "(none)") +
         line("last_verify_error", f.installed.last_verify_error, "(none)") +
         line("last_install_phase", f.installed.last_install_phase, "(none)") +
         line("install_progress_phase", f.progress.phase) +
         line("install_progress_version", f.progress.version, "(none)") +
         line("install_progress_error", f.progress.error, "(none)");
}

std::string format_asr_setup(const AsrSetupFacts& f) {
  return line("hub_model_pref", f.hub_model_pref, "(none)") +
         line("runtime_session_id", f.snapshot.runtime_session_id) + line("supervisor_phase", phase_name(f.snapshot.phase)) +
         line("launch_generation", std::to_string(f.snapshot.launch_generation)) +
         line("warmup_completed", yes_no(f.snapshot.warmup_completed)) +
         line("prepare_phase", f.enriched.prepare_phase, "(none)") +
         line("prepare_job_id", f.enriched.prepare_job_id, "(none)") +
         line("lrc_install_phase", f.enriched.lrc_install_phase, "(none)") +
         line("bundled_launch_attempted", yes_no(f.launch.attempted)) +
         line("bundled_launch_success", yes_no(f.launch.success)) +
         line("bundled_launch_detail", f.launch.detail, "(none)") + line("asr_port_status", port_status_name(f.port.status)) +
         line("asr_port_detail", f.port.detail, "(none)");
}

std::string_view phase_name(SupervisorPhase phase) {
  switch (phase) {
    case SupervisorPhase::Idle: return "Idle";
    case SupervisorPhase::Unmanaged: return "Unmanaged";
    case SupervisorPhase::Probing: return "Probing";
    case SupervisorPhase::Stopping: return "Stopping";
    case SupervisorPhase::Spawning: return "Spawning";
    case SupervisorPhase::Warming: return "Warming";
    case SupervisorPhase::Ready: return "Ready";
    case SupervisorPhase::Degraded: return "Degraded";
    case SupervisorPhase::Stopped: return "Stopped";
  }
  return "Idle";
}

std::string_view port_status_name(AsrPortStatus status) {
  switch (status) {
    case AsrPortStatus::Free: return "Free";
    case AsrPortStatus::KernoAsr: return "KernoAsr";
    case AsrPortStatus::Foreign: return "Foreign";
  }
  return "Free";
}

const std::string_view kDiagnosticContents =
    "Files in this zip:\n"
    "- build-info.txt - version, OS, identifier, app_data_root, db_path\n"
    "- environment.txt - release parity environment profile\n"
    "- local-runtime.txt - manifest source/status, runtime source, current/previous version, verify/install context, "
    "live installer progress\n"
    "- asr-setup.txt - hub model pref, supervisor snapshot, prepare/LRC artifact phases, bundled launch report, "
    "loopback port probe\n"
    "- prepare-job.json - optional loopback /v1/models/prepare-status snapshot\n"
    "- project-summary.txt - schema/project/file/segment/peaks counts (no transcript text)\n"
    "- database-readme.txt - whether kerno.sqlite3 is embedded\n"
    "- kerno.sqlite3 - optional sanitized copy (segment text and names redacted)\n"
    "- recent_edit_log.tsv - last 500 edit_log rows (detail redacted)\n"
    "- logs/*.log - tail of each .log file (secrets/transcript snippets redacted)\n"
    "- logs-readme.txt - which log tails were included\n"
    "- parity-log.txt - filtered parity/WARN/ERROR lines from desktop.log\n"
    "- transcribe_timeline.json - optional last transcribe task timeline (TRN-DIAG)\n"
    "- transcribe-timeline-readme.txt - whether timeline JSON is embedded\n"
    "- redactions.txt - privacy and redaction contract\n";

const std::string_view kRedactions =
    "Diagnostic bundle redaction contract:\n"
    "- audio/video files are not included\n"
    "- segment text and project names in the embedded SQLite copy are redacted\n"
    "- edit_log detail cells are redacted\n"
    "- log tails are passed through the diagnostic redactor\n"
    "- local tokens and secrets must not be included; if a future field can contain secrets, redact before adding it\n";

}  // namespace kerno::maintenance::diagnostics::state_texts
