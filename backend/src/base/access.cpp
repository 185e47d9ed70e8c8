/*
 * Builds the permission manifests from fixed command tables and the application's command rows,
 * flattens a capability into an access table, and checks single invocations against that table.
 * manifests() comes first, resolve() then follows the capability's references through nested sets
 * down to command permissions, and check() looks up the resulting keys. Permission identifiers use
 * dashes while command names and invocation keys keep their underscores, so both forms of a name
 * travel together. command_key() gives the form in which the table stores a command, and callers
 * of check() must pass the same form.
 */
#include "base/access.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

namespace kerno::base::access {

namespace {

using Names = std::span<const std::string_view>;

// The identifiers of the application's permission sets, indexed by AppSet.
constexpr std::string_view kAppSetIds[] = {"project", "glossary", "llm", "asr", "system"};
// Names both the set built in app_manifest and the reference in main_window_capability; if the two
// differed, resolve() would fail with an unknown reference.
constexpr std::string_view kMainWindowFull = "main-window-full";

// A shell area or plugin: the commands of its default set (in set order) and the rest.
struct Area {
  // Serves as the manifest key in references and, through command_key, as the source of the
  // invocation prefix.
  std::string_view key;
  Names defaults;
  Names others;
};

// The order of a defaults table becomes the member order of the area's default set. Names are
// written with underscores, as they appear in invocation keys.
constexpr std::string_view kAppDefaults[] = {"version",         "name",
                                             "shell_version",   "identifier",
                                             "bundle_type",     "register_listener",
                                             "remove_listener", "supports_multiple_windows"};
constexpr std::string_view kAppOthers[] = {"app_hide",         "app_show",      "default_window_icon",
                                           "fetch_data_store_identifiers", "remove_data_store",
                                           "set_app_theme",    "set_dock_visibility"};
constexpr std::string_view kEventDefaults[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view kImageDefaults[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view kMenuDefaults[] = {
    "new",      "append",       "prepend",          "insert",          "remove",
    "remove_at", "items",       "get",              "popup",           "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text",        "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
    "is_checked", "set_checked", "set_icon"};
constexpr std::string_view kPathDefaults[] = {"resolve_directory", "resolve", "normalize", "join",
                                              "dirname",           "extname", "basename",  "is_absolute"};
// "close" is also a window command; the two stay apart because each area has its own manifest and
// its own key, "plugin:resources|close" against "plugin:window|close".
constexpr std::string_view kResourcesDefaults[] = {"close"};
constexpr std::string_view kTrayDefaults[] = {
    "new",         "get_by_id",         "remove_by_id",         "set_icon",
    "set_menu",    "set_tooltip",       "set_title",            "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"};
constexpr std::string_view kWebviewDefaults[] = {"get_all_webviews", "webview_position", "webview_size",
                                                 "internal_toggle_devtools"};
constexpr std::string_view kWebviewOthers[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"};
constexpr std::string_view kWindowDefaults[] = {
    "get_all_windows", "scale_factor",   "inner_position",  "outer_position",   "inner_size",
    "outer_size",      "is_fullscreen",  "is_minimized",    "is_maximized",     "is_focused",
    "is_decorated",    "is_resizable",   "is_maximizable",  "is_minimizable",   "is_closable",
    "is_visible",      "is_enabled",     "title",           "current_monitor",  "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "theme",     "is_always_on_top",
    "activity_name",   "scene_identifier", "internal_toggle_maximize"};
// These commands get permissions but stay out of the area's default set, so a capability has to
// name each one it wants, as main_window_capability does for "close" and "destroy".
constexpr std::string_view kWindowOthers[] = {
    "center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
    "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging",
    "toggle_maximize", "unmaximize", "unminimize"};
constexpr std::string_view kProcessDefaults[] = {"exit", "restart"};
constexpr std::string_view kUpdaterDefaults[] = {"check", "download", "install", "download_and_install"};

// The spans point into the constexpr tables above, which live for the whole program. An empty `{}`
// means that every command of the area is in its default set.
constexpr Area kAreas[] = {
    {"core:app", kAppDefaults, kAppOthers},
    {"core:event", kEventDefaults, {}},
    {"core:image", kImageDefaults, {}},
    {"core:menu", kMenuDefaults, {}},
    {"core:path", kPathDefaults, {}},
    {"core:resources", kResourcesDefaults, {}},
    {"core:tray", kTrayDefaults, {}},
    {"core:webview", kWebviewDefaults, kWebviewOthers},
    {"core:window", kWindowDefaults, kWindowOthers},
    {"process", kProcessDefaults, {}},
    {"updater", kUpdaterDefaults, {}},
};

// The umbrella manifest gathers the nine area defaults in this order.
constexpr std::string_view kCoreDefaultMembers[] = {
    "core:path:default", "core:event:default",     "core:window:default", "core:webview:default", "core:app:default",
    "core:image:default", "core:resources:default", "core:menu:default",   "core:tray:default"};

// Expander looks for this identifier in a manifest's `default_set` before it tries the named sets.
constexpr std::string_view kDefaultSet = "default";

std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Makes a pair of permissions for one command: "emit_to" gives "allow-emit-to" and "deny-emit-to",
// both carrying the original "emit_to". emplace keeps an existing entry, so a repeated command
// changes nothing.
void add_command_permissions(PermissionManifest& manifest, std::string_view command) {
  std::string allow = allow_permission_id(command);
  std::string deny = deny_permission_id(command);
  manifest.permissions.emplace(allow, CommandPermission{allow, {std::string(command)}, {}});
  manifest.permissions.emplace(deny, CommandPermission{deny, {}, {std::string(command)}});
}

// Members are bare identifiers, so they resolve inside whichever manifest the set is stored in;
// add_command_permissions must have created the matching entries there.
CommandPermissionSet allow_set(std::string_view identifier, Names commands) {
  CommandPermissionSet set{std::string(identifier), {}};
  for (auto command : commands) set.members.push_back(allow_permission_id(command));
  return set;
}

// Gives every application command its permission pair, then builds one set per AppSet value and a
// full set that refers to those sets rather than to the commands. There is no default set here, so
// a bare "default" does not resolve in this manifest.
PermissionManifest app_manifest(std::span<const AppCommand> app_commands) {
  PermissionManifest manifest;
  for (const auto& command : app_command_names(app_commands)) add_command_permissions(manifest, command);
  CommandPermissionSet full{std::string(kMainWindowFull), {}};
  for (std::size_t index = 0; index < std::size(kAppSetIds); ++index) {
    CommandPermissionSet set{std::string(kAppSetIds[index]), {}};
    // Rows are picked by enum value: a command with AppSet::Llm has value 2 and lands in
    // kAppSetIds[2], "llm". Members keep the order of `app_commands`, and a set without commands
    // is still created, so the full set's reference to it resolves.
    for (const auto& command : app_commands)
      if (static_cast<std::size_t>(command.set) == index) set.members.push_back(allow_permission_id(command.name));
    // The map key is copied from the identifier before the set's contents are moved into the
    // mapped value.
    manifest.sets.emplace(set.identifier, std::move(set));
    full.members.emplace_back(kAppSetIds[index]);
  }
  manifest.sets.emplace(full.identifier, std::move(full));
  return manifest;
}

// Both tables yield permissions, but only the defaults become members of the default set.
PermissionManifest area_manifest(const Area& area) {
  PermissionManifest manifest;
  for (auto command : area.defaults) add_command_permissions(manifest, command);
  for (auto command : area.others) add_command_permissions(manifest, command);
  manifest.default_set = allow_set(kDefaultSet, area.defaults);
  return manifest;
}

// Points into the ManifestSet being expanded, which must outlive these records and stay unchanged
// while they are used.
struct Reached {
  std::string_view manifest_key;
  const CommandPermission* permission;
};

// Resolves references to the permissions they reach, in member order.
class Expander {
 public:
  // Keeps a reference, so the manifests must outlive the expander.
  explicit Expander(const ManifestSet& manifests) : manifests_(manifests) {}

  // Walks a reference depth first and appends each permission it ends at. Members of a set are
  // expanded with that set's own manifest as context: "core:window:default" moves to
  // "core:window", where its bare member "allow-title" is found. The same permission may be
  // appended more than once. Sets must not contain themselves, directly or through others, because
  // the recursion ends only at permissions or errors. After an error `out` may hold a partial
  // result, which resolve() discards.
  std::expected<void, std::string> expand(std::string_view context_manifest, std::string_view reference,
                                          std::vector<Reached>& out) const {
    std::string_view manifest_key = context_manifest;
    std::string_view id = reference;
    // Splits at the last colon because manifest keys contain colons themselves:
    // "core:window:allow-close" becomes key "core:window" and identifier "allow-close". Without a
    // colon the context manifest applies.
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      manifest_key = reference.substr(0, colon);
      id = reference.substr(colon + 1);
    }
    auto manifest = manifests_.find(manifest_key);
    if (manifest == manifests_.end()) return unknown(reference);
    const PermissionManifest& m = manifest->second;
    const CommandPermissionSet* set = nullptr;
    // Sets are tried before permissions, so a set hides a permission with the same identifier.
    if (id == kDefaultSet && m.default_set) set = &*m.default_set;
    else if (auto it = m.sets.find(std::string(id)); it != m.sets.end()) set = &it->second;
    if (set) {
      for (const auto& member : set->members)
        if (auto r = expand(manifest->first, member, out); !r) return r;
      return {};
    }
    auto permission = m.permissions.find(std::string(id));
    if (permission == m.permissions.end()) return unknown(reference);
    out.push_back({manifest->first, &permission->second});
    return {};
  }

 private:
  static std::expected<void, std::string> unknown(std::string_view reference) {
    return std::unexpected(fmt::format("unknown permission or set `{}`", reference));
  }
  const ManifestSet& manifests_;
};

// Glob matching; `?` takes one UTF-8 character.
std::size_t char_length(std::string_view text, std::size_t at) {
  // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. For the bytes
  // C3 A9 the second is skipped and the length is 2. The result is at least 1, so matching always
  // advances.
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

// The page kind must agree first; after that a match on either label is enough. An empty pattern
// list matches nothing, so a grant without webview patterns depends on the window label alone.
bool grant_matches(const CommandGrant& grant, std::string_view window, std::string_view webview, bool local_page) {
  if (grant.local != local_page) return false;
  auto any = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return glob_match(p, label); });
  };
  return any(grant.webviews, webview) || any(grant.windows, window);
}

}  // namespace

std::string allow_permission_id(std::string_view command) { return "allow-" + kebab(command); }
std::string deny_permission_id(std::string_view command) { return "deny-" + kebab(command); }

// Indexes without a bounds check, so each enumerator needs its entry in kAppSetIds at the same
// position.
std::string_view app_set_identifier(AppSet set) { return kAppSetIds[static_cast<std::size_t>(set)]; }

// Duplicates are kept; add_command_permissions is what absorbs them later.
std::vector<std::string> app_command_names(std::span<const AppCommand> app_commands) {
  std::vector<std::string> names;
  for (const auto& command : app_commands) names.push_back(command.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Each manifest is stored under the key that references use. The "core" manifest holds no
// permissions of its own, only a default set.
ManifestSet manifests(std::span<const AppCommand> app_commands) {
  ManifestSet set;
  set.emplace(kAppManifest, app_manifest(app_commands));
  PermissionManifest core;
  // These members carry full manifest keys, because the sets they name lie in the area manifests
  // and not in "core".
  core.default_set = CommandPermissionSet{std::string(kDefaultSet), {std::begin(kCoreDefaultMembers),
                                                                     std::end(kCoreDefaultMembers)}};
  set.emplace("core", std::move(core));
  for (const auto& area : kAreas) set.emplace(area.key, area_manifest(area));
  return set;
}

// Grants the window labelled "main" the shell defaults, every application set and both plugin
// defaults. "close" and "destroy" are listed singly because the window area's default set leaves
// them out.
Capability main_window_capability() {
  return Capability{
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .permissions = {"core:default", "core:window:allow-close", "core:window:allow-destroy",
                      std::string(kMainWindowFull), "updater:default", "process:default"},
  };
}

// For example, ("core:window", "close") gives "plugin:window|close" and ("updater", "check") gives
// "plugin:updater|check".
std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == kAppManifest) return std::string(command);
  std::string_view area = manifest_key;
  // Five is the length of "core:".
  if (area.starts_with("core:")) area.remove_prefix(5);
  return fmt::format("plugin:{}|{}", area, command);
}

// Turns each reference into permissions and files their commands under allowed or denied. One
// unknown reference fails the whole call, so no partial table is returned.
std::expected<AccessTable, std::string> resolve(const ManifestSet& manifests, const Capability& capability) {
  Expander expander(manifests);
  AccessTable table;
  // All entries share the same windows, webviews and page kind, so one grant is built and copied
  // into each.
  const CommandGrant grant{
      .scope_id = std::nullopt, .windows = capability.windows, .webviews = capability.webviews,
      .local = capability.local};
  for (const auto& reference : capability.permissions) {
    std::vector<Reached> reached;
    if (auto r = expander.expand(kAppManifest, reference, reached); !r) return std::unexpected(r.error());
    for (const auto& [manifest_key, permission] : reached) {
      // try_emplace leaves an existing key alone, so a command reached through several references
      // still has a single grant.
      for (const auto& command : permission->allow)
        table.allowed.try_emplace(command_key(manifest_key, command), std::vector{grant});
      for (const auto& command : permission->deny)
        table.denied.try_emplace(command_key(manifest_key, command), std::vector{grant});
    }
  }
  return table;
}

// Scans once and returns to the latest `*` on a mismatch. With "a*c" and "abcc", the star first
// takes nothing, then "b"; "c" matches but text remains, so the star takes "bc" and the last "c"
// completes the match.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and the text position where its run starts; the run is tried empty
      // first.
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += char_length(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the star take one more byte and retries the pattern after it. Earlier stars need no
      // second try, since the latest one can absorb whatever they would have taken.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars were skipped because they may match nothing, so "main*" accepts "main". An
  // empty pattern accepts only empty text.
  return p == pattern.size();
}

// Denial is tested before permission and wins for every window, as the grants stored under a
// denied key are not consulted. A key in neither map is refused, and an allowed key needs at least
// one matching grant.
std::expected<void, std::string> check(const AccessTable& table, std::string_view key, std::string_view window_label,
                                       std::string_view webview_label, bool local_page) {
  auto refuse = [&] { return std::unexpected(fmt::format("Command {} not allowed by ACL", key)); };
  // With application commands left out of the table, a bare key has no entry to find, so it passes
  // here; plugin keys are still checked.
  if (!table.app_commands_included && !key.starts_with("plugin:")) return {};
  if (table.denied.contains(key)) return refuse();
  auto it = table.allowed.find(key);
  if (it == table.allowed.end()) return refuse();
  for (const auto& grant : it->second)
    if (grant_matches(grant, window_label, webview_label, local_page)) return {};
  return refuse();
}

}  // namespace kerno::base::access
