#pragma once
// The command table is one list made of the rows of each subsystem; each family's rows
// live in their own file (bridge/rows/<family>.cpp).
#include <vector>

#include "bridge/command.hpp"

namespace kerno::bridge {

std::vector<CommandRow> command_table();

// Each command's name and permission set, for the access table.
std::vector<base::access::AppCommand> app_commands(const std::vector<CommandRow>& table);

// Marks rows whose commands start or talk to the local engine; an `--invoke` of any other
// command runs without it.
std::vector<CommandRow> reaching_engine(std::vector<CommandRow> rows);

// One family of commands each, in bridge/rows/.
namespace rows {
std::vector<CommandRow> app_info_rows();  // build facts, data folder, user guide
std::vector<CommandRow> storage_rows();  // projects, files, media
std::vector<CommandRow> files_rows();    // file operations, search, media relocation
std::vector<CommandRow> engine_rows();   // local engine supervision, models
std::vector<CommandRow> editing_rows();  // segment saves, edit log
std::vector<CommandRow> peaks_rows();    // waveform peaks and their cache
std::vector<CommandRow> playback_rows(); // native playback
std::vector<CommandRow> transcription_rows();  // runs, jobs, timeline, online keys and probes
std::vector<CommandRow> llm_rows();      // LLM keys, prompts, probe and post-processing
std::vector<CommandRow> glossary_rows(); // glossary, hot words, correction memory
std::vector<CommandRow> profile_rows();  // settings profiles
std::vector<CommandRow> quality_rows();  // quality evaluation and its reports
std::vector<CommandRow> local_runtime_rows();  // runtime installer
std::vector<CommandRow> export_rows();   // DOCX and text exports
std::vector<CommandRow> bundles_rows();  // project and library exchange bundles
std::vector<CommandRow> diagnostic_rows();  // diagnostics bundle
}  // namespace rows

}  // namespace kerno::bridge
