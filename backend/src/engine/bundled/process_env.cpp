/*
 * Builds the variable list for an engine process by filtering KEY=VALUE entries through an
 * allow-list and then adding the overlay. A prefix match alone does not admit a name: ASR_ and
 * KERNO_ names also have to pass the credential test. The overlay is taken as given, with no
 * filter.
 */
#include "engine/bundled/process_env.hpp"

#include <algorithm>
#include <array>
#include <cctype>

extern char** environ;

namespace kerno::engine::bundled::process_env {

namespace {

std::string upper(std::string_view name) {
  std::string out(name);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

bool is_secret_name(std::string_view name) {
  const std::string u = upper(name);
  static constexpr std::array<std::string_view, 14> markers = {
      "API_KEY",  "APIKEY",     "SECRET",      "TOKEN",      "PASSWORD", "PASSWD", "PASS",
      "CREDENTIAL", "PRIVATE_KEY", "ACCESS_KEY", "AUTH",     "COOKIE", "BEARER", "_KEY"};
  // Matching is by substring and errs towards secret: ASR_KEYWORDS contains _KEY, so it counts as
  // one.
  return u.ends_with("KEY") || std::ranges::any_of(markers, [&](std::string_view m) { return u.find(m) != std::string::npos; });
}

bool is_engine_variable(std::string_view name) {
  static constexpr std::array<std::string_view, 6> exact = {"PATH", "HOME", "TMPDIR", "LANG", "LANGUAGE", "TZ"};
  if (std::ranges::find(exact, name) != exact.end()) return true;
  if (name.starts_with("LC_")) return true;
  if (name == "MODELSCOPE_CACHE") return true;
  return (name.starts_with("ASR_") || name.starts_with("KERNO_")) && !is_secret_name(name);
}

std::vector<std::string> engine_environment(const std::vector<std::string>& base,
                                            const std::map<std::string, std::string>& overlay) {
  std::vector<std::string> out;
  for (const auto& entry : base) {
    const auto eq = entry.find('=');
    const std::string_view name = std::string_view(entry).substr(0, eq);
    // Names the overlay sets are left out here so they do not appear twice: PATH=/bin and ASR_X=1
    // with overlay ASR_X=2 give PATH=/bin and ASR_X=2.
    if (eq == std::string::npos || !is_engine_variable(name) || overlay.contains(std::string(name))) continue;
    out.push_back(entry);
  }
  for (const auto& [name, value] : overlay) out.push_back(name + "=" + value);
  return out;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace kerno::engine::bundled::process_env
