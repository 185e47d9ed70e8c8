#pragma once
// A throw-away Ed25519 key made with the openssl tool, and runtime manifests signed with it
// ("openssl pkeyutl -sign -rawin") the way a release would sign them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/test_support.hpp"
#include "utils/crypto.hpp"
#include "utils/json.hpp"

namespace kerno::testing {

class TestManifestKey {
 public:
  TestManifestKey() {
    auto made = run_process({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out", key_path().string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
  }

  // The raw 32-byte public key as hexadecimal text: the tail of its DER form.
  std::string public_key_hex() const {
    const auto der = dir_.path() / "public.der";
    auto out = run_process({"/usr/bin/openssl", "pkey", "-in", key_path().string(), "-pubout", "-outform", "DER", "-out",
                            der.string()});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    const std::string bytes = read_file(der);
    return utils::crypto::to_hex(std::string_view(bytes).substr(bytes.size() - 32));
  }

  std::string sign_base64(std::string_view message) const {
    const auto in = dir_.path() / "message.bin";
    const auto sig = dir_.path() / "signature.bin";
    write_file(in, std::string(message));
    auto out = run_process({"/usr/bin/openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key_path().string(), "-in",
                            in.string(), "-out", sig.string()});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    return utils::crypto::base64_encode(read_file(sig));
  }

  // `payload` with a signature block over its canonical bytes (sorted keys, compact).
  std::string signed_manifest(const Json& payload, std::string key_id = "kerno-runtime-release-v1") const {
    Json doc = payload;
    doc["signature"] = {{"key_id", std::move(key_id)},
                        {"algorithm", "ed25519"},
                        {"signature", sign_base64(SortedJson(payload).dump())}};
    return doc.dump(2);
  }

 private:
  std::filesystem::path key_path() const { return dir_.path() / "key.pem"; }
  TempDir dir_;
};

// A payload with one engine component for `platform`.
inline Json engine_manifest_payload(const std::string& platform, const Json& min_shell_version = nullptr,
                                    const Json& size_bytes = 1000) {
  Json component = {{"id", "asr-sidecar"},
                    {"version", "1.2.0"},
                    {"platform", platform},
                    {"artifact", {{"url", "https://dl.example.test/rt.zip"}, {"sha256", "ab"}, {"size_bytes", size_bytes}}},
                    {"exe_relpath", "kerno-asr-sidecar"}};
  if (!min_shell_version.is_null()) component["min_shell_version"] = min_shell_version;
  return {{"manifest_version", 1}, {"components", Json::array({component})}};
}

}  // namespace kerno::testing
