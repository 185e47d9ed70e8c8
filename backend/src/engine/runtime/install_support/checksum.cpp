/*
 * Hashes a file block by block and compares the result with the digest a manifest declares.
 * check_sha256 first validates the declared text, then hashes the file, then compares both in
 * lower case, so a missing or malformed digest is refused before the file is opened. Failures come
 * back as code strings, and no state is kept between calls.
 */
#include "engine/runtime/install_support/checksum.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "utils/crypto.hpp"
#include "utils/text.hpp"

namespace kerno::engine::runtime::install_support::checksum {

namespace {

// Bytes read per pass, so memory use stays at 1 MiB whatever the archive size.
constexpr std::size_t kBlock = 1024 * 1024;

bool is_hex_digest(std::string_view s) {
  return s.size() == 64 && std::ranges::all_of(s, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

std::expected<std::string, std::string> sha256_hex(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("open_download_failed: {}", std::strerror(errno)));
  // Holds the address of fd, so each return below closes the descriptor.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  auto digest = utils::crypto::Digest::start(utils::crypto::DigestAlgorithm::sha256);
  if (!digest) return std::unexpected(fmt::format("hash_read_failed: {}", digest.error()));
  std::vector<char> buffer(kBlock, '\0');
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data arrived; nothing was lost, so it is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("hash_read_failed: {}", std::strerror(errno)));
    if (n == 0) break;
    digest->update({buffer.data(), static_cast<std::size_t>(n)});
  }
  auto bytes = digest->finish();
  if (!bytes) return std::unexpected(fmt::format("hash_read_failed: {}", bytes.error()));
  return utils::crypto::to_hex(*bytes);
}

std::expected<void, std::string> require_declared_sha256(std::string_view declared) {
  if (!is_hex_digest(utils::text::trim(declared))) return std::unexpected(std::string("local_runtime_sha256_missing"));
  return {};
}

std::expected<void, std::string> check_sha256(const std::filesystem::path& path, std::string_view declared) {
  if (auto ok = require_declared_sha256(declared); !ok) return ok;
  auto actual = sha256_hex(path);
  if (!actual) return std::unexpected(std::move(actual.error()));
  // The declared digest may carry surrounding blanks or upper-case digits, so it is trimmed and
  // lowered before the exact comparison.
  if (*actual != utils::text::ascii_lower(utils::text::trim(declared)))
    return std::unexpected(std::string("local_runtime_sha256_mismatch"));
  return {};
}

}  // namespace kerno::engine::runtime::install_support::checksum
