// The command access table and its check, and the manifests it is resolved from.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/access.hpp"

namespace kerno::base::access {
namespace {

// The command surface the front end calls, by area.
const std::vector<std::string> kCommandSurface = {
    // application shell
    "app_build_info", "app_version", "asr_app_manages_bundled_sidecar", "get_app_data_root_path",
    "open_app_data_folder", "open_bundled_user_guide", "read_third_party_licenses",
    // storage, projects and files
    "check_project_import_duplicate", "commit_media_base_dir_change", "copy_file_to_project",
    "create_empty_project", "create_empty_text_file", "create_project_from_text", "delete_file",
    "get_media_base_dir_info", "get_media_base_managed_summary", "import_audio_to_project",
    "import_text_to_project", "import_transcript_to_project", "list_files", "load_file", "move_file_to_project",
    "pick_audio_path", "pick_audio_paths", "pick_media_base_dir", "pick_media_base_dir_preview", "pick_text_path",
    "project_create_from_audio", "project_delete", "project_list", "project_load", "rename_file", "rename_project",
    "reveal_file_in_file_manager", "reveal_project_in_file_manager", "set_media_base_dir_pref", "ui_desktop_log",
    "update_project_metadata", "welcome_search_content", "welcome_search_files",
    // local engine supervision
    "asr_cancel_cuda_sidecar_download", "asr_cuda_sidecar_status", "asr_download_cuda_sidecar",
    "asr_loopback_request", "asr_model_cache_info", "asr_setup_diagnose", "asr_supervisor_snapshot",
    "bundled_asr_launch_report", "clear_asr_model_cache", "get_asr_runtime_paths", "get_local_asr_hub_model_pref",
    "get_local_asr_recognition_language_pref", "install_funasr_deps_interactive", "kill_loopback_asr_listeners_cmd",
    "retry_bundled_asr_sidecar", "seed_bundled_asr_models_if_needed", "set_local_asr_hub_model_pref",
    "set_local_asr_recognition_language_pref", "try_start_bundled_asr_sidecar",
    // transcript editing
    "file_restore_segments_from_edit_log", "file_save_segments", "project_list_edit_log", "project_record_edit_log",
    // transcription runs
    "get_last_transcribe_timeline", "project_cancel_transcribe", "project_run_transcribe",
    "project_transcribe_async_finalize", "project_transcribe_async_start",
    "record_transcribe_timeline_poll_failure", "record_transcribe_timeline_poll_progress",
    // playback and waveform peaks
    "clear_orphan_waveform_peaks_cache", "clear_waveform_peaks_for_file", "ensure_waveform_peaks",
    "native_audio_load", "native_audio_pause", "native_audio_play", "native_audio_seek", "native_audio_set_rate",
    "native_audio_snapshot", "native_audio_stop", "scoped_waveform_file_meta", "waveform_peaks_cache_info",
    "waveform_peaks_status",
    // online speech-to-text
    "stt_delete_api_key", "stt_has_stored_api_key", "stt_probe_online_health", "stt_probe_xunfei_credentials",
    "stt_save_api_key",
    // glossary and correction memory
    "correction_accept_rule", "correction_glossary_learn_prompts", "correction_glossary_mine_candidates",
    "correction_memory_delete", "correction_memory_list", "correction_memory_save", "correction_stable_rules_list",
    "glossary_add", "glossary_add_batch", "glossary_delete", "glossary_delete_batch", "glossary_hotwords_preview",
    "glossary_import_from_file", "glossary_list", "glossary_set_hotword_batch", "glossary_update",
    "lexicon_bundle_export", "lexicon_bundle_export_preview", "lexicon_bundle_import_apply",
    "lexicon_bundle_import_preview",
    // LLM post-processing
    "get_llm_prompt_defaults", "llm_delete_api_key", "llm_has_stored_api_key", "llm_migrate_legacy_api_key",
    "llm_probe_connection", "llm_save_api_key", "ollama_detect_status", "postprocess_auto_punctuate",
    "postprocess_cancel_auto_punctuate", "postprocess_cancel_export_polish", "postprocess_export_polish",
    "postprocess_refine_segments", "postprocess_stage_b_proofread",
    // export and bundles
    "export_docx", "export_library_bundle", "export_project_bundle", "export_text_file",
    "reveal_export_in_file_manager", "import_exchange_bundle_apply", "import_exchange_bundle_preview", "import_project_bundle",
    // local runtime installer
    "local_runtime_cancel_download", "local_runtime_clear_install", "local_runtime_diagnose",
    "local_runtime_download_sidecar", "local_runtime_restore_previous", "local_runtime_revalidate_install",
    // profiles, diagnostics, quality
    "export_diagnostic_bundle", "export_settings_profile", "import_settings_profile",
    "quality_export_correction_memory_jsonl", "quality_get_baseline_report", "quality_get_last_report",
    "quality_import_report_file", "quality_last_report_path_cmd", "quality_run_eval",
    "quality_set_baseline_from_last",
};

const AccessTable& table() {
  static const AccessTable t = *resolve(manifests(), main_window_capability());
  return t;
}

std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

struct Call {
  std::string key;
  std::string window = "main";
  std::string webview = "main";
  bool local = true;
};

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
    EXPECT_TRUE(r.has_value()) << c.key << " from " << c.window << ": " << (r ? "" : r.error());
  }
}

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
    ASSERT_FALSE(r.has_value()) << c.key << " from " << c.window;
    EXPECT_EQ(r.error(), refusal(c.key));
  }
}

