#pragma once
// The blocking HTTP clients of the LLM connection probe: 6 s to connect, 12 s per request
// (a request may set less), one honouring the system proxy and one going direct.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "utils/http.hpp"

namespace kerno::llm::probe_http {

// `route` is for tests only.
std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_llm_probe_blocking_client(
    bool use_proxy, std::optional<utils::http::HttpTestRoute> route = std::nullopt);

// The process-wide client of that kind, built once on first use.
std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> llm_probe_blocking_client(bool use_proxy);

}  // namespace kerno::llm::probe_http
