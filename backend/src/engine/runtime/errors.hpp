#pragma once
// The installer's failure codes turned into the Chinese sentences the diagnosis shows.
// Codes travel unchanged everywhere else (progress, marker, logs, recovery results).
#include <optional>
#include <string>
#include <string_view>

namespace kerno::engine::runtime::errors {

// The sentence for a manifest failure code; none for any other code.
std::optional<std::string> manifest_blocking_issue(std::string_view code);

// The sentence for any installer failure code; the code itself, unchanged, without a rule.
// A download failure carried behind its source ("{source}: artifact_...") gets the
// sentence of its code.
std::string describe_local_runtime_error(std::string_view code);

}  // namespace kerno::engine::runtime::errors
