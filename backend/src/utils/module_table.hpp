#pragma once
// The function table of a program module beside the executable, for code below the base folder
// that forwards to one (the HTTP transport). The loading and its checks are the program's module
// loader's (base/module_loader.cpp defines `load_entry_table`); test and benchmark programs link
// the modules' code in and never load a module file.
#include <string>
#include <string_view>

namespace kerno::utils::module_table {

// What names a module: its file beside the program, the entry that returns its table, and the
// build it must name (raised whenever the table or the types it passes change).
struct Names {
  const char* file;
  const char* entry_symbol;
  const char* build_symbol;
  std::string_view build;
};

template <class Api>
struct Table {
  const Api* api = nullptr;       // null when the module cannot be used
  std::string unavailable_text;   // why not, in the user's words (Chinese)
};

// Loads `file_name` and calls its entry (a function returning the table); a failure is also said
// once on standard error as the desktop log's English line.
Table<void> load_entry_table(std::string_view file_name, const char* entry_symbol, const char* build_symbol,
                             std::string_view expected_build);

template <class Api>
Table<Api> load(std::string_view file_name, const char* entry_symbol, const char* build_symbol,
                std::string_view expected_build) {
  auto table = load_entry_table(file_name, entry_symbol, build_symbol, expected_build);
  return {static_cast<const Api*>(table.api), std::move(table.unavailable_text)};
}

// The table loaded once, on first use: from `linked_in` when the binary links the module's code
// in (the weak entry is then defined), else from the module file.
template <class Api>
const Table<Api>& load_once(const Api* (*linked_in)(), const Names& names) {
  static const Table<Api> table = linked_in ? Table<Api>{linked_in(), {}}
                                            : load<Api>(names.file, names.entry_symbol, names.build_symbol, names.build);
  return table;
}

}  // namespace kerno::utils::module_table
