#pragma once
// Importing a lexicon bundle: the preview counts what would be inserted or skipped and lists
// the conflicts that need a choice; the apply performs the merge with one choice per
// conflict in one transaction.
#include <expected>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "project/lexicon_bundle/lexicon_bundle_types.hpp"

namespace kerno::project::lexicon_bundle::lexicon_bundle_import {

using lexicon_bundle_types::LexiconBundleConflictResolution;
using lexicon_bundle_types::LexiconBundleDocument;
using lexicon_bundle_types::LexiconBundleImportApplyResult;
using lexicon_bundle_types::LexiconBundleImportPreview;

// Writes nothing.
std::expected<LexiconBundleImportPreview, std::string> preview_lexicon_bundle_import(db::Connection& conn,
                                                                                   const LexiconBundleDocument& doc);

// Every conflict of a fresh preview needs a resolution, else nothing is written.
std::expected<LexiconBundleImportApplyResult, std::string> apply_lexicon_bundle_import(
    db::Connection& conn, const LexiconBundleDocument& doc,
    const std::vector<LexiconBundleConflictResolution>& resolutions);

}  // namespace kerno::project::lexicon_bundle::lexicon_bundle_import
