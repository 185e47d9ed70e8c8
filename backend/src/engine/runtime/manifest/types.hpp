#pragma once
// The records of the signed runtime manifest: the wire form of its payload and the
// components callers install from. Parsing and the signature check live beside this file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kerno::engine::runtime::manifest::types {

struct ManifestSignature {
  std::string key_id;
  std::string algorithm;
  std::string signature;  // standard Base64 of the 64-byte signature
};

struct RuntimeArtifact {
  std::string url;
  std::string sha256;
  std::optional<std::uint64_t> size_bytes;
  std::optional<std::string> format;
};

// One runtime build, exactly as written in the manifest: nothing is trimmed or checked.
struct RuntimeComponent {
  std::string id;
  std::string version;
  std::string platform;
  RuntimeArtifact artifact;
  std::string exe_relpath;
  std::optional<std::string> min_shell_version;
  std::vector<std::string> mirror_urls;
};

struct RuntimeManifest {
  std::uint32_t manifest_version = 0;
  std::optional<std::string> published_at;
  std::vector<RuntimeComponent> components;  // document order
};

struct ParsedSignedManifest {
  RuntimeManifest manifest;
  ManifestSignature signature;
  std::string payload_bytes;  // exactly the bytes the signature covers
};

inline constexpr const char* kEngineComponentId = "asr-sidecar";
inline constexpr const char* kCudaComponentId = "asr-sidecar-cuda";

}  // namespace kerno::engine::runtime::manifest::types
