#pragma once

#include <string_view>

namespace kerno::engine {

// Compares a presented token with the configured one in time independent of where
// they differ (both are hashed first, so the length does not leak either).
bool token_matches(std::string_view presented, std::string_view expected);

}  // namespace kerno::engine
