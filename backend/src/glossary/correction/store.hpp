#pragma once
// Reading the correction memory for the workspace and the quality export.
#include <expected>
#include <string>
#include <vector>

#include "glossary/correction/types.hpp"
#include "storage/sqlite.hpp"

namespace kerno::glossary::correction::store {

inline constexpr std::int64_t kEntryListLimit = 200;

// The 200 most recently updated pairs, newest first, trimmed; blank or unchanged pairs left out.
std::expected<std::vector<types::CorrectionMemoryEntryRow>, std::string> list_correction_memory_entries(
    storage::Connection& conn);

// Stable rules (accepted, or 3 hits and more), longest wrong form first; at most 80.
std::expected<std::vector<types::CorrectionRuleRow>, std::string> list_stable_correction_rules(
    storage::Connection& conn);

}  // namespace kerno::glossary::correction::store
