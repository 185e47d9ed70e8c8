#include "platform/desktop_module.hpp"

// Defined only where the module's code is linked into the binary itself (tests).
extern "C" const kerno::platform::desktop_module::Api* kerno_desktop_api() __attribute__((weak));

namespace kerno::platform::desktop_module {

const utils::module_table::Table<Api>& table() { return utils::module_table::load_once<Api>(kerno_desktop_api, kNames); }

}  // namespace kerno::platform::desktop_module
