#include "bridge/serve/serve_module.hpp"

#include <iostream>
#include <utility>

// Defined only where the module's code is linked into the binary itself (tests).
extern "C" const kerno::bridge::serve::serve_module::Api* kerno_serve_api() __attribute__((weak));

namespace kerno::bridge::serve {

namespace serve_module {

const utils::module_table::Table<Api>& table() { return utils::module_table::load_once<Api>(kerno_serve_api, kNames); }

}  // namespace serve_module

int run_serve(const std::vector<std::string>& args, base::AppConfig config, bridge::Lifecycle lifecycle) {
  const auto& module = serve_module::table();
  if (!module.api) {
    std::cerr << "无法启动 Kerno 网页服务：" << module.unavailable_text << std::endl;
    return 1;
  }
  return module.api->run(args, std::move(config), std::move(lifecycle));
}

}  // namespace kerno::bridge::serve
