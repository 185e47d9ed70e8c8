// The command access table and its check, and the manifests it is resolved from.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/access.hpp"
#include "bridge/command_table.hpp"

namespace kerno::base::access {
namespace {

// The application's commands and their permission sets, as the command rows name them.
const std::vector<AppCommand>& table_commands() {
  // Built on first use and kept for the whole run, so the tests share one list, in the row order
  // of the command table.
  static const std::vector<AppCommand> commands = bridge::app_commands(bridge::command_table());
  return commands;
}

// The command surface the front end calls, in ascending byte order.
const std::vector<std::string>& command_surface() {
  // BareKeysAreTheCommandSurface compares this list element by element with the keys of the
  // resolved table, so its order matters as much as its content.
  static const std::vector<std::string> names = app_command_names(table_commands());
  return names;
}

// The table most tests read: manifests built from the command rows, resolved once against the main
// window's capability. It is shared and const, so a test that needs another state resolves its own
// table or changes a copy.
const AccessTable& table() {
  static const AccessTable t = *resolve(manifests(table_commands()), main_window_capability());
  return t;
}

// The full refusal text, compared for equality. The key appears exactly as the caller passed it,
// wrong case and stray spaces included.
std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// Arguments of one check call. The defaults describe a local page in the main window, so a row
// that gives only a key tests that key alone. Rows fill the members by position.
struct Call {
  std::string key;
  std::string window = "main";
  std::string webview = "main";
  bool local = true;
};

// The last row passes with an unknown webview label because the grant lists no webviews, so the
// window label alone admits the call.
TEST(AccessCheck, AllowsTheMainWindowsGrant) {
  const std::vector<Call> allowed = {
      {"plugin:window|destroy"},
      {"plugin:window|close"},
      {"plugin:window|is_maximized"},
      {"plugin:app|version"},
      {"plugin:app|shell_version"},
      {"plugin:event|listen"},
      {"plugin:event|unlisten"},
      {"plugin:menu|set_as_help_menu_for_nsapp"},
      {"plugin:path|resolve_directory"},
      {"plugin:resources|close"},
      {"plugin:tray|set_show_menu_on_left_click"},
      {"plugin:image|from_bytes"},
      {"plugin:webview|internal_toggle_devtools"},
      {"plugin:updater|check"},
      {"plugin:updater|download_and_install"},
      {"plugin:process|restart"},
      {"plugin:process|exit"},
      {"project_list"},
      {"app_version"},
      {"kill_loopback_asr_listeners_cmd"},
      {"project_list", "main", "some-other-webview"},
  };
  for (const auto& c : allowed) {
    auto r = check(table(), c.key, c.window, c.webview, c.local);
    // error() may only be read when there is no value, hence the conditional in the failure text.
    EXPECT_TRUE(r.has_value()) << c.key << " from " << c.window << ": " << (r ? "" : r.error());
  }
}

// Three groups of refusals: real shell commands that the capability leaves out, granted keys
// called from a wrong window or a page that is not local, and near misses. Keys and window labels
// are compared byte for byte: case counts, nothing is trimmed, a permission id such as
// allow-app-version is no command key, and the core: prefix of a manifest name does not appear in
// a key.
TEST(AccessCheck, RefusesWithTheKeyInTheText) {
  const std::vector<Call> refused = {
      // shell commands left out of the grant
      {"plugin:window|minimize"},
      {"plugin:window|maximize"},
      {"plugin:window|set_title"},
      {"plugin:window|start_dragging"},
      {"plugin:app|app_hide"},
      {"plugin:app|app_show"},
      {"plugin:app|set_app_theme"},
      {"plugin:app|set_dock_visibility"},
      {"plugin:webview|print"},
      {"plugin:webview|set_webview_zoom"},
      // other windows and other pages
      {"project_list", "other"},
      {"project_list", "Main"},
      {"project_list", "main2"},
      {"project_list", "", "main"},
      {"plugin:window|destroy", "other"},
      {"project_list", "main", "main", false},
      {"plugin:updater|check", "main", "main", false},
      // keys that only resemble table keys
      {"App_version"},
      {"APP_VERSION"},
      {"app-version"},
      {"allow-app-version"},
      {"app_version "},
      {"plugin:core:window|destroy"},
      {"plugin:window|Destroy"},
      {"plugin:window:destroy"},
      {""},
      {"no_such_command"},
  };
  for (const auto& c : refused) {
    auto r = check(table(), c.key, c.window, c.webview, c.local);
    // This has to stop the test, because the next line reads error(), which exists only on a
    // refusal.
    ASSERT_FALSE(r.has_value()) << c.key << " from " << c.window;
    EXPECT_EQ(r.error(), refusal(c.key));
  }
}

TEST(AccessTable, HoldsOneMainWindowGrantPerKeyAndNothingElse) {
  const AccessTable& t = table();
  // 150 application commands plus the 100 shell commands that ShellKeysPerArea counts by area.
  EXPECT_EQ(t.allowed.size(), 250u);
  for (const auto& [key, grants] : t.allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    const CommandGrant& g = grants.front();
    EXPECT_FALSE(g.scope_id.has_value()) << key;
    EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
    // With no webview patterns, only the window label can satisfy the grant.
    EXPECT_TRUE(g.webviews.empty()) << key;
    EXPECT_TRUE(g.local) << key;
  }
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.global_scopes.empty());
  // While this is set, bare keys need a grant like any other.
  // ApplicationCommandsBypassWhenNotIncluded shows what changes when it is cleared.
  EXPECT_TRUE(t.app_commands_included);
}

TEST(AccessTable, BareKeysAreTheCommandSurface) {
  const std::vector<std::string>& surface = command_surface();
  // adjacent_find sees only equal neighbours, which is enough to rule out duplicates because the
  // names are sorted.
  ASSERT_EQ(std::adjacent_find(surface.begin(), surface.end()), surface.end());
  ASSERT_EQ(surface.size(), 150u);

  // Collected in the table's own iteration order, so the comparison below also proves that the
  // table iterates in ascending byte order.
  std::vector<std::string> bare;
  for (const auto& [key, grants] : table().allowed)
    if (!key.starts_with("plugin:")) bare.push_back(key);
  EXPECT_EQ(bare, surface);
}

// Keys iterate in byte order and "pi" < "pl" < "po", so the plugin: keys sit together between two
// application commands. A new command that sorts directly beside the run changes the expected
// neighbours.
TEST(AccessTable, ShellKeysFormOneRunBetweenTwoApplicationKeys) {
  const auto& allowed = table().allowed;
  auto first = std::find_if(allowed.begin(), allowed.end(), [](const auto& e) { return e.first.starts_with("plugin:"); });
  ASSERT_NE(first, allowed.end());
  EXPECT_EQ(std::prev(first)->first, "pick_text_path");
  auto it = first;
  // 100 is the sum of the counts in ShellKeysPerArea. The key after the loop must be an
  // application command, which makes the run exactly that long.
  for (int i = 0; i < 100; ++i, ++it) ASSERT_TRUE(it->first.starts_with("plugin:")) << it->first;
  ASSERT_NE(it, allowed.end());
  EXPECT_EQ(it->first, "postprocess_auto_punctuate");
}

TEST(AccessTable, ShellKeysPerArea) {
  // These counts equal the in_default column of ShellAreasHaveTwoPermissionsPerCommand except for
  // window, where 30 keys are allowed against 28 in the default set, so the grant there reaches
  // beyond the default.
  const std::vector<std::pair<std::string, std::size_t>> areas = {
      {"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8}, {"process", 2},
      {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 30}};
  for (const auto& [area, count] : areas) {
    // The bar closes the area name, so an area whose name merely begins with this one would not be
    // counted.
    std::string prefix = "plugin:" + area + "|";
    auto n = std::count_if(table().allowed.begin(), table().allowed.end(),
                           [&](const auto& e) { return e.first.starts_with(prefix); });
    EXPECT_EQ(static_cast<std::size_t>(n), count) << area;
  }
}

// One manifest for the application, one for core, nine for the core areas and two for process and
// updater. The underscore sorts before the lowercase letters, which puts __app-acl__ first.
TEST(Manifests, ThirteenInKeyOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, m] : manifests(table_commands())) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                            "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                            "process", "updater"}));
}

