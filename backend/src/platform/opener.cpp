/*
 * Hands a path to the desktop module's launcher and turns the outcome into success or a message
 * for the user. Revealing a folder goes through open_path too, so both calls report a failed
 * launch in the same words.
 */
#include "platform/opener.hpp"

#include <fmt/format.h>

#include "platform/desktop_module.hpp"
#include "utils/text.hpp"

namespace kerno::platform::opener {

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
  // Made absolute first, so that neither the launcher nor the message depends on the working
  // directory.
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  const auto& desktop = desktop_module::table();
  if (!desktop.api) return std::unexpected(desktop.unavailable_text);
  // The user sees why nothing opened and where to look, never the system's English text.
  switch (desktop.api->launch_default_for(absolute.c_str())) {
    case desktop_module::Launch::Started:
      return {};
    case desktop_module::Launch::NoApplication:
      return std::unexpected(fmt::format("系统中没有可打开此位置的应用程序，请手动打开：{}",
                                         utils::text::to_valid_utf8(absolute.native())));
    // Leaves the switch for the general message below.
    case desktop_module::Launch::Failed:
      break;
  }
  return std::unexpected(fmt::format("无法打开：{}", utils::text::to_valid_utf8(absolute.native())));
}

std::expected<void, std::string> reveal_path_in_file_manager(const std::filesystem::path& dir) {
  std::error_code ec;
  // An error while checking counts as missing; create_directories then overwrites ec with its own
  // result.
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
  }
  return open_path(dir);
}

}  // namespace kerno::platform::opener
