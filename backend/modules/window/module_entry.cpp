// The symbols the program looks up after loading this module.
#include "app/window_entry.hpp"
#include "shell_entry.hpp"

extern "C" int kerno_window_run(const std::vector<std::string>* args) {
  return kerno::shell_entry::run_shell(*args);
}

extern "C" const char* kerno_window_build() {
  static const std::string build(kerno::app::window_entry::kBuild);
  return build.c_str();
}
