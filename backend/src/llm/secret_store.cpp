#include "llm/secret_store.hpp"

#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::llm::secret_store {

namespace fs = std::filesystem;

const utils::secret_file_store::SecretFileStore& llm_secret_store() {
  static const utils::secret_file_store::SecretFileStore store("postprocess", "LLM");
  return store;
}

fs::path llm_secret_path(const fs::path& root, std::string_view id) { return llm_secret_store().key_path(root, id); }

fs::path keyring_presence_path(const fs::path& root, std::string_view id) {
  return llm_secret_store().marker_path(root, id);
}

std::expected<std::optional<std::string>, std::string> read_llm_secret(const fs::path& root, std::string_view id) {
  return llm_secret_store().read(root, id);
}

std::expected<void, std::string> write_llm_secret(const fs::path& root, std::string_view id, std::string_view key) {
  return llm_secret_store().write(root, id, key);
}

std::expected<void, std::string> delete_llm_secret(const fs::path& root, std::string_view id) {
  if (auto removed = llm_secret_store().remove(root, id); !removed) return removed;
  return write_llm_secret_host(root, id, std::nullopt);
}

bool llm_secret_exists(const fs::path& root, std::string_view id) { return llm_secret_store().exists(root, id); }

namespace {

fs::path host_path(const fs::path& root, std::string_view id) {
  return llm_secret_store().folder(root) / (std::string(id) + ".host");
}

}  // namespace

std::optional<std::string> read_llm_secret_host(const fs::path& root, std::string_view id) {
  if (!utils::secret_file_store::is_plain_key_id(id)) return std::nullopt;
  auto text = utils::whole_file::read_utf8_file(host_path(root, id));
  if (!text) return std::nullopt;
  std::string host = utils::text::trim(*text);
  if (host.empty()) return std::nullopt;
  return host;
}

std::expected<void, std::string> write_llm_secret_host(const fs::path& root, std::string_view id,
                                                       const std::optional<std::string>& host) {
  if (!utils::secret_file_store::is_plain_key_id(id))
    return std::unexpected(std::string(utils::secret_file_store::kInvalidKeyId));
  const fs::path path = host_path(root, id);
  if (!host) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  return utils::whole_file::replace_private_file(path, *host);
}

}  // namespace kerno::llm::secret_store
