#pragma once
// The engine's HTTP interface on the loopback address.

#include "engine.hpp"

#include <httplib.h>

namespace kerno::engine {

inline constexpr const char* kTokenHeader = "x-kerno-local-token";
inline constexpr std::size_t kMaxUploadBytes = 600u * 1024 * 1024;

void install_routes(httplib::Server& server, Engine& engine);

}  // namespace kerno::engine
