/*
 * Builds the window's GTK menu bar: an application menu with about and quit, and an edit menu
 * generated from a table. Choosing an edit entry runs the WebKit editing command stored on its
 * menu item against the web view. Quit has a working accelerator on the window, whereas the edit
 * entries merely display their keys. The signal handlers hold plain pointers to the window and the
 * view, so both must outlive the menu items.
 */
#include "app_menu.hpp"

#include "base/info.hpp"

namespace kerno::window::app_menu {

namespace {

// One row of the edit menu; a null `label` makes it a separator, whose other fields are not read.
struct EditItem {
  const char* label;
  const char* command;  // WebKit editing command
  guint key;
  GdkModifierType mods;
};

// The mnemonic constructor gives the item a GtkAccelLabel child, which the cast below depends on.
// A `key` of 0 leaves the shortcut text out.
GtkWidget* item_with_accel_label(const char* label, guint key, GdkModifierType mods) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  // Shown only: the web view handles these keys itself.
  if (key) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
  return item;
}

void show_about(GtkMenuItem*, gpointer window) {
  gtk_show_about_dialog(GTK_WINDOW(window), "program-name", base::info::kProductName, "version", base::info::kVersion,
                        "copyright", "© Kerno 开发团队", "logo-icon-name", "audio-x-generic", nullptr);
}

}  // namespace

GtkWidget* build(GtkWindow* window, WebKitWebView* view) {
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel);
  GtkWidget* bar = gtk_menu_bar_new();

  GtkWidget* app_menu = gtk_menu_new();
  GtkWidget* about = gtk_menu_item_new_with_label("关于 Kerno");
  g_signal_connect(about, "activate", G_CALLBACK(show_about), window);
  GtkWidget* quit = gtk_menu_item_new_with_label("退出Kerno");
  gtk_widget_add_accelerator(quit, "activate", accel, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  // Swapped, so that gtk_window_close receives the window rather than the menu item. It acts like
  // the title bar's close button, so a delete-event handler still gets its say.
  g_signal_connect_swapped(quit, "activate", G_CALLBACK(gtk_window_close), window);
  gtk_menu_shell_append(GTK_MENU_SHELL(app_menu), about);
  gtk_menu_shell_append(GTK_MENU_SHELL(app_menu), gtk_separator_menu_item_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(app_menu), quit);
  GtkWidget* app_root = gtk_menu_item_new_with_label(base::info::kProductName);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(app_root), app_menu);

  static const EditItem kEdit[] = {
      {"撤销", WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, GDK_CONTROL_MASK},
      {"重做", WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {nullptr, nullptr, 0, GdkModifierType(0)},
      {"剪切", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, GDK_CONTROL_MASK},
      {"拷贝", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, GDK_CONTROL_MASK},
      {"粘贴", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, GDK_CONTROL_MASK},
      {nullptr, nullptr, 0, GdkModifierType(0)},
      {"全选", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, GDK_CONTROL_MASK},
  };
  GtkWidget* edit_menu = gtk_menu_new();
  for (const auto& e : kEdit) {
    if (!e.label) {
      gtk_menu_shell_append(GTK_MENU_SHELL(edit_menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* item = item_with_accel_label(e.label, e.key, e.mods);
    // The handler below is shared by the entries and reads its command back from this key. The
    // pointer is stored uncopied, which works because the commands are string literals.
    g_object_set_data(G_OBJECT(item), "kerno-command", const_cast<char*>(e.command));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer v) {
                       webkit_web_view_execute_editing_command(
                           WEBKIT_WEB_VIEW(v), static_cast<const char*>(g_object_get_data(G_OBJECT(it), "kerno-command")));
                     }),
                     view);
    gtk_menu_shell_append(GTK_MENU_SHELL(edit_menu), item);
  }
  GtkWidget* edit_root = gtk_menu_item_new_with_label("编辑");
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(edit_root), edit_menu);

  gtk_menu_shell_append(GTK_MENU_SHELL(bar), app_root);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), edit_root);
  return bar;
}

}  // namespace kerno::window::app_menu
