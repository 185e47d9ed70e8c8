#pragma once
// Opening and revealing through the desktop (GIO: the default application, the file manager's
// D-Bus service) is the module kerno-desktop.so beside the program, loaded the first time a
// path is opened or revealed, so that a start that opens nothing never maps GIO. Both sides
// include this header.
#include <string>
#include <string_view>

#include "base/module_loader.hpp"
#include "utils/module_table.hpp"

namespace kerno::platform::desktop_module {

enum class Launch { Started, NoApplication, Failed };

struct Api {
  // Starts the default application for the file at `absolute_path` without waiting for it.
  Launch (*launch_default_for)(const char* absolute_path);
  // True when a file manager on the session bus took the request to show the file selected.
  bool (*show_items)(const char* absolute_path);
};

inline constexpr utils::module_table::Names kNames{base::module_loader::kDesktopModuleFile, "kerno_desktop_api",
                                                  "kerno_desktop_build", KERNO_VERSION "+desktop-1"};

// The module's table, loaded on first use (`api` null and `unavailable_text` saying why when it
// cannot be used).
const utils::module_table::Table<Api>& table();

}  // namespace kerno::platform::desktop_module
