#pragma once
// How the window's page draws. WebKit rasterises with the GPU through GL by default; where no GPU
// render node is open to the program, that GL is Mesa's software one, which turns each new kind of
// drawing into machine code with LLVM before it draws it (about 150 ms of the welcome page's first
// frame). WebKit's CPU raster draws the same frames without that step.
#include <filesystem>
#include <functional>

namespace kerno::platform::page_raster {

// WebKit's switch to its CPU raster, read by the page's process when it starts.
inline constexpr const char* kCpuRasterVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

using Environment = std::function<const char*(const char*)>;

// CPU raster unless the user set WebKit's switch themselves: when GL is forced to software
// (LIBGL_ALWAYS_SOFTWARE set, not "0"), or no usable render node is in `dri_folder`.
bool wants_cpu_raster(const Environment& environment, const std::filesystem::path& dri_folder);

// Sets WebKit's switch for this process's pages when wanted (before the first web view); whether it did.
bool choose_for_pages();

}  // namespace kerno::platform::page_raster
