/*
 * Loads the window module and jumps to its entry, passing the arguments by pointer. On failure it
 * reports to standard error first, then to the log.
 */
#include "app/window_entry.hpp"

#include <iostream>

#include "app/lib.hpp"
#include "base/desktop_log.hpp"
#include "base/module_loader.hpp"
#include "storage/data_paths.hpp"

namespace kerno::app::window_entry {

int run_window(const std::vector<std::string>& args) {
  auto entry = base::module_loader::load_entry(kModuleFile, kEntrySymbol, kBuildSymbol, kBuild);
  if (entry) return reinterpret_cast<Entry>(*entry)(&args);
  std::cerr << "无法打开 Kerno 窗口：" << base::module_loader::failure_text(entry.error()) << std::endl;
  // Without a known data folder there is nowhere to log, so only the standard error text remains.
  if (auto data_base = lib::default_app_config().app_data_base_dir)
    base::desktop_log::append_desktop_log_line(storage::data_paths::resolve_app_data_root(*data_base),
                                            base::module_loader::failure_log_line(entry.error()));
  return 1;
}

}  // namespace kerno::app::window_entry
