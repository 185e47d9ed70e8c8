#pragma once
// The SHA-256 digest of a downloaded runtime archive and its comparison with the digest
// the manifest declares.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kerno::engine::runtime::install_support::checksum {

// 64 lower-case hexadecimal digits; "open_download_failed: {}" or "hash_read_failed: {}".
std::expected<std::string, std::string> sha256_hex(const std::filesystem::path& path);

// The declared digest is 64 hexadecimal digits once trimmed; "local_runtime_sha256_missing"
// otherwise.
std::expected<void, std::string> require_declared_sha256(std::string_view declared);

// The file's digest equals the declared one (trimmed, either letter case);
// "local_runtime_sha256_mismatch" otherwise, or the digest's own failure.
std::expected<void, std::string> check_sha256(const std::filesystem::path& path, std::string_view declared);

}  // namespace kerno::engine::runtime::install_support::checksum
