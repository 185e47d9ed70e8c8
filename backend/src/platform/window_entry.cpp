/*
 * Loads the window module and runs its entry, or reports on stderr and in the desktop log why it
 * could not.
 */
#include "program_module/window_entry.hpp"

#include <iostream>

#include "lib.hpp"
#include "program_module/module_loader.hpp"
#include "project/app_data_paths.hpp"
#include "project/desktop_log.hpp"

namespace kerno::program_module::window_entry {

int run_window(const std::vector<std::string>& args) {
  auto entry = load_entry(kModuleFile, kEntrySymbol, kBuildSymbol, kBuild);
  // The cast is unchecked, so Entry must match the module's function exactly; args is passed by
  // address, not copied.
  if (entry) return reinterpret_cast<Entry>(*entry)(&args);
  std::cerr << "无法打开 Kerno 窗口：" << failure_text(entry.error()) << std::endl;
  if (auto base = lib::default_app_config().app_data_base_dir)
    project::utils::append_desktop_log_line(project::app_data_paths::resolve_app_data_root(*base),
                                            failure_log_line(entry.error()));
  return 1;
}

}  // namespace kerno::program_module::window_entry
