// The signed runtime manifest: strict parsing, the canonical payload bytes, the signature
// check against a key made by the openssl tool, component selection and download sources.
#include <gtest/gtest.h>

#include "engine/runtime/manifest/components.hpp"
#include "engine/runtime/manifest/parse.hpp"
#include "engine/runtime/manifest/signature.hpp"
#include "engine/signed_manifest_fixture.hpp"
#include "support/expected_error.hpp"

namespace kerno::engine::runtime::manifest {
namespace {

using testing::TestManifestKey;

// Members out of order, odd layout, a repeated key, escapes that decode to plain characters.
constexpr std::string_view kReorderedManifest = R"({
  "signature" : { "signature": "AAAA", "algorithm": "ed25519", "key_id": "k" },
  "published_at": "2026-01-0\u0031 \/ \u00e9\u4e2d\t\u0001\u007f\"\\",
  "manifest_version": 3,
  "components": [ {
      "platform": "linux-x86_64", "mirror_urls": ["b", "a"], "exe_relpath": "bin/e",
      "artifact": { "url": "u", "size_bytes": 12, "sha256": "AB", "format": null },
      "version": "1.0", "id": "asr-sidecar", "min_shell_version": null } ],
  "manifest_version": 7
})";

constexpr std::string_view kReorderedPayload =
    R"({"components":[{"artifact":{"format":null,"sha256":"AB","size_bytes":12,"url":"u"},"exe_relpath":"bin/e",)"
    R"("id":"asr-sidecar","min_shell_version":null,"mirror_urls":["b","a"],"platform":"linux-x86_64","version":"1.0"}],)"
    "\"manifest_version\":7,\"published_at\":\"2026-01-01 / \xC3\xA9\xE4\xB8\xAD\\t\\u0001\x7F\\\"\\\\\"}";

