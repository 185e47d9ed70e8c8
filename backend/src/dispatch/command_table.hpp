#pragma once
#include <vector>

#include "dispatch/command.hpp"

namespace kerno::dispatch {

// Every command the dispatcher serves, one row each.
std::vector<CommandRow> command_table();

}  // namespace kerno::dispatch
