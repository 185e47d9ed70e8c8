#pragma once
// Unpacking a runtime archive (zip) into a staging folder within fixed bounds: at most
// 20,000 entries, 6 GiB of declared content, names that stay inside the folder, modes
// without set-id bits.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::engine::runtime::install_support::extract {

// Entries processed per archive, and the sum of their declared uncompressed sizes.
struct ExtractLimits {
  std::size_t max_entries = 20'000;
  std::uint64_t max_total_bytes = 6ull * 1024 * 1024 * 1024;
};

// The relative path an entry name stands for, with "/" and "\" as separators: a leading
// root or drive is dropped, "." skipped, ".." steps back; none when it would leave the
// folder or the name holds a NUL.
std::optional<std::filesystem::path> enclosed_name(std::string_view name);

// The permission bits an extracted file gets from its external attributes and the system
// that made it; none when the entry carries no usable mode. Never set-id, sticky or
// group/other write bits.
std::optional<unsigned> extracted_file_mode(std::uint8_t host_system, std::uint32_t external_attributes);

// Unpacks every entry in central-directory order into `target` (created when missing),
// checking `cancel` before each. Failure codes: "create_extract_dir_failed: {}",
// "open_zip_failed: {}", "cancelled", "local_runtime_extract_too_many_entries",
// "read_zip_entry_failed: {}", "local_runtime_extract_size_limit_exceeded",
// "zip_path_traversal", "create_dir_failed: {}", "create_file_failed: {}",
// "extract_file_failed: {}". What was written before a failure stays.
std::expected<void, std::string> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target,
                                             const std::atomic<bool>* cancel, ExtractLimits limits = {});

}  // namespace kerno::engine::runtime::install_support::extract
