/*
 * Asks the desktop module to show a file selected and falls back to opening its folder.
 */
#include "platform/reveal.hpp"

#include "platform/desktop_module.hpp"
#include "platform/opener.hpp"

namespace kerno::platform::reveal {

std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& path) {
  // Without this, a bare name such as "a.wav" would have an empty parent path below.
  std::filesystem::path absolute = std::filesystem::absolute(path);
  const auto& desktop = desktop_module::table();
  if (!desktop.api) return std::unexpected(desktop.unavailable_text);
  if (desktop.api->show_items(absolute.c_str())) return {};
  return opener::open_path(absolute.parent_path());
}

}  // namespace kerno::platform::reveal
