/*
 * Moves the lexicon between the database and the JSON text a bundle carries. Export builds a
 * document from the caller's connection and serializes it. Import checks and parses the text
 * before it opens a connection, then previews the document to learn its conflicts and applies it
 * with an answer for each.
 */
#include "exchange/project_bundle/lexicon.hpp"

#include <fmt/format.h>

#include "glossary/lexicon_bundle.hpp"
#include "glossary/lexicon_bundle/importer.hpp"
#include "storage/queries.hpp"
#include "utils/text.hpp"

namespace kerno::exchange::project_bundle {

using base::command_error::CommandError;

std::expected<std::string, std::string> bundle_lexicon_json(storage::Connection& conn, std::string_view label) {
  auto doc = glossary::lexicon_bundle::build_lexicon_bundle_export(conn, true, std::string(label));
  if (!doc) return std::unexpected(doc.error());
  return glossary::lexicon_bundle::serialize_lexicon_bundle(*doc);
}

std::expected<void, CommandError> apply_embedded_lexicon(const DbState& state, const std::string& bytes) {
  // A conversion that changes anything means the input was malformed, so it is refused here and
  // not merged in altered form.
  if (utils::text::to_valid_utf8(bytes) != bytes)
    return std::unexpected(CommandError::import_project_bundle("lexicon.json 不是合法 UTF-8：invalid utf-8 sequence"));
  auto doc = glossary::lexicon_bundle::parse_lexicon_bundle_json(bytes);
  if (!doc) return std::unexpected(CommandError::import_project_bundle(doc.error()));
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto preview = glossary::lexicon_bundle::importer::preview_lexicon_bundle_import(**conn, *doc);
  if (!preview) return std::unexpected(CommandError::import_project_bundle(preview.error()));
  // Local entries win every conflict.
  std::vector<glossary::lexicon_bundle::types::LexiconBundleConflictResolution> keep_local;
  // The conflict ids come from the preview, so it has to run before the apply; without conflicts
  // the list stays empty.
  for (const auto& conflict : preview->conflicts) keep_local.push_back({conflict.id, "skip"});
  auto applied = glossary::lexicon_bundle::importer::apply_lexicon_bundle_import(**conn, *doc, keep_local);
  if (!applied) return std::unexpected(CommandError::import_project_bundle(applied.error()));
  return {};
}

}  // namespace kerno::exchange::project_bundle
