#pragma once
// Command access control: the permission manifests of the application, the shell's core
// areas and the two plugins, the main-window capability, and the access table resolved
// from them that every invoked command is checked against.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"

namespace kerno::base::access {

// Key of the application's own manifest; its commands are invoked under their bare names.
inline constexpr std::string_view kAppManifest = "__app-acl__";

struct CommandPermission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
};

// Members are bare identifiers of the same manifest, or "<manifest key>:<identifier>".
struct CommandPermissionSet {
  std::string identifier;
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<CommandPermissionSet> default_set;  // identifier "default"
  std::map<std::string, CommandPermission> permissions;
  std::map<std::string, CommandPermissionSet> sets;
};

using ManifestSet = std::map<std::string, PermissionManifest, std::less<>>;

// A grant of permissions to windows; references are resolved like set members, with
// bare identifiers taken from the application's manifest.
struct Capability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> permissions;
};

struct Scope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<std::string> windows;   // glob patterns over the calling window's label
  std::vector<std::string> webviews;  // glob patterns over the calling webview's label
  bool local = true;                  // true: the application's own pages; false: other pages
};

struct AccessTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;
  bool app_commands_included = true;  // false: bare (application) keys skip the check
};

// "allow-" / "deny-" followed by the command with every '_' turned into '-'.
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// The application's permission sets, in the order "main-window-full" gathers them. Each
// command row names the one set that grants it.
enum class AppSet { Project, Glossary, Llm, Asr, System };
std::string_view app_set_identifier(AppSet set);

struct AppCommand {
  std::string name;
  AppSet set;
};

// The application's commands in ascending byte order.
std::vector<std::string> app_command_names(std::span<const AppCommand> app_commands);

// The thirteen manifests: the application's (its commands and sets made from
// `app_commands`), "core" with its nine areas, "process", "updater".
ManifestSet manifests(std::span<const AppCommand> app_commands);
Capability main_window_capability();

// The invocation key of a manifest's command: the bare name for the application,
// "plugin:<area>|<command>" otherwise (a core area without its "core:" prefix).
std::string command_key(std::string_view manifest_key, std::string_view command);

// Expands the capability's permissions into the table; fails on a reference that names
// nothing in the manifests.
std::expected<AccessTable, std::string> resolve(const ManifestSet& manifests, const Capability& capability);

// `*` matches any run of characters, `?` exactly one; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// Refuses with "Command <key> not allowed by ACL".
std::expected<void, std::string> check(const AccessTable& table, std::string_view key,
                                       std::string_view window_label, std::string_view webview_label,
                                       bool local_page);

}  // namespace kerno::base::access
