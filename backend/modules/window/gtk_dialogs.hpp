#pragma once
#include <gtk/gtk.h>

namespace kerno::window::gtk_dialogs {

// Installs native file dialogs (GtkFileChooserNative) parented to `window`.
void install(GtkWindow* window);

}  // namespace kerno::window::gtk_dialogs
