#pragma once
// Native file dialogs. The desktop shell installs the provider; without a window (the
// headless modes) every dialog answers as if the user cancelled. In a test build, tests preset
// the answers with KERNO_TEST_DIALOG_ANSWERS (see dialogs.cpp), which wins over any provider.
// Each dialog opens in the folder last used for its kind (see dialog_start_folder.hpp).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kerno::platform::dialogs {

// What a dialog is for; each kind remembers the folder it was last used in.
enum class DialogKind { other, audio_import, text_import, export_file, bundle };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct OpenDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  DialogKind kind = DialogKind::other;
  // Filled by show_open from the kind; providers open the dialog there.
  std::optional<std::filesystem::path> start_folder{};
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_name;
  DialogKind kind = DialogKind::other;
  // Filled by show_save from the kind; providers open the dialog there.
  std::optional<std::filesystem::path> start_folder{};
};

struct DialogProvider {
  std::function<std::vector<std::filesystem::path>(const OpenDialogOptions&)> open;
  std::function<std::optional<std::filesystem::path>(const SaveDialogOptions&)> save;
};

void set_provider(DialogProvider provider);

// The data root whose "prefs/" keeps the folder last used per kind; until set, nothing is
// remembered and dialogs start in the Documents folder.
void set_preferences_root(std::filesystem::path root);

// The chosen paths in the dialog's order; empty when cancelled.
std::vector<std::filesystem::path> show_open(const OpenDialogOptions& options);
std::optional<std::filesystem::path> show_save(const SaveDialogOptions& options);

}  // namespace kerno::platform::dialogs
