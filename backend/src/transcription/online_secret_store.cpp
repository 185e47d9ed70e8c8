/*
 * Keeps online speech-to-text secrets in one shared file store and decides whether a saved secret
 * may go to a given URL. Most functions forward to that store with the caller's data root and key
 * id. The last one adds the binding rule: it reduces the URL to a host, compares that with the
 * host recorded for the key, and returns either the secret or a sentence for the user.
 */
#include "transcription/online_secret_store.hpp"

#include <fmt/format.h>

#include "transcription/online_preset_hosts.hpp"
#include "utils/secret_file_store.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"

namespace kerno::transcription::online_secret_store {

namespace fs = std::filesystem;

namespace {

const utils::secret_file_store::SecretFileStore& store() {
  // Built on first use and then shared by all callers; the language makes this initialisation
  // thread-safe. The root is passed on each call, so the instance is not tied to one data folder.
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

std::optional<std::string> key_host_of(std::string_view url) {
  // Trimmed first, so white space pasted around a URL does not change the host a key is bound to.
  auto parsed = utils::url::Url::parse(utils::text::trim(url));
  if (!parsed || parsed->host().empty()) return std::nullopt;
  return parsed->host_and_port();
}

std::expected<void, std::string> write_stt_secret_host(const fs::path& root, std::string_view id,
                                                       const std::optional<std::string>& host) {
  return store().write_host(root, id, host);
}

std::optional<std::string> read_stt_secret_host(const fs::path& root, std::string_view id) {
  return store().read_host(root, id);
}

std::expected<std::string, std::string> stt_secret_for_url(const fs::path& root, std::string_view id,
                                                           std::string_view url) {
  // The host must be computed here just as it was when the key was saved, because the two strings
  // decide whether the key is released.
  const auto host = key_host_of(url);
  if (!host) return std::unexpected(std::string("在线 STT 端点无效，无法使用已保存的密钥。"));
  // A key saved without a host record is bound only to a built-in provider's host; one for any
  // other endpoint waits until the user saves it again.
  if (!read_stt_secret_host(root, id) && !online_preset_hosts::is_preset_provider_host(*host)) {
    // The key is read only to choose the message: an existing key is withheld with the request to
    // save it again, while an absent one falls through to the "not found" reply at the end.
    auto key = read_stt_secret(root, id);
    if (!key) return std::unexpected(key.error());
    if (*key)
      return std::unexpected(fmt::format(
          "已保存的在线 STT 密钥未记录所属地址，不会发送到 {}。请到「环境 → 在线 STT」重新填写并保存后再使用。", *host));
  }
  // Reached with a host record, with a built-in host, or with no key at all. For a key recorded
  // for "a.example" and a URL on "b.example", saved_for holds "a.example" and both names appear in
  // the refusal.
  auto stored = store().read_for_host(root, id, *host);
  if (!stored) return std::unexpected(stored.error());
  if (stored->saved_for)
    return std::unexpected(fmt::format(
        "已保存的在线 STT 密钥只用于 {}，不会发送到 {}。请到「环境 → 在线 STT」为当前地址重新填写并保存。",
        *stored->saved_for, *host));
  // Tested after saved_for, so a host mismatch is reported as such and not as a missing key.
  if (!stored->key)
    return std::unexpected(
        fmt::format("本地未找到在线 STT 密钥（标识：{}）。请到「环境 → 在线 STT」重新填写并保存。", id));
  return std::move(*stored->key);
}

}  // namespace kerno::transcription::online_secret_store
