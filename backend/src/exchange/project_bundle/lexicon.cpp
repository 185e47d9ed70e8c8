#include "project/project_bundle_cmd/bundle_lexicon.hpp"

#include <fmt/format.h>

#include "project/lexicon_bundle.hpp"
#include "project/lexicon_bundle/lexicon_bundle_import.hpp"
#include "project/utils.hpp"
#include "utils/text.hpp"

namespace kerno::project::project_bundle_cmd {

using command_error::CommandError;

std::expected<std::string, std::string> bundle_lexicon_json(db::Connection& conn, std::string_view label) {
  auto doc = lexicon_bundle::build_lexicon_bundle_export(conn, true, std::string(label));
  if (!doc) return std::unexpected(doc.error());
  return lexicon_bundle::serialize_lexicon_bundle(*doc);
}

std::expected<void, CommandError> apply_embedded_lexicon(const DbState& state, const std::string& bytes) {
  if (kerno::utils::text::to_valid_utf8(bytes) != bytes)
    return std::unexpected(CommandError::import_project_bundle("lexicon.json 不是合法 UTF-8：invalid utf-8 sequence"));
  auto doc = lexicon_bundle::parse_lexicon_bundle_json(bytes);
  if (!doc) return std::unexpected(CommandError::import_project_bundle(doc.error()));
  auto conn = utils::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  auto preview = lexicon_bundle::lexicon_bundle_import::preview_lexicon_bundle_import(**conn, *doc);
  if (!preview) return std::unexpected(CommandError::import_project_bundle(preview.error()));
  // Local entries win every conflict.
  std::vector<lexicon_bundle::lexicon_bundle_types::LexiconBundleConflictResolution> keep_local;
  for (const auto& conflict : preview->conflicts) keep_local.push_back({conflict.id, "skip"});
  auto applied = lexicon_bundle::lexicon_bundle_import::apply_lexicon_bundle_import(**conn, *doc, keep_local);
  if (!applied) return std::unexpected(CommandError::import_project_bundle(applied.error()));
  return {};
}

}  // namespace kerno::project::project_bundle_cmd
