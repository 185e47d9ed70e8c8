/*
 * Runs the desktop program from start to exit: it starts the runtime, hands over to an already
 * running instance if there is one, builds the window around the web view, and stays in the GTK
 * loop until something quits it. The callbacks share one Shell on run_shell's stack and reach it
 * by address; those that may come from other threads post their work to the main loop. After the
 * loop the runtime is torn down first, and only then does the program return or start itself
 * again.
 */
#include "shell_entry.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "app/lib.hpp"
#include "app/termination_signals.hpp"
#include "app/window_raise.hpp"
#include "app_menu.hpp"
#include "base/desktop_log.hpp"
#include "base/instance_lock.hpp"
#include "base/window_config.hpp"
#include "bridge/command_bridge.hpp"
#include "gtk_dialogs.hpp"
#include "input_order.hpp"
#include "main_thread.hpp"
#include "page_watch.hpp"
#include "platform/page_raster.hpp"
#include "storage/db_state.hpp"
#include "web_view.hpp"

namespace kerno::shell_entry {

namespace {

// Sent to the page when the user asks to close the window; a page that listens decides
// (and destroys the window itself), otherwise the window closes at once.
constexpr const char* kCloseRequestedEvent = "kerno://close-requested";

struct Shell {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<bridge::Runtime> runtime;
  window::page_watch::Watch page;
  bool destroying = false;
};

// gtk_widget_destroy sends no delete-event, so the page is not asked again. The destroy handler
// clears the pointer, which makes a second call harmless.
void close_window(Shell& shell) {
  shell.destroying = true;
  if (shell.window) gtk_widget_destroy(shell.window);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->destroying || !shell->runtime) return FALSE;
  // FALSE lets GTK destroy the window, so a page that has not yet registered its listener cannot
  // block closing. TRUE below keeps the window open until the page or page_watch closes it.
  if (!shell->runtime->bridge().has_listener(kCloseRequestedEvent)) return FALSE;
  shell->runtime->app().emit(kCloseRequestedEvent, Json(nullptr));
  window::page_watch::close_unless_page_answers(shell->page);
  return TRUE;
}

void apply_window_settings(GtkWindow* window, const base::AppContext& context) {
  const base::WindowSettings& w = context.config.windows.front();
  gtk_window_set_title(window, w.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(w.width), static_cast<int>(w.height));
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  gtk_window_set_deletable(window, w.closable);
  gtk_window_set_keep_above(window, w.always_on_top);
  gtk_window_set_keep_below(window, w.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, w.skip_taskbar);
  if (w.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (w.maximized) gtk_window_maximize(window);
  if (w.fullscreen) gtk_window_fullscreen(window);
  if (!w.focus) gtk_window_set_focus_on_map(window, FALSE);
}

}  // namespace

int run_shell(const std::vector<std::string>& args) {
  if (!args.empty()) {
    std::cerr << "unknown arguments; see kerno --help\n";
    return 2;
  }
  std::error_code path_error;
  // Read at the start, while the link still names the file that was run: once that file is
  // replaced, Linux adds " (deleted)" to the link's text. A failure leaves the path empty, and the
  // restart below falls back to the link.
  const std::filesystem::path program_path = std::filesystem::read_symlink("/proc/self/exe", path_error);
  Shell shell;
  auto runtime = bridge::Runtime::start(app::lib::default_app_config(), app::lib::lifecycle(),
                                        bridge::Hooks{.window_action =
                                                          [&shell](const std::string&) {
                                                            // The action's name is not looked at: whichever
                                                            // arrives closes the window, later and on the main
                                                            // loop.
                                                            window::main_thread::post([&shell] { close_window(shell); });
                                                          },
                                                      .self_update = true,
                                                      .restart = true});
  if (!runtime) {
    std::cerr << runtime.error().message << std::endl;
    return runtime.error().exit_code;
  }
  shell.runtime = std::move(*runtime);
  const auto data_root = shell.runtime->app().try_state<DbState>()->app_data_root;
  if (!base::manages_engine(shell.runtime->app())) {
    // Another process owns this data root: bring its window forward instead of a second one.
    if (app::request_raise(data_root)) {
      base::desktop_log::append_desktop_log_line(data_root, "INFO window_raised_other_instance");
      return 0;
    }
    base::desktop_log::append_desktop_log_line(data_root, "INFO window_without_engine_management");
  }
  // Comes after the attempt to raise the other window, so handing over needs no display here.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "unable to open a display\n";
    return 1;
  }
  if (platform::page_raster::choose_for_pages())
    base::desktop_log::append_desktop_log_line(data_root, "INFO window_cpu_raster no_gpu_render_node");
  shell.view = window::web_view::create();
  window::input_order::install(shell.view, data_root);
  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(shell.window, "main");
  // Posted rather than called: a request that arrives before gtk_main runs stays queued and ends
  // the loop once it starts. The code passed in is ignored here and read from the app after the
  // loop.
  shell.runtime->app().set_exit_listener([](int) { window::main_thread::post([] { gtk_main_quit(); }); });
  app::on_termination_signal([](int) { window::main_thread::post([] { gtk_main_quit(); }); });
  auto raise_listener = app::RaiseListener::start(data_root, [&shell] {
    window::main_thread::post([&shell] {
      if (shell.window) gtk_window_present(GTK_WINDOW(shell.window));
    });
  });

  GtkWindow* window = GTK_WINDOW(shell.window);
  apply_window_settings(window, shell.runtime->context());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), window::app_menu::build(window, shell.view), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(shell.view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &shell);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<Shell*>(data)->window = nullptr;
                     gtk_main_quit();
                   }),
                   &shell);
  window::gtk_dialogs::install(window);
  shell.page = {.view = shell.view, .window = window, .data_root = data_root, .close_window = [&shell] {
                  close_window(shell);
                }};
  window::page_watch::reload_after_web_process_ends(shell.page);
  // Gives the page's scheme handler its runtime, without which it answers 503, so it must come
  // before the load.
  window::web_view::attach(shell.view, *shell.runtime);
  webkit_web_view_load_uri(shell.view, window::web_view::kEntryUrl);
  gtk_widget_show_all(shell.window);

  gtk_main();

  raise_listener.reset();
  // Both answers belong to the runtime's app and must be read before the reset.
  bool restart = shell.runtime->app().restart_requested();
  int code = shell.runtime->app().exit_requested().value_or(0);
  shell.runtime.reset();  // exit hook: playback, engine
  if (restart) {
    // The program's path, not /proc/self/exe: after an update that path holds the new program,
    // while /proc/self/exe would start the replaced one again.
    std::string path = program_path.empty() ? std::string("/proc/self/exe") : program_path.string();
    char* argv[] = {path.data(), nullptr};
    // Replaces this process without running destructors, which is why the runtime had to be reset
    // first. No arguments are passed, as run_shell refuses them. execv returns only on failure,
    // and the program then exits with the code as usual.
    execv(path.c_str(), argv);
  }
  return code;
}

}  // namespace kerno::shell_entry
