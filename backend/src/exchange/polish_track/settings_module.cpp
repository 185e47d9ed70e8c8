#include "exchange/polish_track/settings_module.hpp"

// Defined only where the module's code is linked into the binary itself (tests).
extern "C" const kerno::exchange::polish_track::settings_module::Api* kerno_docx_api() __attribute__((weak));

namespace kerno::exchange::polish_track::settings_module {

const utils::module_table::Table<Api>& table() { return utils::module_table::load_once<Api>(kerno_docx_api, kNames); }

}  // namespace kerno::exchange::polish_track::settings_module
