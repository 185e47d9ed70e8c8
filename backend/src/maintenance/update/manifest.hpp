#pragma once
// The update server's manifest: parsing with the self-update plugin's texts, the offer rule
// (a version above the running one) and the pick of the archive URL and signature by platform key.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/semver.hpp"
#include "utils/json.hpp"

namespace kerno::maintenance::update {

// This build's platform; its bundle-kind marker names no kind, so no longer key is tried first.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct PlatformRelease {
  std::string url;
  std::string signature;
  std::optional<std::uint64_t> size;  // the archive's size in bytes, when the manifest gives it
};

// Texts from the server longer than this are refused before they are parsed.
inline constexpr std::size_t kMaxVersionLength = 64;
inline constexpr std::size_t kMaxDateLength = 64;

struct UpdateManifest {
  base::SemVer version;
  std::string version_text;  // as the server wrote it
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Json platforms;                        // the "platforms" object, or null
  std::optional<PlatformRelease> plain;  // top-level url and signature, used without "platforms"
};

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view body);

// The release for the first of `keys` that "platforms" has; without "platforms", the top-level pair.
std::expected<PlatformRelease, std::string> pick_release(const UpdateManifest& manifest,
                                                         const std::vector<std::string>& keys);

// A valid RFC 3339 date-time ("2026-12-01T08:00:00Z", "...+08:00", fractions allowed).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace kerno::maintenance::update
