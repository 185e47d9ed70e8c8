/*
 * Finds bundled tools and the sidecar build stamp by searching an ordered list of resource roots.
 * init_from_app fixes the candidate list once, and resource_roots filters it on each call by the
 * current owner and mode of the directories. Earlier roots win, and the tool lookups fall back to
 * a bare program name.
 */
#include "base/bundled_assets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/path_scope.hpp"
#include "kerno_source_paths.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::base::bundled_assets {

namespace fs = std::filesystem;

namespace {

// Guards g_roots, which stays empty until init_from_app runs.
std::mutex g_roots_mutex;
std::optional<std::vector<fs::path>> g_roots;

}  // namespace

// Within one root the kSidecarDir copy is preferred over the kCudaSidecarDir one.
std::optional<fs::path> bundled_internal_tool(const std::vector<fs::path>& roots, std::string_view name) {
  for (const auto& root : roots) {
    for (const char* dir : {kSidecarDir, kCudaSidecarDir}) {
      fs::path candidate = root / dir / kInternalDir / name;
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

// The order is the search priority, and removing duplicates keeps the first occurrence. A resource
// directory "/opt/app" gives "/opt/app" and then "/opt/app/resources"; one already named
// "resources" gives only itself.
std::vector<fs::path> candidate_resource_roots_from_parts(const std::optional<fs::path>& resource_dir,
                                                          const std::optional<fs::path>& source_dir) {
  std::vector<fs::path> all;
  if (resource_dir) {
    all.push_back(*resource_dir);
    if (resource_dir->filename() != "resources") all.push_back(*resource_dir / "resources");
  }
  if (source_dir) {
    all.push_back(*source_dir / "target" / "debug" / "resources");
    all.push_back(source_dir->parent_path() / "target" / "debug" / "resources");
    all.push_back(*source_dir / "resources");
  }
  std::vector<fs::path> unique;
  for (auto& p : all) {
    bool seen = false;
    for (const auto& u : unique) seen = seen || path_scope::same_components(u, p);
    if (!seen) unique.push_back(std::move(p));
  }
  return unique;
}

std::optional<fs::path> development_source_dir() {
#ifdef KERNO_DEVELOPMENT_BUILD
  return fs::path(KERNO_SOURCE_DIR);
#else
  return std::nullopt;
#endif
}

// Checks every existing directory from the root down, since whoever controls a parent can replace
// what lies below it.
bool writable_by_others(const fs::path& dir) {
  std::error_code ec;
  const fs::path full = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  // A path that cannot be resolved counts as writable, so its root is dropped.
  if (ec) return true;
  const uid_t self = ::geteuid();
  fs::path walked;
  for (auto part = full.begin(); part != full.end(); ++part) {
    walked /= *part;
    struct stat st {};
    if (::lstat(walked.c_str(), &st) != 0) break;  // the rest does not exist yet
    // An owner can change the mode at will, so only the superuser and the current user are
    // accepted.
    if (st.st_uid != 0 && st.st_uid != self) return true;
    const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A shared folder above (such as /tmp) is safe only when its sticky bit keeps
    // others from replacing what is in it; the root itself is never shared.
    const bool last = walked == full;
    // With mode 1777, /tmp passes as a parent but not as the resource root itself.
    if (shared && (last || (st.st_mode & S_ISVTX) == 0)) return true;
  }
  return false;
}

std::vector<fs::path> trusted_roots(std::vector<fs::path> roots) {
  std::erase_if(roots, [](const fs::path& root) { return writable_by_others(root); });
  return roots;
}

void init_from_app(const base::AppHandle& app) {
  std::lock_guard lock(g_roots_mutex);
  // Later calls keep the first list.
  if (g_roots) return;
  g_roots = candidate_resource_roots_from_parts(app.resource_dir(), development_source_dir());
}

std::vector<fs::path> resource_roots() {
  {
    std::lock_guard lock(g_roots_mutex);
    if (g_roots) return trusted_roots(*g_roots);
  }
  // Before init_from_app only development roots are offered; nothing is stored, so a later
  // initialisation still takes effect.
  return trusted_roots(candidate_resource_roots_from_parts(std::nullopt, development_source_dir()));
}

// Joins the non-blank lines with single spaces: "a", "", "b" gives "a b". An unreadable or blank
// stamp moves the search on to the next directory.
std::optional<std::string> read_bundled_sidecar_build_stamp() {
  for (const auto& root : resource_roots()) {
    for (const char* dir : {kSidecarDir, kCudaSidecarDir}) {
      auto text = utils::whole_file::read_file(root / dir / kBuildStampFile);
      if (!text) continue;
      std::string joined;
      std::istringstream lines(*text);
      for (std::string line; std::getline(lines, line);) {
        std::string t = utils::text::trim(line);
        if (t.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += t;
      }
      if (!joined.empty()) return joined;
    }
  }
  return std::nullopt;
}

// Without a bundled copy the result has no directory part, so finding the program is left to
// whoever starts it.
fs::path resolve_bundled_ffprobe() { return bundled_internal_tool(resource_roots(), "ffprobe").value_or(fs::path("ffprobe")); }
fs::path resolve_bundled_ffmpeg() { return bundled_internal_tool(resource_roots(), "ffmpeg").value_or(fs::path("ffmpeg")); }

}  // namespace kerno::base::bundled_assets
