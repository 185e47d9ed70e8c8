/*
 * Parses dotted version texts leniently and decides whether one version is at least another.
 * Parsing cuts the text at the first "+", then at the first "-", into a numeric core and
 * pre-release identifiers; the comparison settles on the core and looks at the identifiers only on
 * a tie. A text that does not parse makes the answer false.
 */
#include "engine/runtime/manifest/version.hpp"

#include <algorithm>
#include <charconv>

#include "utils/text.hpp"

namespace kerno::engine::runtime::manifest::version {

namespace {

// ASCII digits only, fitting in 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s) {
  if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // With digits only, overflow is what can still fail: 18446744073709551616 is one too large and
  // gives none.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "1..2" gives "1", "", "2" and the caller can refuse the gap.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    parts.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Negative, zero or positive as `a` sorts before, with or after `b`: numeric identifiers
// by value and before the others, the others by their bytes.
int compare_identifier(const std::string& a, const std::string& b) {
  auto na = read_number(a);
  auto nb = read_number(b);
  // By value "9" sorts before "10"; by bytes it would come after.
  if (na && nb) return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
  if (na) return -1;
  if (nb) return 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<ParsedVersion> parse_version_parts(std::string_view text) {
  std::string trimmed = utils::text::trim(text);
  std::string_view without_build = std::string_view(trimmed).substr(0, trimmed.find('+'));
  std::string rest = utils::text::trim(without_build);
  // Later dashes belong to the identifiers: "1.2.0-rc-1.2" has the core 1.2.0 and the identifiers
  // "rc-1" and "2".
  std::size_t dash = rest.find('-');
  std::string core = utils::text::trim(std::string_view(rest).substr(0, dash));
  if (core.empty()) return std::nullopt;

  ParsedVersion parsed;
  for (const auto& part : split(core, '.')) {
    auto number = read_number(utils::text::trim(part));
    if (!number) return std::nullopt;
    parsed.core.push_back(*number);
  }
  // A bare trailing dash, as in "1.0.0-", gives an empty list rather than none, so the version
  // still counts as a pre-release.
  if (dash != std::string::npos) {
    std::vector<std::string> identifiers;
    for (const auto& part : split(std::string_view(rest).substr(dash + 1), '.')) {
      std::string id = utils::text::trim(part);
      if (!id.empty()) identifiers.push_back(std::move(id));
    }
    parsed.pre_release = std::move(identifiers);
  }
  return parsed;
}

bool is_shell_version_compatible(std::string_view shell, std::string_view minimum) {
  auto have = parse_version_parts(shell);
  auto need = parse_version_parts(minimum);
  if (!have || !need) return false;
  const std::size_t parts = std::max(have->core.size(), need->core.size());
  for (std::size_t i = 0; i < parts; ++i) {
    std::uint64_t a = i < have->core.size() ? have->core[i] : 0;
    // Missing parts count as 0, which makes "1.2" equal to "1.2.0".
    std::uint64_t b = i < need->core.size() ? need->core[i] : 0;
    if (a != b) return a > b;
  }
  if (!have->pre_release) return true;
  // With equal cores a pre-release ranks below the release: 1.0.0-rc.1 does not satisfy 1.0.0.
  if (!need->pre_release) return false;
  const auto& ha = *have->pre_release;
  const auto& nb = *need->pre_release;
  for (std::size_t i = 0; i < std::min(ha.size(), nb.size()); ++i)
    if (int c = compare_identifier(ha[i], nb[i]); c != 0) return c > 0;
  // All shared identifiers are equal here, so the longer list ranks higher: rc.1 satisfies rc, but
  // rc does not satisfy rc.1.
  return ha.size() >= nb.size();
}

}  // namespace kerno::engine::runtime::manifest::version
