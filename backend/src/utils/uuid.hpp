#pragma once
#include <string>
#include <string_view>

namespace kerno::utils::uuid {

// A random UUID v4 in canonical lower-case hyphenated form.
std::string new_v4();

// True for a canonical lower-case hyphenated UUID.
bool is_canonical(std::string_view s);

}  // namespace utils::uuid
