#pragma once
// The blocking HTTP clients of the LLM connection probe: the speech-to-text probe clients'
// settings with 12 s for a whole request.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "utils/http.hpp"

namespace kerno::blocking_http::llm_probe {

std::expected<std::shared_ptr<utils::http::HttpClient>, std::string> build_llm_probe_blocking_client(
    bool use_proxy, std::optional<utils::http::HttpTestRoute> route = std::nullopt);

// The shared pair (proxy-honouring, direct), built on first use; throws when a client
// cannot be built.
std::shared_ptr<utils::http::HttpClient> llm_probe_blocking_client(bool use_proxy);

}  // namespace kerno::blocking_http::llm_probe
