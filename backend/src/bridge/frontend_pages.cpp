/*
 * Turns a request path into a complete response from the embedded assets, with failures returned
 * as plain-text 404 or 500 pages. The entry document is patched on each load, so its body and
 * policy share one new nonce.
 */
#include "bridge/frontend_pages.hpp"

#include <stdexcept>

#include "base/content_security_policy.hpp"
#include "base/embedded_assets.hpp"
#include "utils/crypto.hpp"

namespace kerno::bridge::frontend_pages {

Page serve(std::string_view path, const base::AppContext& context) {
  bool entry = path.empty() || path == "/" || path == "/index.html";
  const auto* asset = base::embedded_assets::find(entry ? "/index.html" : path);
  if (!asset) return Page{404, "text/plain; charset=utf-8", "not found", std::nullopt};
  auto body = base::embedded_assets::decompress(*asset);
  if (!body) return Page{500, "text/plain; charset=utf-8", body.error(), std::nullopt};
  Page page{200, std::string(asset->mime), std::move(*body), std::nullopt};
  if (entry) {
    std::string nonce;
    try {
      // Sixteen random bytes become 24 base64 characters.
      nonce = utils::crypto::base64_encode(utils::crypto::random_bytes(16));
    } catch (const std::runtime_error& e) {
      // No random source (its module missing or broken): the page says why instead of loading.
      return Page{500, "text/plain; charset=utf-8", e.what(), std::nullopt};
    }
    // The search resumes after the inserted nonce, so replaced text is not scanned again.
    for (auto pos = page.body.find(kNoncePlaceholder); pos != std::string::npos;
         pos = page.body.find(kNoncePlaceholder, pos + nonce.size()))
      page.body.replace(pos, kNoncePlaceholder.size(), nonce);
    // Must use the nonce written into the body, or the styles carrying it would not match the
    // policy.
    page.csp = base::csp_text_with_style_nonce(context.config.security.csp, nonce);
  }
  return page;
}

}  // namespace kerno::bridge::frontend_pages
