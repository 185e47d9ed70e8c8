#pragma once
// The per-launch token of the engine, and whether a URL names the engine at all.
#include <optional>
#include <string>
#include <string_view>

#include "utils/http.hpp"

namespace kerno::engine::local_token {

inline constexpr const char* kHeader = "x-kerno-local-token";

// "kerno-" followed by a fresh random UUID v4 (42 characters).
std::string new_launch_token();

// Replaces the managed token; a value that is blank after trimming is stored as none.
void set_managed_local_token(std::optional<std::string> token);

// The managed token when it is not blank, else KERNO_LOCAL_TOKEN trimmed when not
// empty, else none.
std::optional<std::string> resolve_local_token_for_request();

// True for an absolute URL with the explicit port 8741 whose host is 127.0.0.1,
// localhost or [::1] (any letter case); scheme, path and query are not looked at.
bool is_asr_loopback_url(std::string_view url);

// Adds the token header when `url` names the engine and a token is known.
utils::http::HttpRequest& apply_local_token_if_asr_loopback(utils::http::HttpRequest& request,
                                                            std::string_view url);

}  // namespace kerno::engine::local_token
