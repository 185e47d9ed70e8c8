#pragma once
// Keeps the window usable when its page stops: a web process that ends unasked gets the page
// loaded again, and closing the window never hangs on a page that does not answer.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>

namespace kerno::window::page_watch {

struct Watch {
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::filesystem::path data_root;   // where the desktop log lives
  std::function<void()> close_window;  // destroys the window, which ends the program
};

// Loads the page again when its web process ends (crash, memory limit). A second end within a
// minute shows a plain message instead and closes the window.
void reload_after_web_process_ends(const Watch& watch);

// Called once the page was asked whether the window may close: a dead page closes the window at
// once; one that has not answered a round trip within two seconds (hung, or a busy machine) has
// the user choose between waiting for it and closing without it.
void close_unless_page_answers(const Watch& watch);

}  // namespace kerno::window::page_watch
