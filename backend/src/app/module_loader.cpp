/*
 * Loads a shared library lying next to the running executable and returns the address of one entry
 * function in it, after checking that both come from the same build. Each way this can fail
 * becomes a LoadFailure with a kind, the path and a detail. The two text functions turn that value
 * into a message for the user or a line for the log.
 */
#include "app/module_loader.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

namespace kerno::app::module_loader {

namespace fs = std::filesystem;

namespace {

fs::path program_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::string loader_error() {
  const char* text = dlerror();
  return text ? text : "";
}

}  // namespace

std::expected<void*, LoadFailure> load_entry(std::string_view file_name, const char* entry_symbol,
                                             const char* build_symbol, std::string_view expected_build) {
  const fs::path path = program_folder() / file_name;
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::unexpected(LoadFailure{LoadFailure::Kind::Missing, path, ""});
  // RTLD_NOW resolves the module's undefined functions here, so a missing library or symbol fails
  // as Unloadable instead of during a later call. RTLD_LOCAL keeps its symbols out of the lookup
  // for libraries loaded afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected(LoadFailure{LoadFailure::Kind::Unloadable, path, loader_error()});
  auto* build = reinterpret_cast<const char* (*)()>(dlsym(handle, build_symbol));
  void* entry = dlsym(handle, entry_symbol);
  if (!build || !entry) {
    std::string detail = loader_error();
    dlclose(handle);
    return std::unexpected(LoadFailure{LoadFailure::Kind::NoEntry, path, detail});
  }
  // The build function lives inside the module, so the detail is formatted before dlclose unmaps
  // it.
  if (std::string_view(build()) != expected_build) {
    std::string detail = fmt::format("module build {}, program build {}", build(), expected_build);
    dlclose(handle);
    return std::unexpected(LoadFailure{LoadFailure::Kind::OtherBuild, path, detail});
  }
  // The handle stays open on success, because the returned address is valid only while the module
  // is loaded.
  return entry;
}

std::string failure_text(const LoadFailure& failure) {
  const std::string name = failure.path.filename().string();
  switch (failure.kind) {
    case LoadFailure::Kind::Missing:
      return fmt::format("缺少程序组件 {}（应在 {}），请重新安装 Kerno。", name, failure.path.parent_path().string());
    case LoadFailure::Kind::OtherBuild:
      return fmt::format("程序组件 {} 与本程序的版本不一致，请重新安装 Kerno。", name);
    // Both kinds fall through to the shared message after the switch; only the log line tells them
    // apart.
    case LoadFailure::Kind::Unloadable:
    case LoadFailure::Kind::NoEntry:
      break;
  }
  return fmt::format("程序组件 {} 已损坏，无法加载，请重新安装 Kerno。", name);
}

std::string failure_log_line(const LoadFailure& failure) {
  const char* reason = "missing";
  switch (failure.kind) {
    case LoadFailure::Kind::Missing: reason = "missing"; break;
    case LoadFailure::Kind::Unloadable: reason = "unloadable"; break;
    case LoadFailure::Kind::NoEntry: reason = "entry_missing"; break;
    case LoadFailure::Kind::OtherBuild: reason = "other_build"; break;
  }
  return fmt::format("ERROR program_module_unavailable reason={} path={}{}{}", reason, failure.path.string(),
                     failure.detail.empty() ? "" : " detail=", failure.detail);
}

}  // namespace kerno::app::module_loader
