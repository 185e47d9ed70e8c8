/*
 * Decides whether a requested file may be served, from registered base directories and single
 * files. Registration and lookup share one mutex, and the decision is made on canonical paths, so
 * links are followed before any comparison. Refused names are tested before either kind of
 * permission, so registering a file cannot override them.
 */
#include "base/asset_access.hpp"

#include <system_error>

#include "base/path_scope.hpp"

namespace kerno::base::asset_access {

namespace fs = std::filesystem;

namespace {

using path_scope::is_within;
constexpr const char* kMediaTree = "projects";

// Never served, wherever they lie under a root: secrets, preferences, logs and database files.
bool is_refused(const fs::path& relative) {
  // Whole components are compared: "logs/a.wav" is refused, "logs2/a.wav" is not.
  for (const auto& part : relative) {
    if (part == "secrets" || part == "prefs" || part == "logs") return true;
  }
  // A substring test also catches companions such as "x.sqlite3-wal".
  return relative.filename().string().find(".sqlite3") != std::string::npos;
}

std::optional<fs::path> canonical_or_none(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// The resolved base and its resolved "projects" tree, when the tree lies inside the base:
// a "projects" link to elsewhere opens nothing.
struct ResolvedRoot {
  fs::path base;
  std::optional<fs::path> tree;
};

// A missing "projects" folder still gives a root, without a tree, so the refusals under its base
// keep applying.
std::optional<ResolvedRoot> resolve_root(const fs::path& base) {
  auto real_base = canonical_or_none(base);
  if (!real_base) return std::nullopt;
  ResolvedRoot root{*real_base, canonical_or_none(base / kMediaTree)};
  // A link back to the base itself is turned down too, as it would open the whole base.
  if (root.tree && (!is_within(*root.tree, root.base) || *root.tree == root.base)) return std::nullopt;
  return root;
}

}  // namespace

AssetScope& scope() {
  static AssetScope instance;
  return instance;
}

std::expected<void, std::string> AssetScope::allow_media_tree(const fs::path& base) {
  fs::path given = base.lexically_normal();
  std::error_code ec;
  // A base that does not exist yet is accepted; resolve() examines it on each request.
  if (fs::exists(given, ec) && !resolve_root(given))
    return std::unexpected(fmt::format("{} resolves outside {}", (given / kMediaTree).string(), given.string()));
  std::lock_guard lock(mutex_);
  bases_.insert(std::move(given));
  return {};
}

// A file that cannot be resolved now is silently left out, so it must exist before this call.
void AssetScope::allow_file(const fs::path& file) {
  if (auto c = canonical_or_none(file)) {
    std::lock_guard lock(mutex_);
    files_.insert(*c);
  }
}

std::expected<fs::path, std::string> AssetScope::resolve(const fs::path& requested) const {
  // System calls end a path at the first NUL, so the file opened would differ from the one
  // checked.
  if (requested.native().find('\0') != std::string::npos) return std::unexpected(std::string(kInvalidPath));
  if (!requested.is_absolute()) return std::unexpected(std::string("not an absolute path"));
  auto real = canonical_or_none(requested);
  if (!real) return std::unexpected(std::string(kNotFound));
  std::error_code ec;
  if (!fs::is_regular_file(*real, ec)) return std::unexpected(std::string("not a file"));
  std::lock_guard lock(mutex_);
  // Roots are resolved again on every request: links may have changed since they were allowed.
  std::vector<ResolvedRoot> roots;
  for (const auto& base : bases_)
    if (auto root = resolve_root(base)) roots.push_back(std::move(*root));
  auto refused_under_a_root = [&] {
    return std::any_of(roots.begin(), roots.end(), [&](const ResolvedRoot& root) {
      return is_within(*real, root.base) && is_refused(real->lexically_relative(root.base));
    });
  };
  // The name is tested alone because a single file may lie under no root.
  if (is_refused(real->filename()) || refused_under_a_root()) return std::unexpected(std::string("refused"));
  if (files_.contains(*real)) return *real;
  for (const auto& root : roots)
    if (root.tree && is_within(*real, *root.tree)) return *real;
  return std::unexpected(std::string("outside the asset scope"));
}

}  // namespace kerno::base::asset_access
