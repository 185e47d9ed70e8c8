/*
 * Builds a child process's environment by copying the inherited entries, dropping those whose
 * names look like credentials, and appending the engine's own settings.
 */
#include "asr_sidecar/bundled/engine_env.hpp"

#include <algorithm>
#include <array>
#include <cctype>

extern char** environ;

namespace kerno::asr_sidecar::bundled::engine_env {

// Matches a marker anywhere in the name, whatever its case: hf_token becomes HF_TOKEN, which
// contains TOKEN.
bool is_secret_name(std::string_view name) {
  std::string upper(name);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::array<std::string_view, 10> markers = {"API_KEY", "APIKEY",      "SECRET",     "TOKEN",
                                                               "PASSWORD", "PASSWD",     "CREDENTIAL", "PRIVATE_KEY",
                                                               "ACCESS_KEY", "AUTH_KEY"};
  return std::ranges::any_of(markers, [&](std::string_view m) { return upper.find(m) != std::string::npos; });
}

std::vector<std::string> engine_environment(const std::vector<std::string>& base,
                                            const std::map<std::string, std::string>& overlay) {
  std::vector<std::string> out;
  for (const auto& entry : base) {
    const auto eq = entry.find('=');
    const std::string_view name = std::string_view(entry).substr(0, eq);
    // Names set by the overlay are dropped here, so the engine gets the overlay's value and not
    // two entries for one name. Entries without an equals sign are dropped too.
    if (eq == std::string::npos || is_secret_name(name) || overlay.contains(std::string(name))) continue;
    out.push_back(entry);
  }
  // Overlay entries are not checked for secret names, so a credential put there does reach the
  // engine.
  for (const auto& [name, value] : overlay) out.push_back(name + "=" + value);
  return out;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace kerno::asr_sidecar::bundled::engine_env
