#pragma once
// The lexicon bundle document: its pretty JSON writer and its checked reader, and the export
// side that fills a document (and the export preview) from the database.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "glossary/lexicon_bundle/types.hpp"
#include "storage/sqlite.hpp"

namespace kerno::glossary::lexicon_bundle {

using types::LexiconBundleDocument;
using types::LexiconBundleExportPreview;

// Two-space pretty JSON, UTF-8 unescaped, no BOM and no final line break.
std::expected<std::string, std::string> serialize_lexicon_bundle(const LexiconBundleDocument& doc);

// JSON, then no forbidden top-level key, then the structure, then kind and version.
std::expected<LexiconBundleDocument, std::string> parse_lexicon_bundle_json(std::string_view text);

// The kind and version checks of the reader, for documents read earlier.
std::expected<void, std::string> check_kind_and_version(const LexiconBundleDocument& doc);

// The whole glossary and the (stable) rules as they are now; the label trimmed, none when blank.
std::expected<LexiconBundleDocument, std::string> build_lexicon_bundle_export(
    storage::Connection& conn, bool stable_only, const std::optional<std::string>& optional_label);

std::expected<LexiconBundleExportPreview, std::string> build_lexicon_bundle_export_preview(storage::Connection& conn,
                                                                                          bool stable_only);

}  // namespace kerno::glossary::lexicon_bundle
