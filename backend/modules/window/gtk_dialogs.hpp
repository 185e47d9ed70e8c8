#pragma once
#include <gtk/gtk.h>

namespace kerno::shell::gtk_dialogs {

// Installs native file dialogs (GtkFileChooserNative) parented to `window`.
void install(GtkWindow* window);

}  // namespace kerno::shell::gtk_dialogs
