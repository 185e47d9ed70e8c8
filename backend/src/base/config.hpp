#pragma once
// The shell configuration compiled into the program: identity, package information, the
// windows, security (content-security policy, asset scope), build locations, icons and
// plugin settings, and the builder of the whole application context.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/access.hpp"
#include "base/content_security_policy.hpp"
#include "base/semver.hpp"
#include "base/url_origin.hpp"
#include "base/window_config.hpp"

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
