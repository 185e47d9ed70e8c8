#pragma once
// The patch of a written DOCX package's word/settings.xml that turns revision tracking on
// with all markup visible; the XML itself is rewritten by the kerno-docx.so module.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kerno::exchange::polish_track::settings_patch {

// The settings part with w:trackRevisions on and, unless present, w:revisionView with all
// markup, both where the schema's sequence puts them; every other event is copied unchanged.
std::expected<std::string, std::string> patch_settings_xml(std::string_view settings);

// Rewrites the DOCX package at `path` with its settings part patched.
std::expected<void, std::string> patch_settings_track_and_markup(const std::filesystem::path& path);

}  // namespace kerno::exchange::polish_track::settings_patch
