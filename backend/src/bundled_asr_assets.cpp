/*
 * Builds an ordered list of resource folders and searches it for the media tools and the engine's
 * build stamp. The list is recorded once behind a mutex, and each lookup works on its own copy, so
 * no lock is held while the disk is searched. A lookup made before init_from_app sees only the
 * folders under the source tree. Order decides everything here, because the first match wins.
 */
#include "bundled_asr_assets.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::bundled_asr_assets {

namespace fs = std::filesystem;

namespace {

std::mutex g_roots_mutex;
std::optional<std::vector<fs::path>> g_roots;

// Compares element by element without asking the disk, so a doubled slash makes no difference,
// while links and ".." are not resolved.
bool same_components(const fs::path& a, const fs::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::optional<fs::path> find_tool(const char* name) {
  for (const auto& root : resource_roots()) {
    for (const fs::path& candidate : {root / "bundled-asr" / "bin" / name, root / "bin" / name, root / name}) {
      std::error_code ec;
      // The error_code overload makes a candidate that cannot be examined count as absent instead
      // of throwing.
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> candidate_resource_roots_from_parts(const std::optional<fs::path>& resource_dir,
                                                          const fs::path& source_dir) {
  std::vector<fs::path> all;
  if (resource_dir) {
    all.push_back(*resource_dir);
    // "/opt/k" yields "/opt/k" and "/opt/k/resources", while "/opt/k/resources" yields only
    // itself.
    if (resource_dir->filename() != "resources") all.push_back(*resource_dir / "resources");
  }
  all.push_back(source_dir / "target" / "debug" / "resources");
  all.push_back(source_dir.parent_path() / "target" / "debug" / "resources");
  all.push_back(source_dir / "resources");
  std::vector<fs::path> unique;
  for (auto& p : all) {
    bool seen = false;
    for (const auto& u : unique) seen = seen || same_components(u, p);
    // The earliest copy keeps its place, so dropping duplicates never changes the search priority.
    if (!seen) unique.push_back(std::move(p));
  }
  return unique;
}

void init_from_app(const app::AppHandle& app) {
  std::lock_guard lock(g_roots_mutex);
  if (g_roots) return;
  g_roots = candidate_resource_roots_from_parts(app.resource_dir(), KERNO_SOURCE_DIR);
}

std::vector<fs::path> resource_roots() {
  {
    std::lock_guard lock(g_roots_mutex);
    if (g_roots) return *g_roots;
  }
  return candidate_resource_roots_from_parts(std::nullopt, KERNO_SOURCE_DIR);
}

std::optional<std::string> read_bundled_sidecar_build_stamp() {
  for (const auto& root : resource_roots()) {
    for (const char* dir : {kSidecarDir, kCudaSidecarDir}) {
      auto text = utils::whole_file::read_file(root / dir / kBuildStampFile);
      // A missing stamp moves on to the next folder, as does one holding only blank lines further
      // down.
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

fs::path resolve_bundled_ffprobe() { return find_tool("ffprobe").value_or(fs::path("ffprobe")); }
fs::path resolve_bundled_ffmpeg() { return find_tool("ffmpeg").value_or(fs::path("ffmpeg")); }

}  // namespace kerno::bundled_asr_assets
