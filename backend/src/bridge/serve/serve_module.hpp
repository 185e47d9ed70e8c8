#pragma once
// `kerno --serve`'s HTTP server (cpp-httplib, which brings libssl and Brotli) is the module
// kerno-serve.so beside the program, which only `--serve` loads, so that every other start
// neither maps those libraries nor runs their start-up. Both sides include this header.
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "base/module_loader.hpp"
#include "bridge/command_bridge.hpp"
#include "utils/module_table.hpp"

namespace kerno::bridge::serve {

namespace serve_module {

struct Api {
  // Serves the front end and the bridge on 127.0.0.1 until the process is asked to exit;
  // returns the exit status.
  int (*run)(const std::vector<std::string>& args, base::AppConfig config, bridge::Lifecycle lifecycle);
};

inline constexpr utils::module_table::Names kNames{base::module_loader::kServeModuleFile, "kerno_serve_api",
                                                  "kerno_serve_build", KERNO_VERSION "+serve-1"};

// The module's table, loaded on first use (`api` null and `unavailable_text` saying why when it
// cannot be used).
const utils::module_table::Table<Api>& table();

}  // namespace serve_module

// Runs `--serve` through the module. Without a usable module: the Chinese text on standard
// error (after the loader's English line) and exit status 1.
int run_serve(const std::vector<std::string>& args, base::AppConfig config, bridge::Lifecycle lifecycle);

}  // namespace kerno::bridge::serve
