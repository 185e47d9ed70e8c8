/*
 * Compares paths component by component, so "/data" contains "/data/a" and itself but not
 * "/database".
 */
#include "base/path_scope.hpp"

#include <algorithm>
#include <system_error>

namespace kerno::base::path_scope {

namespace fs = std::filesystem;

bool is_within(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

bool same_components(const fs::path& a, const fs::path& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

bool inside_existing_dir(const fs::path& path, const fs::path& dir) {
  std::error_code ec;
  // Only `dir` is resolved; `path` is compared as given, so callers should pass it in canonical
  // form.
  fs::path canonical = fs::canonical(dir, ec);
  return !ec && is_within(path, canonical);
}

}  // namespace kerno::base::path_scope
