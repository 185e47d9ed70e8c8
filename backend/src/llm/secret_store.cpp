/*
 * Ties the LLM keys to one SecretFileStore and works out which host a key belongs to. The path,
 * read, write, delete, exists and host-record calls forward to that store, with the data root
 * passed in each time. key_origin_of touches no file; it only reduces a URL to its host and, where
 * needed, its port.
 */
#include "llm/secret_store.hpp"

#include "utils/text.hpp"
#include "utils/url.hpp"

namespace kerno::llm::secret_store {

namespace fs = std::filesystem;

// Built on the first call and kept until the process ends; C++ runs this initialisation once even
// when threads race for it.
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
  return llm_secret_store().remove(root, id);
}

bool llm_secret_exists(const fs::path& root, std::string_view id) { return llm_secret_store().exists(root, id); }

std::expected<void, std::string> write_llm_secret_host(const fs::path& root, std::string_view id,
                                                       const std::optional<std::string>& host) {
  return llm_secret_store().write_host(root, id, host);
}

std::optional<std::string> key_origin_of(std::string_view url) {
  auto parsed = utils::url::Url::parse(utils::text::trim(url));
  if (!parsed || parsed->host().empty()) return std::nullopt;
  const auto port = parsed->port();
  // https on port 443 gives the host alone, https on 8443 gives "host:8443", and http on 443 gives
  // "host:443", since each scheme drops only its own default. With another scheme an explicit port
  // is kept.
  const bool default_port = !port || (parsed->scheme() == "https" && *port == "443") ||
                            (parsed->scheme() == "http" && *port == "80");
  return default_port ? parsed->host() : parsed->host() + ":" + *port;
}

}  // namespace kerno::llm::secret_store
