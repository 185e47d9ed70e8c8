#include "base/access.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

namespace kerno::base::access {

namespace {

using Names = std::span<const std::string_view>;

// The application's permission sets; every command lies in exactly one.
constexpr std::string_view kProjectSet[] = {
    "pick_audio_path", "pick_audio_paths", "project_create_from_audio", "create_empty_project",
    "create_project_from_text", "create_empty_text_file", "import_audio_to_project", "import_text_to_project",
    "import_transcript_to_project", "check_project_import_duplicate", "project_list", "project_load",
    "project_list_edit_log", "project_record_edit_log", "file_save_segments", "file_restore_segments_from_edit_log",
    "project_run_transcribe", "project_cancel_transcribe", "project_transcribe_async_start",
    "project_transcribe_async_finalize", "get_last_transcribe_timeline", "record_transcribe_timeline_poll_progress",
    "record_transcribe_timeline_poll_failure", "project_delete", "rename_project", "update_project_metadata",
    "pick_text_path", "ui_desktop_log", "list_files", "load_file", "welcome_search_files", "welcome_search_content",
    "rename_file", "delete_file", "move_file_to_project", "copy_file_to_project", "reveal_project_in_file_manager",
    "reveal_file_in_file_manager", "ensure_waveform_peaks", "waveform_peaks_status", "scoped_waveform_file_meta",
    "native_audio_load", "native_audio_play", "native_audio_pause", "native_audio_seek", "native_audio_set_rate",
    "native_audio_snapshot", "native_audio_stop", "export_project_bundle", "export_library_bundle",
    "import_project_bundle", "import_exchange_bundle_preview", "import_exchange_bundle_apply", "export_text_file",
    "reveal_export_in_file_manager"};

constexpr std::string_view kGlossarySet[] = {
    "glossary_list", "glossary_add", "glossary_add_batch", "glossary_update", "glossary_delete_batch",
    "glossary_set_hotword_batch", "glossary_delete", "glossary_hotwords_preview", "glossary_import_from_file",
    "correction_accept_rule", "correction_stable_rules_list", "correction_glossary_learn_prompts",
    "correction_memory_list", "correction_memory_save", "correction_memory_delete",
    "correction_glossary_mine_candidates", "lexicon_bundle_export", "lexicon_bundle_export_preview",
    "lexicon_bundle_import_preview", "lexicon_bundle_import_apply"};

constexpr std::string_view kLlmSet[] = {
    "llm_save_api_key", "llm_delete_api_key", "llm_has_stored_api_key", "llm_migrate_legacy_api_key",
    "llm_probe_connection", "ollama_detect_status", "postprocess_auto_punctuate", "postprocess_refine_segments",
    "postprocess_stage_b_proofread", "postprocess_cancel_auto_punctuate", "postprocess_cancel_export_polish",
    "postprocess_export_polish", "get_llm_prompt_defaults"};

constexpr std::string_view kAsrSet[] = {
    "asr_setup_diagnose", "bundled_asr_launch_report", "asr_supervisor_snapshot", "local_runtime_diagnose",
    "local_runtime_download_sidecar", "local_runtime_cancel_download", "local_runtime_revalidate_install",
    "local_runtime_clear_install", "local_runtime_restore_previous", "asr_cuda_sidecar_status",
    "asr_download_cuda_sidecar", "asr_cancel_cuda_sidecar_download", "get_asr_runtime_paths", "asr_model_cache_info",
    "clear_asr_model_cache", "seed_bundled_asr_models_if_needed", "waveform_peaks_cache_info",
    "clear_orphan_waveform_peaks_cache", "clear_waveform_peaks_for_file", "install_funasr_deps_interactive",
    "retry_bundled_asr_sidecar", "try_start_bundled_asr_sidecar", "asr_loopback_request",
    "asr_app_manages_bundled_sidecar", "kill_loopback_asr_listeners_cmd", "get_local_asr_hub_model_pref",
    "set_local_asr_hub_model_pref", "get_local_asr_recognition_language_pref",
    "set_local_asr_recognition_language_pref", "stt_probe_online_health", "stt_probe_xunfei_credentials",
    "stt_save_api_key", "stt_delete_api_key", "stt_has_stored_api_key"};

constexpr std::string_view kSystemSet[] = {
    "app_version", "app_build_info", "read_third_party_licenses", "open_bundled_user_guide", "open_app_data_folder",
    "get_media_base_dir_info", "get_app_data_root_path", "set_media_base_dir_pref", "pick_media_base_dir",
    "get_media_base_managed_summary", "pick_media_base_dir_preview", "commit_media_base_dir_change",
    "export_settings_profile", "import_settings_profile", "export_docx", "export_diagnostic_bundle",
    "quality_get_last_report", "quality_get_baseline_report", "quality_run_eval", "quality_import_report_file",
    "quality_set_baseline_from_last", "quality_last_report_path_cmd", "quality_export_correction_memory_jsonl"};

struct AppSet {
  std::string_view identifier;
  Names commands;
};
// In the order "main-window-full" gathers them.
constexpr AppSet kAppSets[] = {
    {"project", kProjectSet}, {"glossary", kGlossarySet}, {"llm", kLlmSet}, {"asr", kAsrSet}, {"system", kSystemSet}};
constexpr std::string_view kMainWindowFull = "main-window-full";

// A shell area or plugin: the commands of its default set (in set order) and the rest.
struct Area {
  std::string_view key;
  Names defaults;
  Names others;
};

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

constexpr std::string_view kDefaultSet = "default";

std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

void add_command_permissions(PermissionManifest& manifest, std::string_view command) {
  std::string allow = allow_permission_id(command);
  std::string deny = deny_permission_id(command);
  manifest.permissions.emplace(allow, CommandPermission{allow, {std::string(command)}, {}});
  manifest.permissions.emplace(deny, CommandPermission{deny, {}, {std::string(command)}});
}

CommandPermissionSet allow_set(std::string_view identifier, Names commands) {
  CommandPermissionSet set{std::string(identifier), {}};
  for (auto command : commands) set.members.push_back(allow_permission_id(command));
  return set;
}

PermissionManifest app_manifest() {
  PermissionManifest manifest;
  for (const auto& command : app_command_names()) add_command_permissions(manifest, command);
  CommandPermissionSet full{std::string(kMainWindowFull), {}};
  for (const auto& set : kAppSets) {
    manifest.sets.emplace(set.identifier, allow_set(set.identifier, set.commands));
    full.members.emplace_back(set.identifier);
  }
  manifest.sets.emplace(full.identifier, std::move(full));
  return manifest;
}

PermissionManifest area_manifest(const Area& area) {
  PermissionManifest manifest;
  for (auto command : area.defaults) add_command_permissions(manifest, command);
  for (auto command : area.others) add_command_permissions(manifest, command);
  manifest.default_set = allow_set(kDefaultSet, area.defaults);
  return manifest;
}

struct Reached {
  std::string_view manifest_key;
  const CommandPermission* permission;
};

// Resolves references to the permissions they reach, in member order.
class Expander {
 public:
  explicit Expander(const ManifestSet& manifests) : manifests_(manifests) {}

