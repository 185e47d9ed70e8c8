/*
 * Supplies the platform dialog interface with native GTK file choosers. `install` registers open
 * and save callbacks, which hand `open_on_main` or `save_on_main` to `main_thread::run_and_wait`
 * with the installed window as parent. Each of the two sets up a chooser, blocks until the user
 * answers and returns what was picked; cancelling yields an empty vector or an empty optional.
 */
#include "gtk_dialogs.hpp"

#include "main_thread.hpp"
#include "platform/dialogs.hpp"

namespace kerno::window::gtk_dialogs {

namespace fs = std::filesystem;
using namespace platform::dialogs;

namespace {

// Extensions come without their dot: `png` yields the patterns `*.png` and `*.PNG`. The chooser
// takes ownership of each filter.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      std::string pattern = "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      // Upper-case extensions too: GTK patterns are case-sensitive.
      for (auto& c : pattern) c = static_cast<char>(g_ascii_toupper(c));
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

std::vector<fs::path> open_on_main(GtkWindow* parent, const OpenDialogOptions& options) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, parent,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
  add_filters(chooser, options.filters);
  std::vector<fs::path> out;
  // Runs a nested main loop until the user answers, so other events are still handled meanwhile.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      out.emplace_back(static_cast<char*>(it->data));
      // GTK hands over the strings as well as the list: each name is freed once copied into a
      // path, the nodes after the loop.
      g_free(it->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  return out;
}

std::optional<fs::path> save_on_main(GtkWindow* parent, const SaveDialogOptions& options) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
  if (options.default_name) gtk_file_chooser_set_current_name(chooser, options.default_name->c_str());
  add_filters(chooser, options.filters);
  std::optional<fs::path> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    char* name = gtk_file_chooser_get_filename(chooser);
    // The name can be null even after acceptance, when the choice has no local path; the result
    // then stays empty.
    if (name) out = fs::path(name);
    g_free(name);
  }
  g_object_unref(dialog);
  return out;
}

}  // namespace

void install(GtkWindow* window) {
  // The callbacks keep a bare window pointer, so the window must outlive their use.
  set_provider(DialogProvider{
      .open = [window](const OpenDialogOptions& o) {
        // `o` is captured by reference, so the dialog has to finish before this call returns.
        return main_thread::run_and_wait([&] { return open_on_main(window, o); });
      },
      .save = [window](const SaveDialogOptions& o) {
        return main_thread::run_and_wait([&] { return save_on_main(window, o); });
      },
  });
}

}  // namespace kerno::window::gtk_dialogs
