#pragma once
// One folder of API keys under the application data root: "<id>.key" files in
// secrets/<folder>, readable by this user only, and the legacy "<id>.keyring" presence
// markers this system never writes but removes with the key. The online speech-to-text
// and the LLM key stores are two such folders. An id must be one plain file-name
// component; anything else ("", ".", "..", a separator) is refused, so no id reaches
// outside the folder.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerno::utils::secret_file_store {

// The key id used when none is given.
inline constexpr const char* kDefaultKeyId = "default";

inline constexpr const char* kInvalidKeyId = "API Key 标识无效，无法定位本地密钥文件。";

bool is_plain_key_id(std::string_view id);

class SecretFileStore {
 public:
  // `folder`: the name under secrets/; `label`: the product named in write and delete
  // failures ("STT", "LLM").
  SecretFileStore(std::string folder, std::string label) : folder_(std::move(folder)), label_(std::move(label)) {}

  std::filesystem::path folder(const std::filesystem::path& root) const;
  std::filesystem::path key_path(const std::filesystem::path& root, std::string_view id) const;
  std::filesystem::path marker_path(const std::filesystem::path& root, std::string_view id) const;

  // The trimmed key; none when there is no regular file or it holds only white space.
  std::expected<std::optional<std::string>, std::string> read(const std::filesystem::path& root,
                                                              std::string_view id) const;
  // secrets/ and the folder made (or narrowed to) 0700; the key written to a fresh 0600
  // file and renamed over the old one; the id's marker removed.
  std::expected<void, std::string> write(const std::filesystem::path& root, std::string_view id,
                                         std::string_view key) const;
  // A regular key file, whatever it holds; false for an id that is not plain.
  bool exists(const std::filesystem::path& root, std::string_view id) const;
  // The system's error text; a missing file is no error.
  std::expected<void, std::string> delete_key_file(const std::filesystem::path& root, std::string_view id) const;
  std::expected<void, std::string> delete_marker(const std::filesystem::path& root, std::string_view id) const;
  // Key file first; the marker and the host record only when that worked.
  std::expected<void, std::string> remove(const std::filesystem::path& root, std::string_view id) const;

  // The host a key was saved for ("<id>.host" beside the key, 0600); none for a key saved
  // without one (by an earlier version).
  std::optional<std::string> read_host(const std::filesystem::path& root, std::string_view id) const;
  // Records `host` for the key of `id`; none removes the record.
  std::expected<void, std::string> write_host(const std::filesystem::path& root, std::string_view id,
                                              const std::optional<std::string>& host) const;

  // The key of `id` for a request to `host`. A key saved for another host is withheld (its
  // host named instead); a key saved without a host is bound to `host` now.
  struct KeyForHost {
    std::optional<std::string> key;        // none: no key, or one withheld
    std::optional<std::string> saved_for;  // set when withheld
  };
  std::expected<KeyForHost, std::string> read_for_host(const std::filesystem::path& root, std::string_view id,
                                                       std::string_view host) const;

 private:
  std::string folder_;
  std::string label_;
};

// Trimmed: 1 to 48 ASCII letters, digits, "-" or "_", not starting like an API key
// ("sk-") or an authorization header ("Bearer ").
bool is_valid_secret_account_id(std::string_view id);

// The trimmed id when it is present, not blank and valid; otherwise "default".
std::string valid_key_id_or_default(const std::optional<std::string>& id);

}  // namespace utils::secret_file_store
