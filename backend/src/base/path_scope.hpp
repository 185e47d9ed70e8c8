#pragma once
// Component-wise comparisons of paths: containment and equality.
#include <filesystem>

namespace kerno::base::path_scope {

// True when `path` begins, component by component, with `root` (no file-system access).
bool is_within(const std::filesystem::path& path, const std::filesystem::path& root);

// True when both have the same components.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `path` lies inside the canonical form of `dir`; false when `dir` cannot be
// canonicalised (for example because it does not exist).
bool inside_existing_dir(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace kerno::base::path_scope
