#pragma once
// Which local files the page may load: media and waveform peaks only.
#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace kerno::base::asset_access {

// Reasons of `AssetScope::resolve` that are not refusals.
inline constexpr std::string_view kNotFound = "not found";
inline constexpr std::string_view kInvalidPath = "invalid path";  // a NUL byte in it

// Directories (roots) whose "projects" tree is served, and single media files. Grows only.
// Under any root, secrets, preferences, logs and database files are refused, for single
// files too; a root's tree counts only while it resolves inside the root.
class AssetScope {
 public:
  // Allows `<base>/projects/` with its whole subtree; refused when that folder is a link
  // to somewhere outside `base`.
  std::expected<void, std::string> allow_media_tree(const std::filesystem::path& base);
  void allow_file(const std::filesystem::path& file);
  // The canonical path when the file may be served, else the reason it may not.
  std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& requested) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> bases_;
  std::set<std::filesystem::path> files_;
};

// The process-wide scope.
AssetScope& scope();

}  // namespace kerno::base::asset_access
