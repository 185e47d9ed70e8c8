#pragma once
// The LLM API keys: "<id>.key" files in <data root>/secrets/postprocess (folder 0700,
// files 0600, the trimmed key without a line end), each with the host and port it was saved for. Ids are used as given; the callers pick
// and check them, and an id that is not one plain file-name component is refused here.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/secret_file_store.hpp"

namespace kerno::llm::secret_store {

const utils::secret_file_store::SecretFileStore& llm_secret_store();

std::filesystem::path llm_secret_path(const std::filesystem::path& root, std::string_view id);
std::filesystem::path keyring_presence_path(const std::filesystem::path& root, std::string_view id);
std::expected<std::optional<std::string>, std::string> read_llm_secret(const std::filesystem::path& root,
                                                                       std::string_view id);
std::expected<void, std::string> write_llm_secret(const std::filesystem::path& root, std::string_view id,
                                                  std::string_view key);
std::expected<void, std::string> delete_llm_secret(const std::filesystem::path& root, std::string_view id);
bool llm_secret_exists(const std::filesystem::path& root, std::string_view id);

// Where a key of `url` may be sent: "host:port", or the host alone when the port is the
// scheme's default (so a record written before ports were kept means that port); none when
// the URL has no host.
std::optional<std::string> key_origin_of(std::string_view url);

// Records `host` for the key of `id`; none removes the record.
std::expected<void, std::string> write_llm_secret_host(const std::filesystem::path& root, std::string_view id,
                                                       const std::optional<std::string>& host);

}  // namespace kerno::llm::secret_store
