#include "platform/opener.hpp"

#include <gio/gio.h>

namespace kerno::platform::opener {

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "invalid path";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!ok) {
    std::string text = error ? error->message : "unable to start the opener";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace kerno::platform::opener
