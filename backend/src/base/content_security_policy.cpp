/*
 * Builds the page's content-security policy as an ordered directive list and renders it as header
 * text. A development server widens the list, and a style nonce is added only while rendering.
 */
#include "base/content_security_policy.hpp"

#include <initializer_list>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kerno::base {

namespace {

using Sources = std::vector<std::string>;

Sources concat(std::initializer_list<Sources> lists) {
  Sources out;
  for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

}  // namespace

Csp content_security_policy(std::string_view update_origin, const Url* dev_server) {
  const Sources self_and_assets = {"'self'", "asset:", "http://asset.localhost", "https://asset.localhost"};
  Sources dev_origins;
  // An http development server is paired with a ws origin, an https one with wss.
  if (dev_server)
    dev_origins = {dev_server->origin(), origin_with_scheme(*dev_server, dev_server->scheme == "https" ? "wss" : "ws")};
  Csp csp{
      {"connect-src", concat({self_and_assets, {"http://127.0.0.1:8741"}, dev_origins,
                              {"ipc:", "http://ipc.localhost", "https://github.com",
                               "https://objects.githubusercontent.com", std::string(update_origin)}})},
      {"default-src", {"'self'"}},
      {"font-src", {"'self'", "data:"}},
      {"img-src", concat({self_and_assets, {"blob:", "data:"}})},
      {"media-src", concat({self_and_assets, {"blob:"}})},
      {"script-src", dev_server ? Sources{"'self'", "'unsafe-inline'"} : Sources{"'self'"}},
      {"style-src", {"'self'"}},
  };
  // Browsers ignore 'unsafe-inline' in a source list that holds a nonce, so style attributes get a
  // directive apart from style-src.
  if (dev_server) csp.push_back({"style-src-attr", {"'unsafe-inline'"}});
  return csp;
}

// Two directives give, for example, "default-src 'self'; font-src 'self' data:".
std::string csp_text(const Csp& csp) {
  std::vector<std::string> directives;
  for (const auto& d : csp) directives.push_back(fmt::format("{} {}", d.name, fmt::join(d.sources, " ")));
  return fmt::format("{}", fmt::join(directives, "; "));
}

// Works on a copy, so nonces do not pile up in the stored policy; without a style-src directive
// the text is unchanged.
std::string csp_text_with_style_nonce(const Csp& csp, std::string_view nonce) {
  Csp with_nonce = csp;
  for (auto& d : with_nonce)
    if (d.name == "style-src") d.sources.push_back(fmt::format("'nonce-{}'", nonce));
  return csp_text(with_nonce);
}

}  // namespace kerno::base
