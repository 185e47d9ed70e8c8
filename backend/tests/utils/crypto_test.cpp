// The encodings and the comparison that stay in the program itself: Base64 as RFC 4648 writes it,
// read back by the strict decoder at every padding length, and a comparison that tells apart
// texts differing anywhere or in length.
#include <gtest/gtest.h>

#include "utils/crypto.hpp"

namespace kerno::utils::crypto {
namespace {

TEST(CryptoEncoding, Base64WritesTheStandardAlphabetAndPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text) << text;
}

TEST(CryptoEncoding, Base64ReadsBackEveryLength) {
  std::string bytes;
  for (int n = 0; n < 300; ++n) {
    auto back = base64_decode_strict(base64_encode(bytes));
    ASSERT_TRUE(back) << n << ": " << back.error();
    EXPECT_EQ(*back, bytes) << n;
    bytes += static_cast<char>((n * 37 + 11) % 256);
  }
}

TEST(CryptoEncoding, ConstantTimeEqualComparesEveryByteAndTheLength) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},           {"token", "token", true}, {"token", "tokeN", false}, {"token", "Token", false},
      {"token", "token!", false}, {"token", "", false},   {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace kerno::utils::crypto
