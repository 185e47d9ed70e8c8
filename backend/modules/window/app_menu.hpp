#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kerno::window::app_menu {

// The menu bar: "Kerno" (about, quit) and "编辑" (the standard editing actions on the
// web view's focused field). Returns the menu bar to pack above the web view.
GtkWidget* build(GtkWindow* window, WebKitWebView* view);

}  // namespace kerno::window::app_menu
