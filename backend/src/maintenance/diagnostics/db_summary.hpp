#pragma once
// What the diagnostics zip says about the database without its content: the row counts of
// "project-summary.txt" with the count of waveform peak files, and the newest edit-log rows of
// "recent_edit_log.tsv" with their detail cells redacted. Only reads.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "storage/sqlite.hpp"

namespace kerno::maintenance::diagnostics::db_summary {

inline constexpr std::int64_t kEditLogRows = 500;
inline constexpr std::uint64_t kPeakFileLimit = 50'000;
inline constexpr int kBusyTimeoutMs = 5000;

// A read-only connection that never creates the file, waiting up to 5 s for a writer's lock.
std::expected<storage::Connection, storage::SqliteError> open_for_reading(const std::filesystem::path& db_path);

// The first column of the first row in decimal, or "error:" and the database's text.
std::string scalar_count(storage::Connection& conn, std::string_view sql);

// The ".dat" files under "projects" of the data root, links not followed; ">=50000" at the limit.
std::string count_peak_dat_files(const std::filesystem::path& app_data_root);

// The text of "project-summary.txt".
std::string format_project_summary(const std::filesystem::path& db_path, const std::filesystem::path& app_data_root);

// The text of "recent_edit_log.tsv", or the database's error text.
std::expected<std::string, std::string> recent_edit_log_tsv(storage::Connection& conn);

}  // namespace kerno::maintenance::diagnostics::db_summary
