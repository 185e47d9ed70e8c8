// The command table's rows: one per command name, and which of them reach the local engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "bridge/command_table.hpp"

namespace kerno::bridge {
namespace {

TEST(CommandTable, NamesEachCommandOnce) {
  std::set<std::string> names;
  for (const auto& row : command_table()) EXPECT_TRUE(names.insert(row.name).second) << row.name;
}

// Every command of the engine's families, and whether its handler starts the engine or talks
// to it (health, jobs, restarts, a launch that verifies an installed runtime). Reading a
// preference, a report, a path, a snapshot or a stored key does not; nor do the other families.
TEST(CommandTable, ReachesTheEngineOnlyWhereTheHandlerStartsOrAsksIt) {
  const std::map<std::string, bool> engine_families = {
      // supervision, models, preferences
      {"try_start_bundled_asr_sidecar", true},
      {"retry_bundled_asr_sidecar", true},
      {"bundled_asr_launch_report", false},
      {"asr_supervisor_snapshot", false},
      {"kill_loopback_asr_listeners_cmd", false},
      {"seed_bundled_asr_models_if_needed", false},
      {"asr_model_cache_info", false},
      {"clear_asr_model_cache", false},
      {"get_asr_runtime_paths", false},
      {"get_local_asr_hub_model_pref", false},
      {"set_local_asr_hub_model_pref", true},
      {"get_local_asr_recognition_language_pref", false},
      {"set_local_asr_recognition_language_pref", true},
      {"asr_setup_diagnose", true},
      {"asr_cuda_sidecar_status", false},
      {"asr_download_cuda_sidecar", false},
      {"asr_cancel_cuda_sidecar_download", false},
      {"install_funasr_deps_interactive", false},
      // runtime installer
      {"local_runtime_diagnose", false},
      {"local_runtime_download_sidecar", true},
      {"local_runtime_cancel_download", false},
      {"local_runtime_revalidate_install", true},
      {"local_runtime_restore_previous", true},
      {"local_runtime_clear_install", false},
      // transcription runs, jobs, timeline, online keys and probes
      {"stt_save_api_key", false},
      {"stt_has_stored_api_key", false},
      {"stt_delete_api_key", false},
      {"stt_probe_online_health", false},
      {"stt_probe_xunfei_credentials", false},
      {"asr_loopback_request", true},
      {"project_run_transcribe", true},
      {"project_cancel_transcribe", false},
      {"project_transcribe_async_start", true},
      {"project_transcribe_async_finalize", true},
      {"record_transcribe_timeline_poll_progress", false},
      {"record_transcribe_timeline_poll_failure", false},
      {"get_last_transcribe_timeline", false},
      // quality evaluation and diagnostics
      {"quality_run_eval", true},
      {"quality_get_last_report", false},
      {"quality_get_baseline_report", false},
      {"quality_import_report_file", false},
      {"quality_last_report_path_cmd", false},
      {"quality_set_baseline_from_last", false},
      {"quality_export_correction_memory_jsonl", false},
      {"export_diagnostic_bundle", true},
  };
  const auto table = command_table();
  for (const auto& [command, reaches] : engine_families) {
    auto row = std::find_if(table.begin(), table.end(), [&](const CommandRow& r) { return r.name == command; });
    ASSERT_NE(row, table.end()) << command;
    EXPECT_EQ(row->reaches_engine, reaches) << command;
  }
  for (const auto& row : table)
    if (!engine_families.contains(row.name)) EXPECT_FALSE(row.reaches_engine) << row.name;
}

}  // namespace
}  // namespace kerno::bridge
