// iFlytek request signing: a fixed example whose digest and signature were worked out with
// the openssl command, the same recomputed by openssl at test time (also for a secret
// longer than an HMAC block), the date format and the signed header list.
#include <gtest/gtest.h>

#include <chrono>

#include "support/test_support.hpp"
#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "utils/crypto.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::auth {
namespace {

// The digest is taken over these exact bytes, so even an added space would change the fixed digest
// and signature expected below.
constexpr const char* kBody = R"({"business":{"task_id":"T1"},"common":{"app_id":"app-test"}})";
constexpr const char* kDate = "Tue, 15 Dec 2026 08:30:05 GMT";

// The Base64 HMAC-SHA256 of `message` under `key`, computed by the openssl command.
std::string openssl_hmac_b64(const std::string& key, const std::string& message) {
  testing::TempDir dir;
  const auto file = dir.path() / "signing.txt";
  testing::write_file(file, message);
  // -binary makes openssl print the raw 32 bytes instead of hex text, and these are what the
  // Base64 step must receive. The message goes through a file, so no shell quoting or added
  // newline can alter it.
  auto r = testing::run_process({"/usr/bin/openssl", "dgst", "-sha256", "-hmac", key, "-binary", file.string()});
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns a string.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return utils::crypto::base64_encode(r.out);
}

TEST(XunfeiAuth, FixedExampleReproduces) {
  EXPECT_EQ(digest_header(kBody), "SHA-256=QEMIm0HlYyYQHEDPvbJfM+mZXfy5UsbtgkBufQBM9YQ=");
  // The four lines are joined by single newlines with none after the digest. The order and the
  // missing final newline are part of what is signed, so a change to either gives a different
  // signature.
  EXPECT_EQ(signing_string(kOstApiHost, "/v2/ost/query", kDate, digest_header(kBody)),
            "host: ost-api.xfyun.cn\n"
            "date: Tue, 15 Dec 2026 08:30:05 GMT\n"
            "POST /v2/ost/query HTTP/1.1\n"
            "digest: SHA-256=QEMIm0HlYyYQHEDPvbJfM+mZXfy5UsbtgkBufQBM9YQ=");
  EXPECT_EQ(authorization_header(kOstApiHost, "/v2/ost/query", kBody, "key-test", "secret-test", kDate),
            R"(api_key="key-test", algorithm="hmac-sha256", headers="host date request-line digest", )"
            R"(signature="4jO6m8KarFDmKMMQaCK1TgAb6TVCltgP0pU57XHEnfU=")");
}

TEST(XunfeiAuth, SignatureMatchesOpensslForShortAndLongSecrets) {
  // The second secret has 100 + 5 = 105 bytes, more than SHA-256's 64-byte block. HMAC hashes such
  // a key before using it, a path the short secret does not reach.
  for (const std::string secret : {std::string("secret-test"), std::string(100, 'k') + "-long"}) {
    SCOPED_TRACE(secret.size());
    const std::string signing = signing_string(kUploadHost, "/file/upload", kDate, digest_header(kBody));
    const std::string header = authorization_header(kUploadHost, "/file/upload", kBody, "k", secret, kDate);
    EXPECT_NE(header.find("signature=\"" + openssl_hmac_b64(secret, signing) + "\""), std::string::npos) << header;
  }
}

TEST(XunfeiAuth, DigestOfEmptyBody) {
  EXPECT_EQ(digest_header(""), "SHA-256=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
}

TEST(XunfeiAuth, DateIsRfc1123InGmtWithEnglishNames) {
  using namespace std::chrono;
  EXPECT_EQ(rfc1123_gmt(system_clock::time_point(seconds(1797323405))), kDate);
  EXPECT_EQ(rfc1123_gmt(system_clock::time_point(seconds(0))), "Thu, 01 Jan 1970 00:00:00 GMT");
  // 2000 is a leap year although it is divisible by 100, because it is also divisible by 400, so
  // the day after 28 February must still be in February.
  EXPECT_EQ(rfc1123_gmt(system_clock::time_point(seconds(951782400))), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(XunfeiAuth, SignedHeadersInOrderWithOneDate) {
  const auto json = signed_json_headers(kOstApiHost, "/v2/ost/query", kBody, "key-test", "secret-test");
  ASSERT_EQ(json.size(), 5u);
  std::vector<std::string> names;
  for (const auto& [name, value] : json) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"host", "date", "digest", "authorization", "content-type"}));
  EXPECT_EQ(json[0].second, kOstApiHost);
  EXPECT_EQ(json[2].second, digest_header(kBody));
  // The date comes from the clock, so the expected value is rebuilt from the date that was
  // returned. This holds when the date header and the signature share one reading, and two
  // readings could fall in different seconds.
  EXPECT_EQ(json[3].second,
            authorization_header(kOstApiHost, "/v2/ost/query", kBody, "key-test", "secret-test", json[1].second));
  EXPECT_EQ(json[4].second, "application/json");

  const auto multipart = signed_multipart_headers(kUploadHost, "/file/upload", "x", "multipart/form-data; boundary=b",
                                                  "key-test", "secret-test");
  EXPECT_EQ(multipart[0].second, kUploadHost);
  EXPECT_EQ(multipart[4].second, "multipart/form-data; boundary=b");
}

}  // namespace
}  // namespace kerno::transcription::providers::xunfei_speed_asr::auth
