#pragma once
// The shell configuration compiled into the program: identity, package information, the
// main window, security (content-security policy, asset scope), build locations, icons
// and plugin settings, and the builder of the whole application context.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/access.hpp"

// Build settings of the self-update plugin: the manifest endpoint and the minisign public
// key (Base64 of the key file) that update archives are verified with.
#ifndef KERNO_UPDATER_ENDPOINT
#define KERNO_UPDATER_ENDPOINT "https://updates.halvenmoor.studio/kerno/latest.json"
#endif
#ifndef KERNO_UPDATER_PUBKEY
#define KERNO_UPDATER_PUBKEY                                                                   \
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRkZDRThCN0RCN0MzMTQ0NgpSV1JHRk1PM2ZZdk8v" \
  "NmNOelptaHZuQzU4c1V0bmFxVnk4cDRxc3orWkRydS9KY0RjOWI4QitYego="
#endif

namespace kerno::base {

inline constexpr std::string_view kProductName = "Kerno";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kIdentifier = "studio.halvenmoor.kerno";
inline constexpr std::string_view kUpdaterEndpoint = KERNO_UPDATER_ENDPOINT;
inline constexpr std::string_view kUpdaterPubkey = KERNO_UPDATER_PUBKEY;
inline constexpr std::string_view kDevUrl = "http://localhost:1421/";

// Semantic version 2.0.0; ordered by precedence (build metadata does not count).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;
  std::string to_string() const;
};
std::expected<SemVer, std::string> parse_semver(std::string_view text);
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
bool operator==(const SemVer& a, const SemVer& b);

// An absolute URL, split into the parts the configuration uses.
struct Url {
  std::string href;  // normalised text
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;  // only when written in the URL
  std::string origin() const;         // scheme://host[:port]
};
std::expected<Url, std::string> parse_url(std::string_view text);

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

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

// One window the shell creates; absent optionals leave the behaviour to the shell.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // application path served from the embedded front end
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 0;
  double height = 0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<LogicalSize> prevent_overflow;  // margin kept free at the monitor edges
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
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

// A content-security policy: directives with their sources in order.
struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
using Csp = std::vector<CspDirective>;

// "name src src; name src" in the stored directive order.
std::string csp_text(const Csp& csp);
// The same with "'nonce-<nonce>'" appended to "style-src". The nonce is the shell's
// per-load Base64 value and is inserted verbatim.
std::string csp_text_with_style_nonce(const Csp& csp, std::string_view nonce);

// Static allow list of the asset protocol; run-time additions come from storage set-up.
struct AssetScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool require_literal_leading_dot = false;
};

enum class AppPattern { Plain, Isolation };

struct SecurityConfig {
  Csp csp;      // every load but the development server's
  Csp dev_csp;  // front end loaded from the development server
  std::vector<std::string> csp_modification_disabled_for;  // directives the shell must not extend
  bool freeze_prototype = false;
  AppPattern pattern = AppPattern::Plain;
  std::vector<std::pair<std::string, std::string>> asset_headers;
  std::vector<std::string> capabilities;  // empty: every shipped capability applies
  AssetScope asset_scope;
};

struct BuildConfig {
  Url dev_url;
  std::string frontend_dist;  // relative to the configuration's folder
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
};
struct ProcessSettings {};  // the process plugin takes no settings
struct PluginSettings {
  UpdaterSettings updater;
  ProcessSettings process;
};

struct ShellConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  std::vector<std::string> icons;
  PluginSettings plugins;
};

struct AppContext {
  ShellConfig config;
  PackageInfo package;
  access::ManifestSet manifests;
  access::AccessTable access;
};

// Builds the context with the access table of the application's commands; fails only when
// a built-in URL or version does not parse.
std::expected<AppContext, std::string> build_context(std::span<const access::AppCommand> app_commands);

inline constexpr std::size_t kContextStackSize = std::size_t{8} << 20;

// Runs `fn` on a new thread with the given stack size and waits for it. Exceptions from
// `fn` are rethrown here; an error means the thread could not be created.
std::expected<void, std::string> run_with_stack(std::size_t stack_size, const std::function<void()>& fn);

using ContextBuilder = std::function<std::expected<AppContext, std::string>()>;

// The context built on a thread with a stack of kContextStackSize bytes. Any failure, returned
// or thrown, comes back as one line of text.
std::expected<AppContext, std::string> build_context_on_stack(const ContextBuilder& build);

template <class Fn>
auto run_on_stack(std::size_t stack_size, Fn&& fn) -> std::expected<std::invoke_result_t<Fn&>, std::string> {
  using R = std::invoke_result_t<Fn&>;
  if constexpr (std::is_void_v<R>) {
    return run_with_stack(stack_size, [&] { fn(); });
  } else {
    std::optional<R> result;
    auto ran = run_with_stack(stack_size, [&] { result.emplace(fn()); });
    if (!ran) return std::unexpected(std::move(ran.error()));
    return std::move(*result);
  }
}

}  // namespace kerno::base
