#include "base/config.hpp"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <initializer_list>
#include <memory>
#include <system_error>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "utils/url.hpp"

namespace kerno::base {

#ifdef KERNO_VERSION
static_assert(std::string_view(KERNO_VERSION) == kVersion, "project version and built-in version differ");
#endif

namespace {

// ---- semantic versions ----

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<std::uint64_t> numeric(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Numeric identifiers rank below alphanumeric ones and compare by value.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    if (auto c = a.size() <=> b.size(); c != 0) return c;
    return a <=> b;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

// ---- content-security policy ----

const char* default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return nullptr;
}

std::string origin_with_scheme(const Url& url, std::string_view scheme) {
  std::string origin = fmt::format("{}://{}", scheme, url.host);
  if (url.port) {
    std::string port = std::to_string(*url.port);
    const char* dflt = default_port(scheme);
    if (!dflt || port != dflt) origin += ":" + port;
  }
  return origin;
}

using Sources = std::vector<std::string>;

Sources concat(std::initializer_list<Sources> lists) {
  Sources out;
  for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

// The development policy admits the development server (and its WebSocket form) and
// inline scripts and style attributes.
Csp content_security_policy(std::string_view update_origin, const Url* dev_server) {
  const Sources self_and_assets = {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost"};
  Sources dev_origins;
  if (dev_server)
    dev_origins = {dev_server->origin(), origin_with_scheme(*dev_server, dev_server->scheme == "https" ? "wss" : "ws")};
  Csp csp{
      {"connect-src", concat({self_and_assets, {"http://127.0.0.1:8741"}, dev_origins,
                              {"ipc:", "http://ipc.localhost", "https://github.com",
                               "https://objects.githubusercontent.com", std::string(update_origin)}})},
      {"default-src", {"'self'"}},
      {"font-src", {"'self'", "data:"}},
      {"img-src", concat({self_and_assets, {"blob:", "data:"}})},
      {"media-src", concat({self_and_assets, {"blob:"}})},
      {"script-src", dev_server ? Sources{"'self'", "'unsafe-inline'"} : Sources{"'self'"}},
      {"style-src", {"'self'"}},
  };
  if (dev_server) csp.push_back({"style-src-attr", {"'unsafe-inline'"}});
  return csp;
}

// ---- the records ----

WindowConfig main_window() {
  return WindowConfig{
      .label = "main",
      .create = true,
      .url = "index.html",
      .user_agent = std::nullopt,
      .drag_drop_enabled = true,
      .center = false,
      .x = std::nullopt,
      .y = std::nullopt,
      .width = 1280.0,
      .height = 800.0,
      .min_width = std::nullopt,
      .min_height = std::nullopt,
      .max_width = std::nullopt,
      .max_height = std::nullopt,
      .prevent_overflow = std::nullopt,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .title = std::string(kProductName),
      .fullscreen = false,
      .focus = true,
      .focusable = true,
      .transparent = false,
      .maximized = false,
      .visible = true,
      .decorations = true,
      .always_on_bottom = false,
      .always_on_top = false,
      .visible_on_all_workspaces = false,
      .content_protected = false,
      .skip_taskbar = false,
      .window_classname = std::nullopt,
      .theme = std::nullopt,
      .title_bar_style = TitleBarStyle::Visible,
      .traffic_light_position = std::nullopt,
      .hidden_title = false,
      .accept_first_mouse = false,
      .tabbing_identifier = std::nullopt,
      .additional_browser_args = std::nullopt,
      .shadow = true,
      .window_effects = std::nullopt,
      .incognito = false,
      .parent = std::nullopt,
      .proxy_url = std::nullopt,
      .zoom_hotkeys_enabled = false,
      .browser_extensions_enabled = false,
      .use_https_scheme = false,
      .devtools = std::nullopt,
      .background_color = std::nullopt,
      .background_throttling = std::nullopt,
      .javascript_disabled = false,
      .allow_link_preview = true,
      .disable_input_accessory_view = false,
      .data_directory = std::nullopt,
      .data_store_identifier = std::nullopt,
      .scroll_bar_style = ScrollBarStyle::Default,
      .activity_name = std::nullopt,
      .created_by_activity_name = std::nullopt,
      .requested_by_scene_identifier = std::nullopt,
      .general_autofill_enabled = true,
  };
}

struct StackJob {
  const std::function<void()>* fn;
  std::exception_ptr error;
};

void* run_job(void* arg) {
  auto* job = static_cast<StackJob*>(arg);
  try {
    (*job->fn)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) out += "-" + fmt::format("{}", fmt::join(pre_release, "."));
  if (!build.empty()) out += "+" + fmt::format("{}", fmt::join(build, "."));
  return out;
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return std::unexpected(fmt::format("invalid semantic version `{}`: {}", text, why));
  };
  SemVer v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.')) {
      if (!valid_identifier(id)) return fail("bad build metadata");
      v.build.emplace_back(id);
    }
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!valid_identifier(id) || (all_digits(id) && !numeric(id))) return fail("bad pre-release");
      v.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) return fail("expected major.minor.patch");
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = numeric(core[i]);
    if (!n) return fail("bad version number");
    *fields[i] = *n;
  }
  return v;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return std::lexicographical_compare_three_way(a.pre_release.begin(), a.pre_release.end(), b.pre_release.begin(),
                                                b.pre_release.end(), compare_identifier);
}

bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }

std::string Url::origin() const { return origin_with_scheme(*this, scheme); }

std::expected<Url, std::string> parse_url(std::string_view text) {
  auto parsed = utils::url::Url::parse_as_written(text, true);
  if (!parsed) return std::unexpected(fmt::format("invalid URL `{}`: {}", text, parsed.error()));
  Url url{.href = parsed->href(), .scheme = parsed->scheme(), .host = parsed->host(), .port = std::nullopt};
  if (auto port = parsed->port()) url.port = static_cast<std::uint16_t>(std::stoul(*port));
  return url;
}

std::string csp_text(const Csp& csp) {
  std::vector<std::string> directives;
  for (const auto& d : csp) directives.push_back(fmt::format("{} {}", d.name, fmt::join(d.sources, " ")));
  return fmt::format("{}", fmt::join(directives, "; "));
}

std::string csp_text_with_style_nonce(const Csp& csp, std::string_view nonce) {
  Csp with_nonce = csp;
  for (auto& d : with_nonce)
    if (d.name == "style-src") d.sources.push_back(fmt::format("'nonce-{}'", nonce));
  return csp_text(with_nonce);
}

std::expected<AppContext, std::string> build_context(std::span<const access::AppCommand> app_commands) {
  AppContext ctx;
  ShellConfig& config = ctx.config;
  config.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};
  config.windows = {main_window()};

  auto updater_url = parse_url(kUpdaterEndpoint);
  if (!updater_url) return std::unexpected(updater_url.error());
  auto dev_url = parse_url(kDevUrl);
  if (!dev_url) return std::unexpected(dev_url.error());
  config.security.csp = content_security_policy(updater_url->origin(), nullptr);
  config.security.dev_csp = content_security_policy(updater_url->origin(), &*dev_url);
  config.security.asset_scope = {.allow = {fmt::format("$APPDATA/{}/**/*", kIdentifier)},
                                 .deny = {},
                                 .require_literal_leading_dot = false};

  config.build = {.dev_url = std::move(*dev_url), .frontend_dist = "../dist"};
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  config.plugins.updater = {.endpoints = {std::string(kUpdaterEndpoint)}, .pubkey = std::string(kUpdaterPubkey)};

  auto version = parse_semver(kVersion);
  if (!version) return std::unexpected(version.error());
  ctx.package = {.name = std::string(kProductName),
                 .version = std::move(*version),
                 .authors = "Halvenmoor Studio",
                 .description = "Kerno桌面壳（WebKitGTK）",
                 .package_name = "kerno-desktop"};

  ctx.manifests = access::manifests(app_commands);
  auto table = access::resolve(ctx.manifests, access::main_window_capability());
  if (!table) return std::unexpected(table.error());
  ctx.access = std::move(*table);
  return ctx;
}

std::expected<void, std::string> run_with_stack(std::size_t stack_size, const std::function<void()>& fn) {
  StackJob job{&fn, nullptr};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    if (rc == 0) pthread_join(thread, nullptr);
  }
  if (rc != 0)
    return std::unexpected(
        fmt::format("failed to create a thread with a {}-byte stack: {}", stack_size, std::generic_category().message(rc)));
  if (job.error) std::rethrow_exception(job.error);
  return {};
}

std::expected<AppContext, std::string> build_context_on_stack(const ContextBuilder& build) {
  // The message goes out as one line.
  auto failed = [](std::string what) {
    std::ranges::replace(what, '\n', ' ');
    return std::unexpected("error while creating the application context: " + what);
  };
  std::expected<std::expected<AppContext, std::string>, std::string> built;
  try {
    built = run_on_stack(kContextStackSize, build);
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("unknown failure");
  }
  if (!built) return std::unexpected("unable to create thread with 8MiB stack: " + built.error());
  if (!*built) return failed(std::move(built->error()));
  return std::move(**built);
}

}  // namespace kerno::base
