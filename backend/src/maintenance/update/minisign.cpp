/*
 * Decodes minisign public keys and signatures and checks data or a file on disk against them. Both
 * entry points, verify and verify_file, first run parse_signature, which rejects malformed text
 * and a key id that differs from the caller's key. The parsed algorithm tag then picks the
 * message: the bytes themselves for the plain form, or their BLAKE2b-512 hash for the pre-hashed
 * one. Both paths end in check, which needs two valid Ed25519 signatures. Read and hash failures
 * are reported with the same text as a bad signature.
 */
#include "maintenance/update/minisign.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "utils/crypto.hpp"

namespace kerno::maintenance::update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The lines of a decoded file, without line ends ("\n" or "\r\n"); a final empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    // On the last line `end` is npos, and substr then takes all that remains.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Line breaks and spaces are dropped first, so Base64 that was wrapped or ends in a newline
// reaches the decoder as one run.
std::optional<std::string> decoded_file(std::string_view encoded) {
  std::string compact;
  for (char c : encoded)
    if (c != '\n' && c != '\r' && c != ' ') compact.push_back(c);
  auto decoded = utils::crypto::base64_decode_strict(compact);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message, std::string_view signature) {
  std::string_view raw_key(reinterpret_cast<const char*>(key.data()), key.size());
  return utils::crypto::ed25519_verify(raw_key, message, signature).has_value();
}

std::optional<std::string> blake2b512(std::string_view data) {
  auto digest = utils::crypto::Digest::start(utils::crypto::DigestAlgorithm::blake2b512);
  if (!digest || !digest->update(data)) return std::nullopt;
  auto out = digest->finish();
  // 512 bits are 64 bytes; any other length counts as a failed hash.
  if (!out || out->size() != 64) return std::nullopt;
  return std::move(*out);
}

}  // namespace

std::expected<PublicKey, std::string> decode_public_key(std::string_view encoded) {
  auto file = decoded_file(encoded);
  if (!file) return fail(kInvalidEncoding);
  // The lines are views into *file, so `file` has to outlive them.
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail(kInvalidEncoding);
  auto raw = utils::crypto::base64_decode_strict(lines[1]);
  // 42 bytes: a 2-byte algorithm tag, the 8-byte key id from offset 2 and the 32-byte key from
  // offset 10.
  if (!raw || raw->size() != 42) return fail(kInvalidEncoding);
  if (raw->substr(0, 2) != "Ed") return fail(kUnexpectedAlgorithm);
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

namespace {

struct ParsedSignature {
  // Set by the tag "ED"; the plain form has "Ed", so the two differ only in the case of the second
  // letter.
  bool prehashed = false;
  std::string signature;  // over the message (or its BLAKE2b-512 hash)
  std::string trusted_comment;
  std::string global;  // over signature + trusted comment
};

std::expected<ParsedSignature, std::string> parse_signature(const PublicKey& key, std::string_view encoded_signature) {
  auto file = decoded_file(encoded_signature);
  if (!file) return fail(kInvalidEncoding);
  auto lines = lines_of(*file);
  // Four lines are needed: untrusted comment, signature, trusted comment, global signature.
  // Further lines are ignored. Of the untrusted comment only the prefix is checked; neither
  // signature covers its text.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail(kInvalidEncoding);
  auto raw = utils::crypto::base64_decode_strict(lines[1]);
  auto global = utils::crypto::base64_decode_strict(lines[3]);
  // 74 bytes: the 2-byte tag, the 8-byte key id and the 64-byte signature. The global signature
  // has no header, hence 64.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail(kInvalidEncoding);
  std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail(kUnexpectedAlgorithm);
  // The cast matters where char is signed: the byte 0x90 would read as -112 and not equal 144.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), raw->begin() + 2,
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
    return fail(kDifferentKey);
  // The fields are copies or moved strings because `file` and `raw` end with this function. The
  // trusted comment is stored without its prefix, the form in which check appends it to the
  // signature.
  return ParsedSignature{.prehashed = algorithm == "ED",
                         .signature = raw->substr(10, 64),
                         .trusted_comment = std::string(lines[2].substr(kTrusted.size())),
                         .global = std::move(*global)};
}

// `message` is the signed bytes, or their hash for the pre-hashed form.
std::expected<void, std::string> check(const PublicKey& key, const ParsedSignature& sig, std::string_view message) {
  if (!ed25519_verify(key.key, message, sig.signature)) return fail(kSignatureFailed);
  // The trusted comment is signed together with the signature.
  if (!ed25519_verify(key.key, sig.signature + sig.trusted_comment, sig.global)) return fail(kSignatureFailed);
  return {};
}

// Hashes in pieces of 1 MiB (1 << 20), so memory use does not grow with the file.
std::optional<std::string> blake2b512_of_file(const std::filesystem::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!in) return std::nullopt;
  auto digest = utils::crypto::Digest::start(utils::crypto::DigestAlgorithm::blake2b512);
  if (!digest) return std::nullopt;
  std::vector<char> buffer(1 << 20);
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;)
    if (!digest->update({buffer.data(), n})) return std::nullopt;
  // fread returns 0 both at the end of the file and on an error; without this test a partly read
  // file would yield the hash of its first part.
  if (std::ferror(in.get())) return std::nullopt;
  auto out = digest->finish();
  if (!out || out->size() != 64) return std::nullopt;
  return std::move(*out);
}

// A read-only mapping of a whole file: the plain form signs the bytes themselves.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // mmap refuses a length of zero, so only a file with content is mapped.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      // mmap reports failure with MAP_FAILED, which is not null; storing it would make ok() true
      // and the destructor unmap a bad address.
      if (data != MAP_FAILED) {
        data_ = data;
        size_ = static_cast<std::size_t>(st.st_size);
      }
    } else if (st.st_size == 0) {
      empty_ = true;
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  // A copy would unmap the same region twice.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return data_ != nullptr || empty_; }
  // The view is valid only while this object lives.
  std::string_view bytes() const { return data_ ? std::string_view(static_cast<const char*>(data_), size_) : ""; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  bool empty_ = false;
};

}  // namespace

std::expected<void, std::string> verify(const PublicKey& key, std::string_view data, std::string_view encoded_signature) {
  auto sig = parse_signature(key, encoded_signature);
  if (!sig) return std::unexpected(sig.error());
  if (!sig->prehashed) return check(key, *sig, data);
  auto hash = blake2b512(data);
  if (!hash) return fail(kSignatureFailed);
  return check(key, *sig, *hash);
}

std::expected<void, std::string> verify_file(const PublicKey& key, const std::filesystem::path& file,
                                             std::string_view encoded_signature) {
  // Parsed before the file is opened, so a malformed signature or a different key is reported
  // without reading the archive.
  auto sig = parse_signature(key, encoded_signature);
  if (!sig) return std::unexpected(sig.error());
  if (!sig->prehashed) {
    MappedFile mapped(file);
    if (!mapped.ok()) return fail(kSignatureFailed);
    // check finishes before `mapped` is destroyed, so the view stays valid throughout.
    return check(key, *sig, mapped.bytes());
  }
  auto hash = blake2b512_of_file(file);
  if (!hash) return fail(kSignatureFailed);
  return check(key, *sig, *hash);
}

}  // namespace kerno::maintenance::update::minisign