// Each command yields one allow and one deny permission, so the 78 commands of core:window give
// 156 permissions. The default set names only some of the commands in core:app, core:webview and
// core:window.
TEST(Manifests, ShellAreasHaveTwoPermissionsPerCommand) {
  struct Row {
    std::string manifest;
    std::size_t commands;
    // Number of commands whose allow permission is in the area's default set. Deny permissions
    // never belong there, as the loop over the members checks.
    std::size_t in_default;
  };
  const std::vector<Row> rows = {{"core:app", 15, 8},     {"core:event", 4, 4},    {"core:image", 5, 5},
                                 {"core:menu", 22, 22},   {"core:path", 8, 8},     {"core:resources", 1, 1},
                                 {"core:tray", 12, 12},   {"core:webview", 18, 4}, {"core:window", 78, 28},
                                 {"process", 2, 2},       {"updater", 4, 4}};
  const ManifestSet all = manifests(table_commands());
  for (const auto& row : rows) {
    const PermissionManifest& m = all.at(row.manifest);
    EXPECT_EQ(m.permissions.size(), 2 * row.commands) << row.manifest;
    EXPECT_TRUE(m.sets.empty()) << row.manifest;
    ASSERT_TRUE(m.default_set.has_value()) << row.manifest;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->members.size(), row.in_default) << row.manifest;
    for (const auto& member : m.default_set->members) EXPECT_TRUE(member.starts_with("allow-")) << member;
  }
  // core defines no permissions of its own. Its default set has nine members, as many as there are
  // core: areas in the rows above.
  const PermissionManifest& core = all.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.default_set.has_value());
  EXPECT_EQ(core.default_set->members.size(), 9u);
}

