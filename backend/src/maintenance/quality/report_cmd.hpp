#pragma once
// The quality view's commands on stored reports (read, import, promote to baseline, path) and
// the JSON Lines export of the correction memory.
#include <expected>
#include <optional>
#include <string>

#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::maintenance::quality {

std::expected<Json, std::string> quality_get_last_report(const DbState& state);
std::expected<Json, std::string> quality_get_baseline_report(const DbState& state);
std::expected<Json, std::string> quality_import_report_file(const DbState& state);
std::string quality_last_report_path_cmd(const DbState& state);
std::expected<void, std::string> quality_set_baseline_from_last(const DbState& state);
std::expected<std::optional<std::string>, std::string> quality_export_correction_memory_jsonl(const DbState& state,
                                                                                              bool redact_text);

}  // namespace kerno::maintenance::quality
