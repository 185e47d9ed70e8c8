/*
 * Answers every call with a usage text on stderr and status 2, ignoring its arguments.
 */
#include "shell_entry.hpp"

#include <iostream>

namespace kerno::shell_entry {

int run_shell(const std::vector<std::string>&) {
  std::cerr << "usage:\n"
               "  kerno --invoke CMD [JSON]      run one command and print its JSON answer\n";
  return 2;
}

}  // namespace kerno::shell_entry
