// The desktop module (kerno-desktop.so): the default application and the file manager through GIO.
#include <gio/gio.h>

#include <string>

#include "platform/desktop_module.hpp"

namespace kerno::platform::desktop_module {

namespace {

constexpr int kShowItemsTimeoutMs = 2000;

Launch launch_default_for(const char* absolute_path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(absolute_path, nullptr, &error);
  // A failed conversion leaves uri null and skips the launch, so error is set at most once; GLib
  // expects it to be null on entry.
  const gboolean ok = uri && g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  Launch result = Launch::Started;
  // The domain is compared along with the code, because error codes are numbered separately in
  // each GLib domain and may coincide.
  if (!ok)
    result = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED ? Launch::NoApplication
                                                                                              : Launch::Failed;
  g_clear_error(&error);
  return result;
}

bool show_items(const char* absolute_path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    // Reset before returning, since the caller gets just a bool and the GError is owned here.
    g_clear_error(&error);
    return false;
  }
  gchar* uri = g_filename_to_uri(absolute_path, nullptr, &error);
  if (!uri) {
    g_clear_error(&error);
    g_object_unref(bus);
    return false;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  g_free(uri);
  // g_variant_new consumes the builder and the call takes over the floating result, so neither is
  // released here. This blocks the calling thread until a reply, an error or 2,000 ms.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
      &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  // The content of the reply is not read: getting one at all counts as success.
  g_variant_unref(reply);
  return true;
}

const Api kTable{launch_default_for, show_items};

}  // namespace

}  // namespace kerno::platform::desktop_module

extern "C" const kerno::platform::desktop_module::Api* kerno_desktop_api() {
  return &kerno::platform::desktop_module::kTable;
}

extern "C" const char* kerno_desktop_build() {
  static const std::string build(kerno::platform::desktop_module::kNames.build);
  return build.c_str();
}
