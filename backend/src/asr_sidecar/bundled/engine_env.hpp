#pragma once
// The environment an engine process starts with: the application's own without its
// secrets, plus the engine's settings.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::asr_sidecar::bundled::engine_env {

// Names of API keys, tokens, passwords and other credentials.
bool is_secret_name(std::string_view name);

// `base` (KEY=VALUE entries) without secrets, with `overlay` set on top.
std::vector<std::string> engine_environment(const std::vector<std::string>& base,
                                            const std::map<std::string, std::string>& overlay);

// The current process's environment as KEY=VALUE entries.
std::vector<std::string> current_environment();

}  // namespace kerno::asr_sidecar::bundled::engine_env
