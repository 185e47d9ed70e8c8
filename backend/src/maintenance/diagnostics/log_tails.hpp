#pragma once
// The log files as the diagnostics zip carries them: the bounded tail of one file, and the
// parity, warning and error lines of the desktop log's tail.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace kerno::maintenance::diagnostics::log_tails {

inline constexpr std::uint64_t kTailBytes = 262'144;

// The last 256 KiB of the file, decoded as UTF-8 (invalid bytes become U+FFFD). A file cut
// mid-way loses everything up to its first line feed, so the tail starts on a whole line.
// Symbolic links are not followed. The error is the system's text.
std::expected<std::string, std::string> read_file_tail_utf8(const std::filesystem::path& path);

// The text of "parity-log.txt" for the data root.
std::string format_parity_log(const std::filesystem::path& app_data_root);

}  // namespace kerno::maintenance::diagnostics::log_tails
