#pragma once
// Importing a lexicon bundle: the preview counts what would be inserted or skipped and lists
// the conflicts that need a choice; the apply performs the merge with one choice per
// conflict in one transaction.
#include <expected>
#include <string>
#include <vector>

#include "glossary/lexicon_bundle/types.hpp"
#include "storage/sqlite.hpp"

namespace kerno::glossary::lexicon_bundle::importer {

using types::LexiconBundleConflictResolution;
using types::LexiconBundleDocument;
using types::LexiconBundleImportApplyResult;
using types::LexiconBundleImportPreview;

// Writes nothing.
std::expected<LexiconBundleImportPreview, std::string> preview_lexicon_bundle_import(storage::Connection& conn,
                                                                                   const LexiconBundleDocument& doc);

// Every conflict of a fresh preview needs a resolution, else nothing is written.
std::expected<LexiconBundleImportApplyResult, std::string> apply_lexicon_bundle_import(
    storage::Connection& conn, const LexiconBundleDocument& doc,
    const std::vector<LexiconBundleConflictResolution>& resolutions);

}  // namespace kerno::glossary::lexicon_bundle::importer
