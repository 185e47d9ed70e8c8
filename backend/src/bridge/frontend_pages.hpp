#pragma once
// Serving the embedded front end: files by path, and the entry document with a fresh
// style nonce and the content-security policy for that load.
#include <optional>
#include <string>
#include <string_view>

#include "base/config.hpp"

namespace kerno::bridge::frontend_pages {

inline constexpr std::string_view kNoncePlaceholder = "__KERNO_STYLE_NONCE__";

struct Page {
  int status = 200;
  std::string mime;
  std::string body;
  std::optional<std::string> csp;  // set for the entry document
};

// "/" and "/index.html" give the entry document; unknown paths give 404.
Page serve(std::string_view path, const base::AppContext& context);

}  // namespace kerno::bridge::frontend_pages
