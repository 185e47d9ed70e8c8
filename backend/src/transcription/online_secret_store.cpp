#include "transcription/online_secret_store.hpp"

#include "utils/secret_file_store.hpp"

namespace kerno::transcription::online_secret_store {

namespace fs = std::filesystem;

namespace {

const utils::secret_file_store::SecretFileStore& store() {
  static const utils::secret_file_store::SecretFileStore instance("stt-online", "STT");
  return instance;
}

}  // namespace

fs::path stt_secret_path(const fs::path& root, std::string_view id) { return store().key_path(root, id); }

fs::path keyring_presence_path(const fs::path& root, std::string_view id) { return store().marker_path(root, id); }

std::expected<std::optional<std::string>, std::string> read_stt_secret(const fs::path& root, std::string_view id) {
  return store().read(root, id);
}

std::expected<void, std::string> write_stt_secret(const fs::path& root, std::string_view id, std::string_view secret) {
  return store().write(root, id, secret);
}

bool stt_secret_exists(const fs::path& root, std::string_view id) { return store().exists(root, id); }

std::expected<void, std::string> delete_file_secret(const fs::path& root, std::string_view id) {
  return store().delete_key_file(root, id);
}

std::expected<void, std::string> delete_keyring_presence_marker(const fs::path& root, std::string_view id) {
  return store().delete_marker(root, id);
}

std::expected<void, std::string> delete_stt_secret(const fs::path& root, std::string_view id) {
  return store().remove(root, id);
}

}  // namespace kerno::transcription::online_secret_store
