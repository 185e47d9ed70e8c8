/*
 * Builds the main window's configuration from fixed values and the given title.
 */
#include "base/window_config.hpp"

namespace kerno::base {

WindowConfig main_window(std::string_view title) {
  WindowConfig window;  // every field not set here keeps its default
  window.label = "main";
  window.url = "index.html";
  // Binding to the base part makes the assignment replace the `WindowSettings` fields alone, so
  // the label and URL set above survive.
  WindowSettings& settings = window;
  settings = WindowSettings{
      .title = std::string(title),
      .width = 1280.0,
      .height = 800.0,
      .resizable = true,
      .decorations = true,
      .closable = true,
      .always_on_top = false,
      .always_on_bottom = false,
      .skip_taskbar = false,
      .center = false,
      .maximized = false,
      .fullscreen = false,
      .focus = true,
  };
  return window;
}

}  // namespace kerno::base
