#pragma once
// The windows the shell creates: the settings the window applies, within the whole
// configured record of a window, and the built-in main window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerno::base {

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class Theme { Light, Dark };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// What the GTK window applies when it is created.
struct WindowSettings {
  std::string title;
  double width = 0;
  double height = 0;
  bool resizable = true;
  bool decorations = true;
  bool closable = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool center = false;
  bool maximized = false;
  bool fullscreen = false;
  bool focus = true;
};

// One window the shell creates, as configured; absent optionals leave the behaviour to the
// shell. Beyond its settings the window acts on none of these.
struct WindowConfig : WindowSettings {
  std::string label;
  bool create = true;
  std::string url;  // application path served from the embedded front end
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<LogicalSize> prevent_overflow;  // margin kept free at the monitor edges
  bool maximizable = true;
  bool minimizable = true;
  bool focusable = true;
  bool transparent = false;
  bool visible = true;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<std::vector<std::string>> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;
};

// The application's one window, "main", titled `title`.
WindowConfig main_window(std::string_view title);

}  // namespace kerno::base