TEST(Manifests, ApplicationManifestFollowsTheNamingRule) {
  // Held by value: the manifest set is a temporary that is gone after this statement, so a
  // reference into it would dangle.
  const PermissionManifest app = manifests(table_commands()).at(std::string(kAppManifest));
  EXPECT_FALSE(app.default_set.has_value());
  // An allow and a deny permission for each of the 150 commands.
  EXPECT_EQ(app.permissions.size(), 300u);
  for (const auto& command : command_surface()) {
    // The identifier is worked out here by hand, so the manifest is checked against the rule
    // itself: project_list becomes allow-project-list and deny-project-list.
    std::string kebab = command;
    std::replace(kebab.begin(), kebab.end(), '_', '-');
    const CommandPermission& allow = app.permissions.at("allow-" + kebab);
    const CommandPermission& deny = app.permissions.at("deny-" + kebab);
    // Each permission fills one side only, and there with the command's original underscored name,
    // since that is the key check looks up.
    EXPECT_EQ(allow.allow, std::vector<std::string>{command});
    EXPECT_TRUE(allow.deny.empty());
    EXPECT_EQ(deny.deny, std::vector<std::string>{command});
    EXPECT_TRUE(deny.allow.empty());
  }
  EXPECT_EQ(allow_permission_id("postprocess_stage_b_proofread"), "allow-postprocess-stage-b-proofread");
  EXPECT_EQ(deny_permission_id("quality_last_report_path_cmd"), "deny-quality-last-report-path-cmd");
}

