// The command table's rows: one per command name, and which of them reach the local engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "bridge/command_table.hpp"

namespace kerno::bridge {
namespace {

TEST(CommandTable, NamesEachCommandOnce) {
  std::set<std::string> names;
  for (const auto& row : command_table()) EXPECT_TRUE(names.insert(row.name).second) << row.name;
}

// Only the engine's families start or adopt it for an `--invoke`: its supervision, the
// transcription runs, online keys and probes, quality runs, the runtime installer and
// diagnostics.
TEST(CommandTable, ReachesTheEngineOnlyFromTheEngineFamilies) {
  const std::pair<std::string, bool> cases[] = {
      {"asr_setup_diagnose", true},       {"project_run_transcribe", true},
      {"project_transcribe_async_start", true}, {"stt_probe_online_health", true},
      {"stt_save_api_key", true},         {"quality_run_eval", true},
      {"local_runtime_diagnose", true},   {"export_diagnostic_bundle", true},
      {"project_list", false},            {"app_version", false},
      {"glossary_list", false},           {"native_audio_load", false},
      {"ensure_waveform_peaks", false},   {"file_save_segments", false},
      {"postprocess_auto_punctuate", false}, {"export_docx", false},
  };
  const auto table = command_table();
  for (const auto& [command, reaches] : cases) {
    auto row = std::find_if(table.begin(), table.end(), [&](const CommandRow& r) { return r.name == command; });
    ASSERT_NE(row, table.end()) << command;
    EXPECT_EQ(row->reaches_engine, reaches) << command;
  }
}

}  // namespace
}  // namespace kerno::bridge
