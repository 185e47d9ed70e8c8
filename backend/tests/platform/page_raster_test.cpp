// The window's choice of WebKit's CPU raster: taken where the page would draw through software GL
// (no render node to open, or GL forced to software), never over the user's own setting.
#include "platform/page_raster.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;
namespace page_raster = platform::page_raster;

struct Case {
  const char* name;
  std::vector<std::string> nodes;  // files in the DRI folder; empty with no folder at all when `folder` is false
  bool folder;
  std::map<std::string, std::string> environment;
  bool cpu;
};

TEST(PageRaster, ChoosesCpuRasterOnlyWhereGlWouldBeSoftware) {
  const std::vector<Case> cases = {
      {"no DRI folder", {}, false, {}, true},
      {"an empty DRI folder", {}, true, {}, true},
      {"a display card but no render node", {"card0"}, true, {}, true},
      {"a render node", {"card0", "renderD128"}, true, {}, false},
      {"a render node, GL forced to software", {"renderD128"}, true, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true},
      {"a render node, software GL switched off", {"renderD128"}, true, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, false},
      {"a render node, software GL set empty", {"renderD128"}, true, {{"LIBGL_ALWAYS_SOFTWARE", ""}}, false},
      {"no render node, the user asked for GPU raster", {}, true, {{page_raster::kCpuRasterVariable, "0"}}, false},
      {"no render node, the user set CPU raster", {}, true, {{page_raster::kCpuRasterVariable, "1"}}, false},
      {"GL forced to software, the user asked for GPU raster",
       {"renderD128"},
       true,
       {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {page_raster::kCpuRasterVariable, "0"}},
       false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path dri = dir.path() / "dri";
    if (c.folder) fs::create_directories(dri);
    for (const auto& node : c.nodes) std::ofstream(dri / node) << "";
    const page_raster::Environment environment = [&](const char* name) -> const char* {
      const auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(page_raster::wants_cpu_raster(environment, dri), c.cpu) << c.name;
  }
}

}  // namespace
}  // namespace kerno::testing
