#pragma once
// Commands "local_runtime_revalidate_install", "local_runtime_restore_previous" and
// "local_runtime_clear_install": re-verify the active runtime, go back to the previous
// version (both as background jobs), or remove the installed runtime.
#include <expected>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "storage/db_state.hpp"
#include "utils/json.hpp"

namespace kerno::engine::runtime::recovery::commands {

// {"ok":true}, or {"ok":false,"reason":...} with "already_running", "not_installed",
// "not_revalidatable" or "no_previous".
struct LocalRuntimeActionResult {
  bool ok = false;
  std::optional<std::string> reason;
};
void to_json(Json& j, const LocalRuntimeActionResult& r);

std::expected<LocalRuntimeActionResult, std::string> local_runtime_revalidate_install(base::AppHandle& app,
                                                                                      const DbState& state);
std::expected<LocalRuntimeActionResult, std::string> local_runtime_restore_previous(base::AppHandle& app,
                                                                                    const DbState& state);
// Stops the engine the application runs, then removes the runtime root; its removal error
// ("清除 local runtime 失败: {}") is the command's error.
std::expected<LocalRuntimeActionResult, std::string> local_runtime_clear_install(base::AppHandle& app,
                                                                                 const DbState& state);

}  // namespace kerno::engine::runtime::recovery::commands
