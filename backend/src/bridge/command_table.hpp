#pragma once
// The command table is one list made of the rows of each subsystem; the rows live in
// bridge/rows/<folder>.cpp, named after the backend/src folder of their handlers.
#include <vector>

#include "bridge/command.hpp"

namespace kerno::bridge {

// Made once, on first use.
const std::vector<CommandRow>& command_table();

// Each command's name and permission set, for the access table.
std::vector<base::access::AppCommand> app_commands(const std::vector<CommandRow>& table);

// One family of commands each.
namespace rows {
// app_info.cpp
std::vector<CommandRow> app_info_rows();  // build facts, data folder, user guide
// storage.cpp
std::vector<CommandRow> storage_rows();  // projects and their metadata, the media base folder
std::vector<CommandRow> files_rows();    // file operations, search
// library.cpp
std::vector<CommandRow> library_rows();  // projects from imported media, transcript import, media relocation
// platform.cpp
std::vector<CommandRow> platform_rows();  // file pickers, the page's desktop log lines
// engine.cpp
std::vector<CommandRow> engine_rows();         // local engine supervision, models
std::vector<CommandRow> local_runtime_rows();  // runtime installer
// editing.cpp
std::vector<CommandRow> editing_rows();  // segment saves, edit log
// audio.cpp
std::vector<CommandRow> peaks_rows();     // waveform peaks and their cache
std::vector<CommandRow> playback_rows();  // native playback
// transcription.cpp
std::vector<CommandRow> transcription_rows();  // runs, jobs, timeline, online keys and probes
// llm.cpp
std::vector<CommandRow> llm_rows();  // LLM keys, prompts, probe and post-processing
// glossary.cpp
std::vector<CommandRow> glossary_rows();  // glossary, hot words, correction memory
// maintenance.cpp
std::vector<CommandRow> quality_rows();     // quality evaluation and its reports
std::vector<CommandRow> diagnostic_rows();  // diagnostics bundle
std::vector<CommandRow> profile_rows();     // settings profiles
// exchange.cpp
std::vector<CommandRow> export_rows();   // DOCX and text exports
std::vector<CommandRow> bundles_rows();  // project and library exchange bundles
}  // namespace rows

}  // namespace kerno::bridge
