#pragma once
// The LLM API keys: "<id>.key" files in <data root>/secrets/postprocess (folder 0700,
// files 0600, the trimmed key without a line end). Ids are used as given; the callers pick
// and check them, and an id that is not one plain file-name component is refused here.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/secret_file_store.hpp"

namespace kerno::postprocess_cmd::postprocess_secret_store {

const utils::secret_file_store::SecretFileStore& llm_secret_store();

std::filesystem::path llm_secret_path(const std::filesystem::path& root, std::string_view id);
std::filesystem::path keyring_presence_path(const std::filesystem::path& root, std::string_view id);
std::expected<std::optional<std::string>, std::string> read_llm_secret(const std::filesystem::path& root,
                                                                       std::string_view id);
std::expected<void, std::string> write_llm_secret(const std::filesystem::path& root, std::string_view id,
                                                  std::string_view key);
std::expected<void, std::string> delete_llm_secret(const std::filesystem::path& root, std::string_view id);
bool llm_secret_exists(const std::filesystem::path& root, std::string_view id);

}  // namespace kerno::postprocess_cmd::postprocess_secret_store