  std::expected<void, std::string> expand(std::string_view context_manifest, std::string_view reference,
                                          std::vector<Reached>& out) const {
    std::string_view manifest_key = context_manifest;
    std::string_view id = reference;
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      manifest_key = reference.substr(0, colon);
      id = reference.substr(colon + 1);
    }
    auto manifest = manifests_.find(manifest_key);
    if (manifest == manifests_.end()) return unknown(reference);
    const PermissionManifest& m = manifest->second;
    const CommandPermissionSet* set = nullptr;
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
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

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

std::vector<std::string> app_command_names() {
  std::vector<std::string> names;
  for (const auto& set : kAppSets) names.insert(names.end(), set.commands.begin(), set.commands.end());
  std::sort(names.begin(), names.end());
  return names;
}

ManifestSet manifests() {
  ManifestSet set;
  set.emplace(kAppManifest, app_manifest());
  PermissionManifest core;
  core.default_set = CommandPermissionSet{std::string(kDefaultSet), {std::begin(kCoreDefaultMembers),
                                                                     std::end(kCoreDefaultMembers)}};
  set.emplace("core", std::move(core));
  for (const auto& area : kAreas) set.emplace(area.key, area_manifest(area));
  return set;
}

Capability main_window_capability() {
  return Capability{
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .permissions = {"core:default", "core:window:allow-close", "core:window:allow-destroy",
                      std::string(kMainWindowFull), "updater:default", "process:default"},
  };
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == kAppManifest) return std::string(command);
  std::string_view area = manifest_key;
  if (area.starts_with("core:")) area.remove_prefix(5);
  return fmt::format("plugin:{}|{}", area, command);
}

std::expected<AccessTable, std::string> resolve(const ManifestSet& manifests, const Capability& capability) {
  Expander expander(manifests);
  AccessTable table;
  const CommandGrant grant{
      .scope_id = std::nullopt, .windows = capability.windows, .webviews = capability.webviews,
      .local = capability.local};
  for (const auto& reference : capability.permissions) {
    std::vector<Reached> reached;
    if (auto r = expander.expand(kAppManifest, reference, reached); !r) return std::unexpected(r.error());
    for (const auto& [manifest_key, permission] : reached) {
      for (const auto& command : permission->allow)
        table.allowed.try_emplace(command_key(manifest_key, command), std::vector{grant});
      for (const auto& command : permission->deny)
        table.denied.try_emplace(command_key(manifest_key, command), std::vector{grant});
    }
  }
  return table;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += char_length(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<void, std::string> check(const AccessTable& table, std::string_view key, std::string_view window_label,
                                       std::string_view webview_label, bool local_page) {
  auto refuse = [&] { return std::unexpected(fmt::format("Command {} not allowed by ACL", key)); };
  if (!table.app_commands_included && !key.starts_with("plugin:")) return {};
  if (table.denied.contains(key)) return refuse();
  auto it = table.allowed.find(key);
  if (it == table.allowed.end()) return refuse();
  for (const auto& grant : it->second)
    if (grant_matches(grant, window_label, webview_label, local_page)) return {};
  return refuse();
}

}  // namespace kerno::base::access
