/*
 * Keeps each API key as a small file in a private folder, with two side files beside it: a
 * presence marker and a record of the host the key belongs to. Paths are built straight from the
 * id, so the calls that touch the disk test it with is_plain_key_id first, while the path builders
 * do not. Writing prepares the folders, replaces the key file and then drops the marker; removal
 * goes key, marker, host record. read_for_host joins the read and host calls and binds a key
 * without a host to the one asked for. Nothing is cached, so answers come from the disk at each
 * call.
 */
#include "utils/secret_file_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::utils::secret_file_store {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

// A private folder: created 0700 when missing, narrowed to 0700 when present. A link in its
// place is refused.
std::expected<void, std::string> ensure_private_dir(const fs::path& dir) {
  // Creating first and asking afterwards leaves no gap between a check and the creation. Only
  // EEXIST goes on to inspect what is already there.
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(errno_text(errno));
  struct stat st {};
  // lstat does not follow a link, so even a link to a folder fails the S_ISDIR test below and ends
  // as ENOTDIR.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(errno_text(ENOTDIR));
  // The mask takes in the setuid, setgid and sticky bits too: 0755 and 02700 are both narrowed,
  // while an exact 0700 skips the chmod.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(errno_text(errno));
  return {};
}

// ENOENT counts as success, so a removal can be repeated. unlink takes away a link itself, not its
// target.
std::expected<void, std::string> remove_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(errno_text(errno));
}

}  // namespace

bool is_plain_key_id(std::string_view id) {
  // The NUL test matters because c_str() ends at the first NUL: an id of "a", NUL, "b" would reach
  // the system calls as plain "a", with the ".key" ending lost.
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

fs::path SecretFileStore::folder(const fs::path& root) const { return root / "secrets" / folder_; }

fs::path SecretFileStore::key_path(const fs::path& root, std::string_view id) const {
  return folder(root) / fmt::format("{}.key", id);
}

fs::path SecretFileStore::marker_path(const fs::path& root, std::string_view id) const {
  return folder(root) / fmt::format("{}.keyring", id);
}

std::expected<std::optional<std::string>, std::string> SecretFileStore::read(const fs::path& root,
                                                                             std::string_view id) const {
  if (!is_plain_key_id(id)) return std::unexpected(std::string(kInvalidKeyId));
  const fs::path path = key_path(root, id);
  std::error_code ec;
  // With `ec` given nothing is thrown, and a path that cannot be examined counts as having no key,
  // not as an error.
  if (!fs::is_regular_file(path, ec)) return std::optional<std::string>();
  auto content = utils::whole_file::read_file(path);
  if (!content) return std::unexpected(fmt::format("无法读取本地 API Key：{}", content.error()));
  // Text that the UTF-8 repair would alter was not valid. It is refused, so a changed key is never
  // returned as if it were the stored one.
  if (utils::text::to_valid_utf8(*content) != *content)
    return std::unexpected(std::string("无法读取本地 API Key：stream did not contain valid UTF-8"));
  std::string trimmed = utils::text::trim(*content);
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(trimmed));
}

std::expected<void, std::string> SecretFileStore::write(const fs::path& root, std::string_view id,
                                                        std::string_view key) const {
  if (!is_plain_key_id(id)) return std::unexpected(std::string(kInvalidKeyId));
  std::error_code ec;
  // The root gets ordinary permissions; only the two levels below it are held to 0700.
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(fmt::format("无法创建本地密钥目录：{}", ec.message()));
  // Parent before child, as mkdir makes a single level.
  for (const fs::path& dir : {root / "secrets", folder(root)})
    if (auto made = ensure_private_dir(dir); !made)
      return std::unexpected(fmt::format("无法创建本地密钥目录：{}", made.error()));
  const fs::path path = key_path(root, id);
  if (auto written = utils::whole_file::replace_private_file(path, key); !written)
    return std::unexpected(fmt::format("写入 {} API Key 失败：{}", label_, written.error()));
  // The new key has already replaced the old one here, so a failure is reported with the new key
  // in place.
  if (::chmod(path.c_str(), 0600) != 0)
    return std::unexpected(fmt::format("设置密钥文件权限失败：{}", errno_text(errno)));
  (void)delete_marker(root, id);
  // The result of the marker's removal is dropped: the key is stored, so the write counts as done.
  return {};
}

