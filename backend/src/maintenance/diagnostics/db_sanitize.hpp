#pragma once
// The database copy of the diagnostics zip, with the user's content taken out, and the text
// redactors the zip applies to log tails and edit-log cells. The live database is only read,
// through the backup API on a read-only connection; every change happens in the copy.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/sqlite.hpp"

namespace kerno::maintenance::diagnostics::db_sanitize {

inline constexpr std::string_view kRedacted = "[REDACTED]";

// A copy of the database at `db_path` in the temporary folder
// ("kerno-diagnostic-sanitized-{uuid}.sqlite3", mode 0600) in which segment texts, details and
// annotations, project names and metadata, file names and paths, edit-log details, snapshot
// texts, correction pairs and glossary terms are replaced, and freed pages are wiped by a final
// VACUUM. The caller deletes the file. On failure nothing is left behind and the text says why.
std::expected<std::filesystem::path, std::string> copy_sanitized_diagnostic_db(const std::filesystem::path& db_path);

// The steps of the copy that walk rows; each is a no-op when its table is absent.
std::expected<void, std::string> redact_edit_log_snapshots(storage::Connection& conn);
std::expected<void, std::string> redact_correction_memory(storage::Connection& conn);
std::expected<void, std::string> redact_glossary_terms(storage::Connection& conn);

// A textual scan that needs no valid JSON: every string value of `"key":` becomes
// "[REDACTED]" (escaped quotes included); other values and longer keys stay.
std::string redact_json_string_field(std::string_view text, std::string_view key);

// Secrets, then the "detail" and "text" string values.
std::string redact_diagnostic_log_tail(std::string_view text);

// A blank cell stays; a JSON-looking one gets the log-tail redaction; any other only its secrets masked.
std::string redact_edit_log_detail_cell(std::string_view text);

}  // namespace kerno::maintenance::diagnostics::db_sanitize
