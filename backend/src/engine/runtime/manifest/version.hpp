#pragma once
// Reading dotted versions with an optional pre-release and deciding whether the desktop
// shell meets a component's minimum shell version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::engine::runtime::manifest::version {

// The desktop shell version compared against `min_shell_version`.
inline constexpr std::string_view kShellVersion = "1.0.0";

struct ParsedVersion {
  std::vector<std::uint64_t> core;                     // at least one part
  std::optional<std::vector<std::string>> pre_release;  // present (maybe empty) after a "-"
};

// None when the text is unreadable (empty core, an empty or non-numeric part, overflow).
// Build information after "+" is ignored.
std::optional<ParsedVersion> parse_version_parts(std::string_view text);

// True when `shell` is at least `minimum`; false when either is unreadable.
bool is_shell_version_compatible(std::string_view shell, std::string_view minimum);

}  // namespace kerno::engine::runtime::manifest::version
