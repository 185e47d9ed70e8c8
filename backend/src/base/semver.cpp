/*
 * Parses, prints and orders semantic versions. Parsing peels off build metadata, then the
 * pre-release, and leaves the three core numbers; "1.2.3-rc.1+b5" gives build {b5}, pre-release
 * {rc, 1} and core 1.2.3. Comparison goes through the core and then the pre-release, and it leaves
 * build metadata out.
 */
#include "base/semver.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kerno::base {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find(sep, start);
    // Without a further separator the count is huge and substr cuts it to the remaining text.
    // Empty parts are kept: "1..2" gives three parts and an empty input gives one, which the
    // validators then refuse.
    parts.push_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<std::uint64_t> numeric(std::string_view s) {
  // "0" is accepted and "01" is not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number too large for 64 bits is refused here rather than wrapped.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Numeric identifiers rank below alphanumeric ones and compare by value.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Parsed numbers have no leading zeros, so more digits mean a larger value: "9" ranks below
    // "10", which plain text order would reverse. Comparing text also needs no conversion.
    if (auto c = a.size() <=> b.size(); c != 0) return c;
    return a <=> b;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) out += "-" + fmt::format("{}", fmt::join(pre_release, "."));
  if (!build.empty()) out += "+" + fmt::format("{}", fmt::join(build, "."));
  return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("invalid semantic version `{}`: {}", text, why));
  };
  SemVer v;
  std::string_view rest = text;
  // The plus is handled first because metadata may contain hyphens; in "1.2.3+a-b" the hyphen
  // would otherwise start a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.')) {
      if (!valid_identifier(id)) return fail("bad build metadata");
      v.build.emplace_back(id);
    }
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates, so "1.0.0-x-y" has the single identifier "x-y".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      // The numeric rules apply to identifiers made of digits alone: "01" is refused, "0a" is
      // accepted.
      if (!valid_identifier(id) || (all_digits(id) && !numeric(id))) return fail("bad pre-release");
      v.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return fail("expected major.minor.patch");
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = numeric(core[i]);
    if (!n) return fail("bad version number");
    *fields[i] = *n;
  }
  return v;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // When one list is the beginning of the other, the shorter ranks lower: "alpha" comes before
  // "alpha.1".
  return std::lexicographical_compare_three_way(a.pre_release.begin(), a.pre_release.end(), b.pre_release.begin(),
                                                b.pre_release.end(), compare_identifier);
}

// Equality follows the ordering, so "1.0.0+a" equals "1.0.0+b".
bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

}  // namespace kerno::base
