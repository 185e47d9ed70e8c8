/*
 * Decides whether the pages should draw with WebKit's CPU raster and, if so, sets the switch in
 * this process's environment.
 */
#include "platform/page_raster.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace kerno::platform::page_raster {

namespace fs = std::filesystem;

namespace {

// Whether `dri_folder` holds a render node ("renderD*") the program may read and write.
bool has_usable_render_node(const fs::path& dri_folder) {
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop at once and counts as no render
  // node.
  for (fs::directory_iterator it(dri_folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    if (::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace

bool wants_cpu_raster(const Environment& environment, const fs::path& dri_folder) {
  // Being set is enough: even an empty value or "0" is the user's own choice.
  if (environment(kCpuRasterVariable)) return false;
  const char* software = environment("LIBGL_ALWAYS_SOFTWARE");
  if (software && *software && std::string_view(software) != "0") return true;
  return !has_usable_render_node(dri_folder);
}

bool choose_for_pages() {
  if (!wants_cpu_raster([](const char* name) { return std::getenv(name); }, "/dev/dri")) return false;
  // The 0 tells setenv to keep a value that is already there.
  return ::setenv(kCpuRasterVariable, "1", 0) == 0;
}

}  // namespace kerno::platform::page_raster
