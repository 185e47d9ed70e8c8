#pragma once
// The online speech-to-text secrets: one file per key id, "<id>.key" under
// <data root>/secrets/stt-online, readable by this user only. Ids arrive already resolved.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::transcription::online_secret_store {

std::filesystem::path stt_secret_path(const std::filesystem::path& root, std::string_view id);
// A presence marker this system never writes; removed with the key of the same id.
std::filesystem::path keyring_presence_path(const std::filesystem::path& root, std::string_view id);

// The trimmed secret; none when there is no regular file or it holds only white space.
std::expected<std::optional<std::string>, std::string> read_stt_secret(const std::filesystem::path& root,
                                                                       std::string_view id);

// Folders created 0700, the key written to a fresh 0600 file and renamed over the old one.
std::expected<void, std::string> write_stt_secret(const std::filesystem::path& root, std::string_view id,
                                                  std::string_view secret);

bool stt_secret_exists(const std::filesystem::path& root, std::string_view id);

std::expected<void, std::string> delete_file_secret(const std::filesystem::path& root, std::string_view id);
std::expected<void, std::string> delete_keyring_presence_marker(const std::filesystem::path& root, std::string_view id);
// Key file first; the marker and the host record only when that worked.
std::expected<void, std::string> delete_stt_secret(const std::filesystem::path& root, std::string_view id);

// The host (with its port, when the URL names one) that a request to `url` goes to, as keys
// are bound to it; none for a URL without a host.
std::optional<std::string> key_host_of(std::string_view url);

// Records the host a secret was saved for; none removes the record.
std::expected<void, std::string> write_stt_secret_host(const std::filesystem::path& root, std::string_view id,
                                                       const std::optional<std::string>& host);
std::optional<std::string> read_stt_secret_host(const std::filesystem::path& root, std::string_view id);

// The secret of `id` for a request to `url`, only when it was saved for that URL's host (a
// secret saved without a host is bound to it now when it is a built-in provider's host, and
// withheld from any other); otherwise the Chinese sentence why not.
std::expected<std::string, std::string> stt_secret_for_url(const std::filesystem::path& root, std::string_view id,
                                                           std::string_view url);

}  // namespace kerno::transcription::online_secret_store