TEST(Manifests, AreaSetsSplitTheApplicationCommands) {
  const PermissionManifest app = manifests(table_commands()).at(std::string(kAppManifest));
  std::vector<std::string> set_ids;
  for (const auto& [id, set] : app.sets) set_ids.push_back(id);
  EXPECT_EQ(set_ids, (std::vector<std::string>{"asr", "glossary", "llm", "main-window-full", "project", "system"}));

  // The five sizes add up to 150, the whole command surface. main-window-full is left out because
  // it lists sets, not commands.
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"asr", 34}, {"glossary", 20}, {"llm", 13}, {"project", 60}, {"system", 23}};
  // A multiset keeps repeats, so a command placed in two sets would show up with a count of 2. A
  // total of 150 and a count of one per command together prove a partition.
  std::multiset<std::string> gathered;
  for (const auto& [id, size] : sizes) {
    const auto& members = app.sets.at(id).members;
    EXPECT_EQ(members.size(), size) << id;
    gathered.insert(members.begin(), members.end());
  }
  EXPECT_EQ(gathered.size(), 150u);
  for (const auto& command : command_surface()) EXPECT_EQ(gathered.count(allow_permission_id(command)), 1u) << command;

  // Commands with similar names that belong to different sets, so the set cannot be derived from
  // the name: the two waveform peak commands are split between project and asr, the two exports
  // between system and project.
  const std::vector<std::pair<std::string, std::string>> placements = {
      {"ensure_waveform_peaks", "project"}, {"clear_waveform_peaks_for_file", "asr"},
      {"export_docx", "system"},             {"export_text_file", "project"},
      {"stt_save_api_key", "asr"},           {"native_audio_load", "project"}};
  for (const auto& [command, set] : placements) {
    const auto& members = app.sets.at(set).members;
    EXPECT_NE(std::find(members.begin(), members.end(), allow_permission_id(command)), members.end()) << command;
  }
}

TEST(Manifests, EachSetHoldsExactlyTheCommandsWhoseRowsNameIt) {
  const PermissionManifest app = manifests(table_commands()).at(std::string(kAppManifest));
  for (AppSet set : {AppSet::Project, AppSet::Glossary, AppSet::Llm, AppSet::Asr, AppSet::System}) {
    // Members are expected in the row order of the command table, not sorted, so moving a row also
    // moves its permission within the set.
    std::vector<std::string> expected;
    for (const auto& row : bridge::command_table())
      if (row.permission_set == set) expected.push_back(allow_permission_id(row.name));
    EXPECT_EQ(app.sets.at(std::string(app_set_identifier(set))).members, expected) << app_set_identifier(set);
  }
  // A set may name other sets as well as permissions. Here the members are the five area sets, in
  // the order the loop above visits them.
  EXPECT_EQ(app.sets.at("main-window-full").members,
            (std::vector<std::string>{"project", "glossary", "llm", "asr", "system"}));
}

TEST(Resolve, GrantedDenyPermissionRefusesAnAllowedCommand) {
  Capability capability = main_window_capability();
  // An identifier without a manifest prefix refers to the application's own manifest.
  capability.permissions.push_back("deny-project-list");
  auto t = resolve(manifests(table_commands()), capability);
  ASSERT_TRUE(t.has_value()) << t.error();
  // Resolving keeps the allow entry beside the deny entry. It is check that lets the denial win,
  // and only for this key, as project_load shows.
  EXPECT_TRUE(t->allowed.contains("project_list"));
  EXPECT_TRUE(t->denied.contains("project_list"));
  EXPECT_EQ(check(*t, "project_list", "main", "main", true).error(), refusal("project_list"));
  EXPECT_TRUE(check(*t, "project_load", "main", "main", true).has_value());
}