TEST(SignedManifest, CanonicalPayloadIsSortedCompactAndReescaped) {
  auto parsed = parse::parse_signed_manifest(kReorderedManifest);
  ASSERT_TRUE(parsed) << parsed.error();
  // The signature covers exactly these bytes, so a single differing byte would make a valid
  // manifest fail.
  EXPECT_EQ(parsed->payload_bytes, kReorderedPayload);
  EXPECT_EQ(parsed->manifest.manifest_version, 7u);  // the last of a repeated key
  ASSERT_EQ(parsed->manifest.components.size(), 1u);
  const auto& c = parsed->manifest.components[0];
  EXPECT_EQ(c.artifact.size_bytes, 12u);
  EXPECT_EQ(c.mirror_urls, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(parsed->signature.key_id, "k");

  // An absent member stays absent in the payload, whereas the explicit nulls of the first manifest
  // were kept. The empty signature text is accepted, because parsing does not judge the signature.
  auto minimal = parse::parse_signed_manifest(
      R"({"signature":{"key_id":"k","algorithm":"ed25519","signature":""}, "manifest_version": 1, "components": []})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->payload_bytes, R"({"components":[],"manifest_version":1})");
}

TEST(SignedManifest, ParsesOptionalMembersAsAbsentOrEmpty) {
  // Version 0 and the algorithm "a" pass: the parser checks types and members, and leaves the
  // meaning of the values to later steps. A missing component list is read as an empty one, though
  // a null list is refused in the failure table.
  auto parsed = parse::parse_signed_manifest(
      R"({"manifest_version":0,"signature":{"key_id":"k","algorithm":"a","signature":"s"}})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->manifest.components.empty());
  EXPECT_FALSE(parsed->manifest.published_at);

  // The least a component may hold. An empty sha256 still parses, and an absent size stays without
  // a value instead of becoming 0.
  auto component = parse::parse_signed_manifest(
      R"({"manifest_version":1,"signature":{"key_id":"k","algorithm":"a","signature":"s"},"components":[)"
      R"({"id":"x","version":"1","platform":"p","exe_relpath":"e","artifact":{"url":"u","sha256":""}}]})");
  ASSERT_TRUE(component) << component.error();
  const auto& c = component->manifest.components.at(0);
  EXPECT_TRUE(c.mirror_urls.empty());
  EXPECT_FALSE(c.artifact.size_bytes);
  EXPECT_FALSE(c.min_shell_version);
}

TEST(SignedManifest, ParseFailuresNameTheirCode) {
  // These pieces are valid in themselves, so each text below fails for the one fault added to it.
  // The component head leaves its object open after a comma; the case has to close it.
  const std::string sig = R"("signature":{"key_id":"k","algorithm":"ed25519","signature":"s"})";
  const std::string artifact = R"("artifact":{"url":"u","sha256":"h"})";
  const std::string component_head = R"({"id":"x","version":"1","platform":"p","exe_relpath":"e",)";
  struct Case {
    std::string text;
    // A code that ends in a blank is followed by details and is compared as a prefix; one without
    // is the entire error.
    std::string code_prefix;
  };
  // A signature that is absent, or a document that is no object, gives the "missing" code, while a
  // null signature is present but malformed. Unknown members are refused at all four levels:
  // manifest, signature, component and artifact. The large numbers lie one past their type:
  // 4294967296 is 2^32, for a 32-bit version, and 18446744073709551616 is 2^64, for a 64-bit size.
  // A null list is refused where an absent one would pass.
  const std::vector<Case> cases = {
      {"{", "manifest_parse_failed: "},
      {"{\"manifest_version\":1," + sig + "} x", "manifest_parse_failed: "},  // text after the value
      {"[]", "manifest_signature_missing"},
      {R"({"manifest_version":1})", "manifest_signature_missing"},
      {R"({"manifest_version":1,"signature":null})", "manifest_signature_parse_failed: "},
      {R"({"manifest_version":1,"signature":{"key_id":"k","algorithm":"ed25519"}})", "manifest_signature_parse_failed: "},
      {R"({"manifest_version":1,"signature":{"key_id":"k","algorithm":"ed25519","signature":"s","extra":1}})",
       "manifest_signature_parse_failed: "},
      {R"({"manifest_version":1,"notes":"x",)" + sig + "}", "manifest_parse_failed: "},
      {"{" + sig + "}", "manifest_parse_failed: "},  // no manifest_version
      {R"({"manifest_version":4294967296,)" + sig + "}", "manifest_parse_failed: "},
      {R"({"manifest_version":-1,)" + sig + "}", "manifest_parse_failed: "},
      {R"({"manifest_version":1.5,)" + sig + "}", "manifest_parse_failed: "},
      {R"({"manifest_version":"1",)" + sig + "}", "manifest_parse_failed: "},
      {R"({"manifest_version":1,"components":null,)" + sig + "}", "manifest_parse_failed: "},
      {R"({"manifest_version":1,"components":[)" + component_head + artifact + R"(,"mirror_urls":null}],)" + sig + "}",
       "manifest_parse_failed: "},
      {R"({"manifest_version":1,"components":[)" + component_head + artifact + R"(,"extra":1}],)" + sig + "}",
       "manifest_parse_failed: "},
      {R"({"manifest_version":1,"components":[)" + component_head +
           R"("artifact":{"url":"u","sha256":"h","checksum":"x"}}],)" + sig + "}",
       "manifest_parse_failed: "},
      {R"({"manifest_version":1,"components":[)" + component_head +
           R"("artifact":{"url":"u","sha256":"h","size_bytes":18446744073709551616}}],)" + sig + "}",
       "manifest_parse_failed: "},
      {R"({"manifest_version":1,"components":[)" + component_head +
           R"("artifact":{"url":"u","sha256":"h","size_bytes":-3}}],)" + sig + "}",
       "manifest_parse_failed: "},
      {R"({"manifest_version":1,"components":[)" + component_head + R"("artifact":{"url":1,"sha256":"h"}}],)" + sig +
           "}",
       "manifest_parse_failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse::parse_signed_manifest(c.text);
    // Must come before error() is read, which is valid only when parsing failed.
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().starts_with(c.code_prefix)) << parsed.error();
    if (!c.code_prefix.ends_with(' ')) EXPECT_EQ(parsed.error(), c.code_prefix);
  }
}

// Two ways to the same check: `verify` takes a whole manifest text through the parser, while
// `verify_with` skips it, so that a test can vary the key and the signature fields alone.
// GoogleTest builds a new fixture for each test.
class ManifestSignatureTest : public ::testing::Test {
 protected:
  // Declared before key_hex_, whose initialiser reads it; members are initialised in declaration
  // order.
  TestManifestKey key_;
  std::string key_hex_ = key_.public_key_hex();
  Json payload_ = testing::engine_manifest_payload("linux-x86_64");

  std::expected<void, std::string> verify(std::string_view text) {
    auto parsed = parse::parse_signed_manifest(text);
    // The prefix keeps a parse error from passing for one of the signature codes.
    if (!parsed) return std::unexpected("parse: " + parsed.error());
    return signature::verify_manifest_signature_with_key(key_hex_, parsed->signature, parsed->payload_bytes);
  }
  std::expected<void, std::string> verify_with(std::string key_hex, types::ManifestSignature sig) {
    // Must serialise the payload exactly as good_signature does, or the good signature would no
    // longer match.
    return signature::verify_manifest_signature_with_key(key_hex, sig, SortedJson(payload_).dump());
  }
  types::ManifestSignature good_signature() {
    // The fields are filled by position: key id, algorithm, signature. This key id is one the
    // check accepts, so a case that changes another field gets past the id.
    return {"kerno-runtime-release-v1", "ed25519", key_.sign_base64(SortedJson(payload_).dump())};
  }
};

TEST_F(ManifestSignatureTest, OpensslSignatureVerifiesWhateverTheLayout) {
  const std::string text = key_.signed_manifest(payload_);
  ASSERT_TRUE(verify(text)) << testing::error_of(verify(text));

  // Re-laid out compactly, the signature block moved first, a letter written as \u escape.
  Json doc = Json::parse(text);
  // Json keeps insertion order, so putting the signature in first moves it to the front of the
  // text.
  Json moved = {{"signature", doc["signature"]}};
  for (auto& [k, v] : doc.items())
    if (k != "signature") moved[k] = v;
  std::string compact = moved.dump();
  const auto at = compact.find("kerno-asr-sidecar");
  ASSERT_NE(at, std::string::npos);
  compact.replace(at, 1, "\\u006b");
  EXPECT_TRUE(verify(compact)) << compact;

  // Any changed value breaks it.
  Json changed = doc;
  // The new version has to differ from the one in the fixture's payload, or nothing would change
  // and the signature would still match.
  changed["components"][0]["version"] = "1.2.1";
  EXPECT_EQ(testing::error_of(verify(changed.dump())), "local_runtime_manifest_signature_mismatch");
}

TEST_F(ManifestSignatureTest, FailureTable) {
  auto good = good_signature();
  // Changes a copy, so each case starts from the same valid signature and differs only in what its
  // lambda sets.
  auto with = [&good](auto change) {
    auto copy = good;
    change(copy);
    return copy;
  };
  struct Case {
    const char* name;
    std::string key_hex;
    types::ManifestSignature sig;
    // A code that ends in a colon is compared as a prefix, since details follow it; the others
    // must match in full.
    std::string code;
  };
  // Base64 of 64 bytes has 88 characters, the last two being "=" padding. Cutting two characters
  // therefore removes the padding and no data.
  const std::string sig64 = good.signature;
  // The first case has both a wrong algorithm and a wrong key id, which fixes that the algorithm
  // is checked first. Putting "zz" in place of two digits keeps the key's length, so decoding
  // fails; dropping two digits leaves valid hexadecimal for 31 bytes instead of 32, so the length
  // fails. Likewise the 63 and 65 byte signatures are valid Base64 and fail on length alone. The
  // last case is well formed in every field and fails only in the cryptographic check.
  const std::vector<Case> cases = {
      {"algorithm in capitals, before the key id", key_hex_,
       with([](auto& s) { s.algorithm = "Ed25519", s.key_id = "someone"; }),
       "local_runtime_manifest_signature_algorithm_unsupported"},
      {"fixture key even with a valid signature", key_hex_,
       with([](auto& s) { s.key_id = "kerno-runtime-fixture-v1"; }), "local_runtime_manifest_fixture_key_not_allowed"},
      {"unknown key id", key_hex_, with([](auto& s) { s.key_id = "kerno-runtime-release-v2"; }),
       "local_runtime_manifest_key_unknown"},
      {"release key not hexadecimal", "zz" + key_hex_.substr(2), good, "local_runtime_manifest_key_decode_failed:"},
      {"release key of 31 bytes", key_hex_.substr(2), good, "local_runtime_manifest_key_length_invalid"},
      {"Base64 without its padding", key_hex_, with([&](auto& s) { s.signature = sig64.substr(0, sig64.size() - 2); }),
       "local_runtime_manifest_signature_decode_failed:"},
      {"Base64 with a line break", key_hex_, with([&](auto& s) { s.signature = sig64.substr(0, 40) + "\n" + sig64.substr(40); }),
       "local_runtime_manifest_signature_decode_failed:"},
      {"63 bytes", key_hex_, with([](auto& s) { s.signature = utils::crypto::base64_encode(std::string(63, 'x')); }),
       "local_runtime_manifest_signature_invalid:"},
      {"65 bytes", key_hex_, with([](auto& s) { s.signature = utils::crypto::base64_encode(std::string(65, 'x')); }),
       "local_runtime_manifest_signature_invalid:"},
      {"another key's signature", testing::TestManifestKey().public_key_hex(), good,
       "local_runtime_manifest_signature_mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = verify_with(c.key_hex, c.sig);
    ASSERT_FALSE(result);
    if (c.code.ends_with(':'))
      EXPECT_TRUE(result.error().starts_with(c.code)) << result.error();
    else
      EXPECT_EQ(result.error(), c.code);
  }
}

// This entry point takes no key and uses its own. Getting a mismatch, and not one of the key
// codes, also shows that the manifest's key id is accepted and that the built-in key can be
// decoded.
TEST_F(ManifestSignatureTest, BuildKeyRefusesManifestsSignedWithAnyOtherKey) {
  auto parsed = parse::parse_signed_manifest(key_.signed_manifest(payload_));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(testing::error_of(signature::verify_manifest_signature(parsed->signature, parsed->payload_bytes)),
            "local_runtime_manifest_signature_mismatch");
}

// The artifact's own address comes first, then the mirrors in order. Trimming precedes the
// comparison: " a " becomes "a", so the mirrors "a" are repeats, and "\tb " repeats "b".
TEST(ManifestComponents, SourcesAreTrimmedWithoutEmptiesOrRepeats) {
  types::RuntimeComponent c;
  c.artifact.url = " a ";
  c.mirror_urls = {"a", "", "b", "a", "\tb "};
  EXPECT_EQ(components::artifact_sources(c), (std::vector<std::string>{"a", "b"}));
  // An address of blanks with no mirrors gives an empty list, not a list holding an empty string.
  c.artifact.url = "  ";
  c.mirror_urls = {};
  EXPECT_TRUE(components::artifact_sources(c).empty());
}

TEST(ManifestComponents, SelectionTakesTheFirstExactMatch) {
  types::RuntimeManifest m;
  // The versions serve as labels that tell which entry was picked.
  auto add = [&m](std::string id, std::string platform, std::string version) {
    types::RuntimeComponent c;
    c.id = std::move(id);
    c.platform = std::move(platform);
    c.version = std::move(version);
    m.components.push_back(std::move(c));
  };
  // Differs from the wanted platform only in its capital letter and stands first, so a comparison
  // that ignored case would return "0". Of the two exact matches the earlier wins: "1" is chosen
  // although "2" is higher.
  add("asr-sidecar-cuda", "Linux-x86_64", "0");
  add("asr-sidecar-cuda", "linux-x86_64", "1");
  add("asr-sidecar-cuda", "linux-x86_64", "2");
  add("asr-sidecar", "linux-aarch64", "3");
  EXPECT_EQ(components::select_asr_sidecar_cuda_component(m, "linux-x86_64")->version, "1");
  EXPECT_FALSE(components::select_asr_sidecar_cuda_component(m, "LINUX-X86_64"));
  // The ids must match in full as well: the CUDA entries for this platform are not taken for the
  // plain engine, whose one entry is for another platform.
  EXPECT_FALSE(components::select_asr_sidecar_component(m, "linux-x86_64"));
  EXPECT_EQ(components::select_asr_sidecar_component(m, "linux-aarch64")->version, "3");
#if defined(__x86_64__)
  // The expected key is known only for this architecture, so other builds leave the check out.
  EXPECT_EQ(components::current_platform_key(), "linux-x86_64");
#endif
}

}  // namespace
}  // namespace kerno::engine::runtime::manifest
