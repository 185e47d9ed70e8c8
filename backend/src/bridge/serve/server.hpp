#pragma once
// `kerno --serve`: the embedded front end and the command bridge over HTTP on 127.0.0.1,
// for a real browser. The bridge (/ipc, /events, /asset/) needs the per-launch token, as
// `bridge::serve::request_policy` says; events travel as server-sent events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "bridge/command_bridge.hpp"

namespace kerno::bridge::serve {

// Runs until the process is asked to exit; returns the exit status.
int run_serve(const std::vector<std::string>& args, base::AppConfig config, bridge::Lifecycle lifecycle);

}  // namespace kerno::bridge::serve
