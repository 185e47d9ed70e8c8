/*
 * Turns the progress record into JSON and decides which phases count as a running job, the test
 * that admits new jobs and ends the current one.
 */
#include "engine/runtime/installer/types.hpp"

namespace kerno::engine::runtime::installer::types {

void to_json(Json& j, const LocalRuntimeInstallProgress& p) {
  j = Json::object();
  j["phase"] = p.phase;
  j["message"] = p.message;
  j["downloadedBytes"] = or_null(p.downloaded_bytes);
  j["totalBytes"] = or_null(p.total_bytes);
  j["version"] = or_null(p.version);
  j["error"] = or_null(p.error);
}

// Any unknown phase counts as settled.
bool is_busy_phase(std::string_view phase) {
  return phase == "downloading" || phase == "installing" || phase == "verifying";
}

}  // namespace kerno::engine::runtime::installer::types
