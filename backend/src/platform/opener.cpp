#include "platform/opener.hpp"

#include <gio/gio.h>

#include <fmt/format.h>

#include "utils/text.hpp"

namespace kerno::platform::opener {

namespace {

// The user sees why nothing opened and where to look, never the system's English text.
std::string failure_text(const GError* error, const std::filesystem::path& path) {
  std::string shown = utils::text::to_valid_utf8(path.native());
  if (error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED)
    return fmt::format("系统中没有可打开此位置的应用程序，请手动打开：{}", shown);
  return fmt::format("无法打开：{}", shown);
}

}  // namespace

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  gboolean ok = uri && g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (ok) return {};
  std::string text = failure_text(error, absolute);
  g_clear_error(&error);
  return std::unexpected(text);
}

std::expected<void, std::string> reveal_path_in_file_manager(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
  }
  return open_path(dir);
}

}  // namespace kerno::platform::opener
