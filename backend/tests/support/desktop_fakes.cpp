/*
 * Plays the desktop's part when a program reveals a file. The fake file manager starts a private
 * dbus-daemon, then serves ShowItems on its own thread with its own GLib context; the constructor
 * returns only once the bus name has been requested, so a test can use the address straight away.
 * The URIs it receives cross to the test thread under a mutex. The folder opener is a shell script
 * that appends to a log, which wait_for_lines polls.
 */
#include "support/desktop_fakes.hpp"

#include <gio/gio.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "support/test_support.hpp"

namespace kerno::testing {

namespace fs = std::filesystem;

namespace {

// The argument types here must agree with the "(as&s)" that on_call unpacks: an array of strings,
// then one string.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

}  // namespace

// Owns the GLib context and loop of the serving thread. The mutex guards the URIs, which that
// thread adds while the test thread reads them.
struct FakeFileManager::Loop {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  mutable std::mutex mutex;
  std::vector<std::string> uris;

  ~Loop() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* loop = static_cast<Loop*>(self);
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      // The iterator is allocated here and freed below; the & strings are borrowed from the
      // parameters, so each URI is copied into the vector.
      g_variant_get(parameters, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(loop->mutex);
      while (g_variant_iter_next(iter, "&s", &uri)) loop->uris.emplace_back(uri);
      g_variant_iter_free(iter);
    }
    // ShowItems has no out arguments, so the reply is empty. It goes out after the URIs are
    // stored: a caller that waits for the reply can count on seeing them in shown_uris.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Connects, registers the object and owns the name; then serves until quit.
  void run(const std::string& address, std::promise<void>& ready) {
    // Must come before the object is registered: GDBus delivers method calls to the context that
    // is the thread's default at registration, and that is the one this loop runs.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
    static const GDBusInterfaceVTable vtable = {&Loop::on_call, nullptr, nullptr, {}};
    // Each step runs only if the one before it succeeded, so the error still holds the first
    // failure when the name request is skipped.
    bool ok = node && g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                        &vtable, this, nullptr, &error) > 0;
    GVariant* owned = ok ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "RequestName",
                                                       g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                       nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error)
                         : nullptr;
    if (!owned) {
      std::string text = error ? error->message : "no bus";
      g_clear_error(&error);
      ready.set_exception(std::make_exception_ptr(std::runtime_error("fake file manager: " + text)));
    } else {
      g_variant_unref(owned);
      ready.set_value();
      g_main_loop_run(loop);
    }
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(context);
  }
};

FakeFileManager::FakeFileManager() : loop_(std::make_unique<Loop>()) {
  // Without forking, the daemon stays the direct child that terminate() ends; its address comes on
  // standard output, where read_line picks it up.
  daemon_ = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
      std::map<std::string, std::optional<std::string>>{});
  auto line = daemon_->read_line();
  if (!line) throw std::runtime_error("dbus-daemon printed no address");
  address_ = *line;
  std::promise<void> ready;
  auto started = ready.get_future();
  // The thread borrows the local promise, so the constructor has to wait for its outcome before
  // leaving.
  thread_ = std::thread([this, &ready] { loop_->run(address_, ready); });
  try {
    started.get();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, and destroying a
    // joinable std::thread would end the program. run() returns by itself after a failure, so the
    // join finishes.
    thread_.join();
    throw;
  }
}

FakeFileManager::~FakeFileManager() {
  // The quit is queued on the loop's context instead of being called from here. Should the thread
  // not have entered g_main_loop_run yet, the queued call still runs once it does, whereas a
  // direct quit would be lost.
  g_main_context_invoke(
      loop_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_->loop);
  // The serving thread lets go of its bus connection before the daemon is stopped.
  thread_.join();
  daemon_->terminate();
}

std::vector<std::string> FakeFileManager::shown_uris() const {
  std::lock_guard lock(loop_->mutex);
  return loop_->uris;
}

void install_folder_opener(const fs::path& data_home, const fs::path& config_home, const fs::path& log) {
  fs::path script = data_home / "applications" / "record-open.sh";
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  write_file(data_home / "applications" / "kerno-test-folder-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Folder opener\nExec=" + script.string() +
                 " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
  write_file(config_home / "mimeapps.list",
             "[Default Applications]\ninode/directory=kerno-test-folder-opener.desktop\n");
}

std::vector<std::string> wait_for_lines(const fs::path& path, std::size_t count) {
  std::vector<std::string> lines;
  wait_until(
      [&] {
        // Every poll reads the file from the start, so the lines of the last poll must go or they
        // would be counted twice. On a timeout the caller gets the lines found so far.
        lines.clear();
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines.size() >= count;
      },
      std::chrono::seconds(10));
  return lines;
}

}  // namespace kerno::testing