TEST(Resolve, UnknownReferenceFails) {
  // In turn: an unknown permission in a known manifest, an unknown manifest, a bare name the
  // application does not define, and a name that is neither a set nor a permission of its area.
  for (std::string reference : {"core:window:allow-nope", "nowhere:default", "no-such-set", "core:tray:nope"}) {
    Capability capability = main_window_capability();
    capability.permissions.push_back(reference);
    auto t = resolve(manifests(table_commands()), capability);
    ASSERT_FALSE(t.has_value()) << reference;
    // The error must quote the reference in full, so that a wrong capability entry can be found
    // from the message.
    EXPECT_NE(t.error().find(reference), std::string::npos) << t.error();
  }
}

// A match on either the window or the webview is enough: panel-a passes from window main. The star
// may match nothing, so editor- passes, while the question mark takes exactly one character, so
// panel-ab fails.
TEST(Resolve, GrantPatternsAreMatchedAsGlobs) {
  Capability capability{.windows = {"editor-*"}, .webviews = {"panel-?"}, .local = true,
                        .permissions = {"core:event:default"}};
  auto t = resolve(manifests(table_commands()), capability);
  ASSERT_TRUE(t.has_value()) << t.error();
  struct Row {
    std::string window, webview;
    bool ok;
  };
  const std::vector<Row> rows = {{"editor-1", "x", true},  {"editor-", "x", true}, {"main", "panel-a", true},
                                 {"main", "panel-ab", false}, {"main", "main", false}, {"editor", "x", false}};
  for (const auto& row : rows)
    EXPECT_EQ(check(*t, "plugin:event|emit", row.window, row.webview, true).has_value(), row.ok)
        << row.window << " / " << row.webview;
}

// With local set to false the grant does not widen, it switches sides: the same command is
// admitted from a page that is not local and refused from a local one.
TEST(Resolve, RemoteGrantAdmitsOnlyOtherPages) {
  Capability capability{.windows = {"main"}, .webviews = {}, .local = false, .permissions = {"core:path:default"}};
  auto t = resolve(manifests(table_commands()), capability);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_TRUE(check(*t, "plugin:path|join", "main", "main", false).has_value());
  EXPECT_FALSE(check(*t, "plugin:path|join", "main", "main", true).has_value());
}

TEST(AccessCheck, ApplicationCommandsBypassWhenNotIncluded) {
  // A copy, because the table is shared with the other tests.
  AccessTable t = table();
  // With the flag off, a key without the plugin: prefix is admitted from any window, page or
  // webview, even if no such command exists. Shell keys still need their grant.
  t.app_commands_included = false;
  EXPECT_TRUE(check(t, "project_list", "other", "other", false).has_value());
  EXPECT_TRUE(check(t, "anything_at_all", "main", "main", true).has_value());
  EXPECT_FALSE(check(t, "plugin:window|destroy", "other", "other", true).has_value());
}

// A pattern must cover the whole text, and case counts. The question mark takes one character, not
// one byte: 中 is three bytes in UTF-8 yet matches a single mark. In a*b*c against aXbYbZc a star
// has to run past a b before the final c can match.
TEST(GlobMatch, Patterns) {
  struct Row {
    std::string pattern, text;
    bool match;
  };
  const std::vector<Row> rows = {
      {"main", "main", true},      {"main", "Main", false},     {"main", "mai", false},
      {"main", "main2", false},    {"main", "", false},         {"", "", true},
      {"", "a", false},            {"*", "", true},             {"*", "anything", true},
      {"ma?n", "main", true},      {"ma?n", "man", false},      {"ma?n", "maiin", false},
      {"m*n", "main", true},       {"m*n", "mainx", false},     {"*-window", "settings-window", true},
      {"a*b*c", "aXbYbZc", true},  {"a*b*c", "aXbYbZ", false},  {"**a", "ba", true},
      {"*?", "", false},           {"?", "中", true},           {"??", "中文", true},
      {"?", "中文", false},        {"*文", "中文", true},       {"*?*", "x", true},
  };
  for (const auto& row : rows) EXPECT_EQ(glob_match(row.pattern, row.text), row.match) << row.pattern << " ~ " << row.text;
}

}  // namespace
}  // namespace kerno::base::access
