#pragma once
// The lexicon document that exchange bundles carry as "lexicon.json": the glossary and the
// stable correction rules written on export, and merged on import with every conflict
// skipped (local entries win).
#include <expected>
#include <string>
#include <string_view>

#include "base/command_error.hpp"
#include "storage/db_state.hpp"
#include "storage/sqlite.hpp"

namespace kerno::exchange::project_bundle {

// The pretty lexicon document with the stable rules only and `label` as its optional label.
std::expected<std::string, std::string> bundle_lexicon_json(storage::Connection& conn, std::string_view label);

// Merges a bundle's lexicon in one transaction; failures are import_project_bundle or db_pool.
std::expected<void, base::command_error::CommandError> apply_embedded_lexicon(const DbState& state,
                                                                        const std::string& bytes);

}  // namespace kerno::exchange::project_bundle
