#pragma once
// Semantic versions 2.0.0: parsing, their text and their precedence.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::base {

// Semantic version 2.0.0; ordered by precedence (build metadata does not count).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;
  std::string to_string() const;
};
std::expected<SemVer, std::string> parse_semver(std::string_view text);
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
bool operator==(const SemVer& a, const SemVer& b);

}  // namespace kerno::base
