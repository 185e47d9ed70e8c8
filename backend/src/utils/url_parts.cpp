/*
 * Hands a URL to libcurl's parser and copies the scheme, host, port and path out of it;
 * url_for_log joins those four again, so a login, query or fragment never reaches its result.
 */
#include "utils/url_parts.hpp"

#include <curl/curl.h>

#include <memory>

#include "utils/text.hpp"

namespace kerno::utils::url_parts {

namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  // No flag is set, so a URL without a port gives none instead of its scheme's default.
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  // libcurl allocated the text, so it is copied and given back through curl_free.
  curl_free(value);
  return out;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  const std::string input(text);
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return UrlParts{.scheme = text::ascii_lower(*scheme),
                  .host = std::move(*host),
                  .port = part(url.get(), CURLUPART_PORT),
                  .path = part(url.get(), CURLUPART_PATH).value_or("/")};
}

std::string url_for_log(std::string_view text) {
  auto parts = parse_url(text::trim(text));
  if (!parts) return "-";
  return parts->scheme + "://" + parts->host + (parts->port ? ":" + *parts->port : "") + parts->path;
}

}  // namespace kerno::utils::url_parts
