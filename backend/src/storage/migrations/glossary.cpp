/*
 * Brings a glossary table of the first shape up to date, one column at a time; both steps leave a
 * database without that table alone.
 */
#include "storage/migrations/incremental.hpp"

namespace kerno::storage::migrations::glossary {

// `updated_at_ms` cannot be NOT NULL without a default, so it is added nullable and old rows then
// take their creation time.
std::expected<void, SqliteError> migrate_glossary_gly2(Connection& conn) {
  return add_columns_step(
      conn, "glossary_terms",
      {{"note", "ALTER TABLE glossary_terms ADD COLUMN note TEXT NOT NULL DEFAULT ''"},
       {"aliases", "ALTER TABLE glossary_terms ADD COLUMN aliases TEXT NOT NULL DEFAULT ''"},
       {"domain", "ALTER TABLE glossary_terms ADD COLUMN domain TEXT NOT NULL DEFAULT ''"},
       {"updated_at_ms", "ALTER TABLE glossary_terms ADD COLUMN updated_at_ms INTEGER",
        "UPDATE glossary_terms SET updated_at_ms = created_at_ms WHERE updated_at_ms IS NULL"}});
}

std::expected<void, SqliteError> migrate_glossary_gly3(Connection& conn) {
  auto exists = add_missing_columns(
      conn, "glossary_terms",
      {{"hotword_enabled", "ALTER TABLE glossary_terms ADD COLUMN hotword_enabled INTEGER NOT NULL DEFAULT 1"}});
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return {};
  // Runs even when the column was already there, so a start that stopped between the two
  // statements is completed by the next.
  return conn.exec("CREATE INDEX IF NOT EXISTS idx_glossary_terms_hotword ON glossary_terms(hotword_enabled);");
}

}  // namespace kerno::storage::migrations::glossary