// Can be true where `read` gives no key: a file of white space is a regular file but trims to
// nothing.
bool SecretFileStore::exists(const fs::path& root, std::string_view id) const {
  std::error_code ec;
  return is_plain_key_id(id) && fs::is_regular_file(key_path(root, id), ec);
}

std::expected<void, std::string> SecretFileStore::delete_key_file(const fs::path& root, std::string_view id) const {
  if (!is_plain_key_id(id)) return std::unexpected(std::string(kInvalidKeyId));
  return remove_if_present(key_path(root, id));
}

std::expected<void, std::string> SecretFileStore::delete_marker(const fs::path& root, std::string_view id) const {
  if (!is_plain_key_id(id)) return std::unexpected(std::string(kInvalidKeyId));
  return remove_if_present(marker_path(root, id));
}

// Stops at the first failure, leaving the later files alone. As missing files are no error,
// calling it again finishes the job.
std::expected<void, std::string> SecretFileStore::remove(const fs::path& root, std::string_view id) const {
  if (!is_plain_key_id(id)) return std::unexpected(std::string(kInvalidKeyId));
  if (auto removed = delete_key_file(root, id); !removed)
    return std::unexpected(fmt::format("删除 {} API Key 文件失败：{}", label_, removed.error()));
  if (auto removed = delete_marker(root, id); !removed)
    return std::unexpected(fmt::format("删除密钥库标记失败：{}", removed.error()));
  return write_host(root, id, std::nullopt);
}

namespace {

fs::path host_path(const fs::path& folder, std::string_view id) { return folder / fmt::format("{}.host", id); }

}  // namespace

// A refused id, an unreadable file and a blank one all give none, so the caller cannot tell them
// apart.
std::optional<std::string> SecretFileStore::read_host(const fs::path& root, std::string_view id) const {
  if (!is_plain_key_id(id)) return std::nullopt;
  auto text = utils::whole_file::read_utf8_file(host_path(folder(root), id));
  if (!text) return std::nullopt;
  std::string host = utils::text::trim(*text);
  if (host.empty()) return std::nullopt;
  return host;
}

std::expected<void, std::string> SecretFileStore::write_host(const fs::path& root, std::string_view id,
                                                             const std::optional<std::string>& host) const {
  if (!is_plain_key_id(id)) return std::unexpected(std::string(kInvalidKeyId));
  const fs::path path = host_path(folder(root), id);
  // No host deletes the record. An empty string is still written, though `read_host` then reports
  // none for it.
  if (!host) return remove_if_present(path);
  return utils::whole_file::replace_private_file(path, *host);
}

std::expected<SecretFileStore::KeyForHost, std::string> SecretFileStore::read_for_host(const fs::path& root,
                                                                                       std::string_view id,
                                                                                       std::string_view host) const {
  auto key = read(root, id);
  if (!key) return std::unexpected(key.error());
  // Both members stay unset: there is no key, and no host is recorded for it.
  if (!*key) return KeyForHost{};
  // The comparison is exact, so "Example.com" and "example.com" are different hosts. Without a
  // record the key is bound first, and it is handed out only if that write worked.
  if (auto saved_for = read_host(root, id)) {
    if (*saved_for != host) return KeyForHost{.key = std::nullopt, .saved_for = std::move(*saved_for)};
  } else if (auto bound = write_host(root, id, std::string(host)); !bound) {
    return std::unexpected(bound.error());
  }
  return KeyForHost{.key = std::move(*key), .saved_for = std::nullopt};
}

// Judges the trimmed text but returns no copy of it: " work " passes while the caller still holds
// the blanks. The "sk-" test is needed on its own, since those characters are all in the permitted
// set.
bool is_valid_secret_account_id(std::string_view id) {
  const std::string trimmed = utils::text::trim(id);
  if (trimmed.empty() || trimmed.size() > 48) return false;
  if (trimmed.starts_with("sk-") || trimmed.starts_with("Bearer ")) return false;
  return std::ranges::all_of(trimmed, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string valid_key_id_or_default(const std::optional<std::string>& id) {
  // " work " gives "work"; "a b" fails on the inner blank and gives "default".
  std::string trimmed = id ? utils::text::trim(*id) : std::string();
  if (trimmed.empty() || !is_valid_secret_account_id(trimmed)) return kDefaultKeyId;
  return trimmed;
}

}  // namespace utils::secret_file_store
