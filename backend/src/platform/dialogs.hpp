#pragma once
// Native file dialogs. The desktop shell installs the provider; without a window (the
// headless modes) every dialog answers as if the user cancelled. Tests preset the answers
// with KERNO_TEST_DIALOG_ANSWERS (see dialogs.cpp), which wins over any provider.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kerno::platform::dialogs {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct OpenDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_name;
};

struct DialogProvider {
  std::function<std::vector<std::filesystem::path>(const OpenDialogOptions&)> open;
  std::function<std::optional<std::filesystem::path>(const SaveDialogOptions&)> save;
};

void set_provider(DialogProvider provider);

// The chosen paths in the dialog's order; empty when cancelled.
std::vector<std::filesystem::path> show_open(const OpenDialogOptions& options);
std::optional<std::filesystem::path> show_save(const SaveDialogOptions& options);

}  // namespace kerno::platform::dialogs
