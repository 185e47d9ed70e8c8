#pragma once
// `kerno --serve`: the embedded front end and the command bridge over HTTP on 127.0.0.1,
// for a real browser. Every request must carry the per-launch token (query `token`,
// header `x-kerno-token` or the cookie set when the page was opened); events travel as
// server-sent events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kerno::serve {

// Runs until the process is asked to exit; returns the exit status.
int run_serve(const std::vector<std::string>& args);

}  // namespace kerno::serve
