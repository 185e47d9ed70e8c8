#pragma once
// The environment an engine process starts with: only what it needs of the
// application's own (search path, home, locale, temporary folder, its own settings),
// plus the engine's settings.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::engine::bundled::process_env {

// Names of API keys, tokens, passwords and other credentials.
bool is_secret_name(std::string_view name);

// PATH, HOME, TMPDIR, the locale variables, MODELSCOPE_CACHE, and ASR_* and KERNO_*
// names that do not look like a credential.
bool is_engine_variable(std::string_view name);

// The engine variables of `base` (KEY=VALUE entries), with `overlay` set on top.
std::vector<std::string> engine_environment(const std::vector<std::string>& base,
                                            const std::map<std::string, std::string>& overlay);

// The current process's environment as KEY=VALUE entries.
std::vector<std::string> current_environment();

}  // namespace kerno::engine::bundled::process_env
