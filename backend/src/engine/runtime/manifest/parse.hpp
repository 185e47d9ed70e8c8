#pragma once
// Strict parsing of the signed runtime manifest and the canonical payload bytes its
// signature covers. No signature is checked here; that is `manifest/signature`.
#include <expected>
#include <string>
#include <string_view>

#include "engine/runtime/manifest/types.hpp"

namespace kerno::engine::runtime::manifest::parse {

// The manifest, its signature block and the payload bytes; or a failure code:
// "manifest_parse_failed: {}", "manifest_signature_missing",
// "manifest_signature_parse_failed: {}" or "manifest_canonicalize_failed: {}".
std::expected<types::ParsedSignedManifest, std::string> parse_signed_manifest(std::string_view text);

}  // namespace kerno::engine::runtime::manifest::parse
