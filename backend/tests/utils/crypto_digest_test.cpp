// Digests fed in pieces give the digest of the whole content, whatever the pieces' sizes, for
// each algorithm; SHA-256 in pieces matches the one-shot form.
#include <gtest/gtest.h>

#include <algorithm>

#include "utils/crypto.hpp"

namespace kerno::utils::crypto {
namespace {

// The bytes run 0 to 250 and start over, so 1000 bytes hold three full runs and end on 246.
// Because 251 shares no factor with the piece sizes 7 or 128, neighbouring pieces differ, and one
// that is dropped, doubled or swapped alters the content.
std::string pattern_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Runs start, update and finish in that order. A failure at start or finish is reported here and
// returns an empty string, which matches no expected hex, so the caller's comparison fails as
// well.
std::string digest_in_pieces(DigestAlgorithm algorithm, std::string_view content, std::size_t piece) {
  auto digest = Digest::start(algorithm);
  EXPECT_TRUE(digest) << digest.error();
  if (!digest) return {};
  // Empty content skips the loop, so finish is then called with no update before it. The last
  // piece is cut to what remains: 1000 bytes in pieces of 128 give seven full ones and one of 104.
  for (std::size_t at = 0; at < content.size(); at += piece)
    EXPECT_TRUE(digest->update(content.substr(at, std::min(piece, content.size() - at))));
  auto bytes = digest->finish();
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? to_hex(*bytes) : std::string();
}

TEST(CryptoDigest, PiecesGiveTheDigestOfTheWholeContent) {
  struct Case {
    const char* name;
    DigestAlgorithm algorithm;
    std::string content;
    const char* hex;
  };
  const Case cases[] = {
      {"SHA-256, empty", DigestAlgorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"SHA-256, abc", DigestAlgorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-256, 1000 bytes", DigestAlgorithm::sha256, pattern_of(1000),
       "4e4c294b331f7a2099a379bec34b9f9fc03dc46ab465d998f4d683da53487e6d"},
      {"BLAKE2b-512, empty", DigestAlgorithm::blake2b512, "",
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
      {"BLAKE2b-512, abc", DigestAlgorithm::blake2b512, "abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {"BLAKE2b-512, 1000 bytes", DigestAlgorithm::blake2b512, pattern_of(1000),
       "c11e1c0340bd7e5a1b275f1230c962fad215ecb1391486e74e31b960a2f2996381a5fad092da06841d5f26e38f6ecfeaf441acbcd1c2de61aef121e7927175f5"},
  };
  for (const auto& c : cases) {
    // Size 1 feeds every byte separately, 7 and 128 leave a shorter last piece of the 1000 bytes,
    // and 4096 exceeds every content here, so it goes in at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{128}, std::size_t{4096}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", pieces of " << piece);
      EXPECT_EQ(digest_in_pieces(c.algorithm, c.content, piece), c.hex);
    }
    if (c.algorithm == DigestAlgorithm::sha256) EXPECT_EQ(to_hex(sha256(c.content)), c.hex) << c.name;
  }
}

// Two digests take turns, split as a+bc and ab+c. State shared between them would disturb at least
// one result, while separate states both end at the digest of abc.
TEST(CryptoDigest, DigestsInProgressDoNotMix) {
  auto first = Digest::start(DigestAlgorithm::sha256);
  auto second = Digest::start(DigestAlgorithm::sha256);
  ASSERT_TRUE(first && second);
  first->update("a");
  second->update("ab");
  first->update("bc");
  second->update("c");
  // Moving after the last update checks that the bytes already taken in travel with the object:
  // finish is called on the new owner, not on the moved-from one.
  Digest moved = std::move(*second);
  EXPECT_EQ(to_hex(*first->finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(*moved.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace kerno::utils::crypto