TEST(AccessTable, HoldsOneMainWindowGrantPerKeyAndNothingElse) {
  const AccessTable& t = table();
  EXPECT_EQ(t.allowed.size(), 245u);
  for (const auto& [key, grants] : t.allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    const CommandGrant& g = grants.front();
    EXPECT_FALSE(g.scope_id.has_value()) << key;
    EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(g.webviews.empty()) << key;
    EXPECT_TRUE(g.local) << key;
  }
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.global_scopes.empty());
  EXPECT_TRUE(t.app_commands_included);
}

TEST(AccessTable, BareKeysAreTheCommandSurface) {
  std::vector<std::string> surface = kCommandSurface;
  std::sort(surface.begin(), surface.end());
  ASSERT_EQ(std::adjacent_find(surface.begin(), surface.end()), surface.end());
  ASSERT_EQ(surface.size(), 145u);

  std::vector<std::string> bare;
  for (const auto& [key, grants] : table().allowed)
    if (!key.starts_with("plugin:")) bare.push_back(key);
  EXPECT_EQ(bare, surface);
  EXPECT_EQ(app_command_names(), surface);
}

TEST(AccessTable, ShellKeysFormOneRunBetweenTwoApplicationKeys) {
  const auto& allowed = table().allowed;
  auto first = std::find_if(allowed.begin(), allowed.end(), [](const auto& e) { return e.first.starts_with("plugin:"); });
  ASSERT_NE(first, allowed.end());
  EXPECT_EQ(std::prev(first)->first, "pick_text_path");
  auto it = first;
  for (int i = 0; i < 100; ++i, ++it) ASSERT_TRUE(it->first.starts_with("plugin:")) << it->first;
  ASSERT_NE(it, allowed.end());
  EXPECT_EQ(it->first, "postprocess_auto_punctuate");
}

TEST(AccessTable, ShellKeysPerArea) {
  const std::vector<std::pair<std::string, std::size_t>> areas = {
      {"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22}, {"path", 8}, {"process", 2},
      {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 30}};
  for (const auto& [area, count] : areas) {
    std::string prefix = "plugin:" + area + "|";
    auto n = std::count_if(table().allowed.begin(), table().allowed.end(),
                           [&](const auto& e) { return e.first.starts_with(prefix); });
    EXPECT_EQ(static_cast<std::size_t>(n), count) << area;
  }
}

TEST(Manifests, ThirteenInKeyOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, m] : manifests()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                            "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                            "process", "updater"}));
}

TEST(Manifests, ShellAreasHaveTwoPermissionsPerCommand) {
  struct Row {
    std::string manifest;
    std::size_t commands;
    std::size_t in_default;
  };
  const std::vector<Row> rows = {{"core:app", 15, 8},     {"core:event", 4, 4},    {"core:image", 5, 5},
                                 {"core:menu", 22, 22},   {"core:path", 8, 8},     {"core:resources", 1, 1},
                                 {"core:tray", 12, 12},   {"core:webview", 18, 4}, {"core:window", 78, 28},
                                 {"process", 2, 2},       {"updater", 4, 4}};
  const ManifestSet all = manifests();
  for (const auto& row : rows) {
    const PermissionManifest& m = all.at(row.manifest);
    EXPECT_EQ(m.permissions.size(), 2 * row.commands) << row.manifest;
    EXPECT_TRUE(m.sets.empty()) << row.manifest;
    ASSERT_TRUE(m.default_set.has_value()) << row.manifest;
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->members.size(), row.in_default) << row.manifest;
    for (const auto& member : m.default_set->members) EXPECT_TRUE(member.starts_with("allow-")) << member;
  }
  const PermissionManifest& core = all.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.default_set.has_value());
  EXPECT_EQ(core.default_set->members.size(), 9u);
}

