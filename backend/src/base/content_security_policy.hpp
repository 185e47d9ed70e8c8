#pragma once
// The content-security policy of the page: the built-in directives (production and
// development server) and their text, with the shell's per-load style nonce.
#include <string>
#include <string_view>
#include <vector>

#include "base/url_origin.hpp"

namespace kerno::base {

// A content-security policy: directives with their sources in order.
struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};
using Csp = std::vector<CspDirective>;

// The built-in policy; `update_origin` is the self-update endpoint's origin. With a
// development server the policy also admits it (and its WebSocket form), inline scripts
// and style attributes.
Csp content_security_policy(std::string_view update_origin, const Url* dev_server);

// "name src src; name src" in the stored directive order.
std::string csp_text(const Csp& csp);
// The same with "'nonce-<nonce>'" appended to "style-src". The nonce is the shell's
// per-load Base64 value and is inserted verbatim.
std::string csp_text_with_style_nonce(const Csp& csp, std::string_view nonce);

}  // namespace kerno::base
