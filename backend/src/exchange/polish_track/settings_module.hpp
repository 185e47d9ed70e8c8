#pragma once
// The patch of a DOCX package's word/settings.xml (libxml2's streaming reader and writer, which
// bring ICU) is the module kerno-docx.so beside the program, loaded the first time a package is
// patched, so that a start that exports nothing never maps those libraries. Both sides include
// this header.
#include <expected>
#include <string>
#include <string_view>

#include "base/module_loader.hpp"
#include "utils/module_table.hpp"

namespace kerno::exchange::polish_track::settings_module {

struct Api {
  // See settings_patch::patch_settings_xml.
  std::expected<std::string, std::string> (*patch_settings_xml)(std::string_view settings);
};

inline constexpr utils::module_table::Names kNames{base::module_loader::kDocxModuleFile, "kerno_docx_api",
                                                  "kerno_docx_build", KERNO_VERSION "+docx-1"};

// The module's table, loaded on first use (`api` null and `unavailable_text` saying why when it
// cannot be used).
const utils::module_table::Table<Api>& table();

}  // namespace kerno::exchange::polish_track::settings_module