TEST(Manifests, ApplicationManifestFollowsTheNamingRule) {
  const PermissionManifest app = manifests().at(std::string(kAppManifest));
  EXPECT_FALSE(app.default_set.has_value());
  EXPECT_EQ(app.permissions.size(), 290u);
  for (const auto& command : kCommandSurface) {
    std::string kebab = command;
    std::replace(kebab.begin(), kebab.end(), '_', '-');
    const CommandPermission& allow = app.permissions.at("allow-" + kebab);
    const CommandPermission& deny = app.permissions.at("deny-" + kebab);
    EXPECT_EQ(allow.allow, std::vector<std::string>{command});
    EXPECT_TRUE(allow.deny.empty());
    EXPECT_EQ(deny.deny, std::vector<std::string>{command});
    EXPECT_TRUE(deny.allow.empty());
  }
  EXPECT_EQ(allow_permission_id("postprocess_stage_b_proofread"), "allow-postprocess-stage-b-proofread");
  EXPECT_EQ(deny_permission_id("quality_last_report_path_cmd"), "deny-quality-last-report-path-cmd");
}

TEST(Manifests, AreaSetsSplitTheApplicationCommands) {
  const PermissionManifest app = manifests().at(std::string(kAppManifest));
  std::vector<std::string> set_ids;
  for (const auto& [id, set] : app.sets) set_ids.push_back(id);
  EXPECT_EQ(set_ids, (std::vector<std::string>{"asr", "glossary", "llm", "main-window-full", "project", "system"}));

  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"asr", 34}, {"glossary", 20}, {"llm", 13}, {"project", 55}, {"system", 23}};
  std::multiset<std::string> gathered;
  for (const auto& [id, size] : sizes) {
    const auto& members = app.sets.at(id).members;
    EXPECT_EQ(members.size(), size) << id;
    gathered.insert(members.begin(), members.end());
  }
  EXPECT_EQ(gathered.size(), 145u);
  for (const auto& command : kCommandSurface) EXPECT_EQ(gathered.count(allow_permission_id(command)), 1u) << command;

  const std::vector<std::pair<std::string, std::string>> placements = {
      {"ensure_waveform_peaks", "project"}, {"clear_waveform_peaks_for_file", "asr"},
      {"export_docx", "system"},             {"export_text_file", "project"},
      {"stt_save_api_key", "asr"},           {"native_audio_load", "project"}};
  for (const auto& [command, set] : placements) {
    const auto& members = app.sets.at(set).members;
    EXPECT_NE(std::find(members.begin(), members.end(), allow_permission_id(command)), members.end()) << command;
  }
}

TEST(Resolve, GrantedDenyPermissionRefusesAnAllowedCommand) {
  Capability capability = main_window_capability();
  capability.permissions.push_back("deny-project-list");
  auto t = resolve(manifests(), capability);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_TRUE(t->allowed.contains("project_list"));
  EXPECT_TRUE(t->denied.contains("project_list"));
  EXPECT_EQ(check(*t, "project_list", "main", "main", true).error(), refusal("project_list"));
  EXPECT_TRUE(check(*t, "project_load", "main", "main", true).has_value());
}

TEST(Resolve, UnknownReferenceFails) {
  for (std::string reference : {"core:window:allow-nope", "nowhere:default", "no-such-set", "core:tray:nope"}) {
    Capability capability = main_window_capability();
    capability.permissions.push_back(reference);
    auto t = resolve(manifests(), capability);
    ASSERT_FALSE(t.has_value()) << reference;
    EXPECT_NE(t.error().find(reference), std::string::npos) << t.error();
  }
}

TEST(Resolve, GrantPatternsAreMatchedAsGlobs) {
  Capability capability{.windows = {"editor-*"}, .webviews = {"panel-?"}, .local = true,
                        .permissions = {"core:event:default"}};
  auto t = resolve(manifests(), capability);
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

TEST(Resolve, RemoteGrantAdmitsOnlyOtherPages) {
  Capability capability{.windows = {"main"}, .webviews = {}, .local = false, .permissions = {"core:path:default"}};
  auto t = resolve(manifests(), capability);
  ASSERT_TRUE(t.has_value()) << t.error();
  EXPECT_TRUE(check(*t, "plugin:path|join", "main", "main", false).has_value());
  EXPECT_FALSE(check(*t, "plugin:path|join", "main", "main", true).has_value());
}

TEST(AccessCheck, ApplicationCommandsBypassWhenNotIncluded) {
  AccessTable t = table();
  t.app_commands_included = false;
  EXPECT_TRUE(check(t, "project_list", "other", "other", false).has_value());
  EXPECT_TRUE(check(t, "anything_at_all", "main", "main", true).has_value());
  EXPECT_FALSE(check(t, "plugin:window|destroy", "other", "other", true).has_value());
}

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
