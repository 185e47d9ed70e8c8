#include "utils/url.hpp"

#include <array>

#include "utils/text.hpp"

namespace kerno::utils::url {

std::expected<Url, std::string> Url::parse(std::string_view text) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::unexpected(std::string("out of memory"));
  Url url(handle);
  if (CURLUcode rc = curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME))
    return std::unexpected(std::string(curl_url_strerror(rc)));
  auto host = url.part(CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(std::string(curl_url_strerror(CURLUE_NO_HOST)));
  curl_url_set(handle, CURLUPART_HOST, utils::text::ascii_lower(*host).c_str(), 0);
  return url;
}

Url::Url(const Url& other) : handle_(curl_url_dup(other.handle_.get())) {}

Url& Url::operator=(const Url& other) {
  if (this != &other) handle_.reset(curl_url_dup(other.handle_.get()));
  return *this;
}

std::optional<std::string> Url::part(CURLUPart which) const {
  char* value = nullptr;
  if (curl_url_get(handle_.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string Url::scheme() const { return utils::text::ascii_lower(part(CURLUPART_SCHEME).value_or("")); }
std::string Url::host() const { return part(CURLUPART_HOST).value_or(""); }
std::optional<std::string> Url::port() const { return part(CURLUPART_PORT); }
std::string Url::host_and_port() const {
  auto named = port();
  return named ? host() + ":" + *named : host();
}
std::string Url::path() const { return part(CURLUPART_PATH).value_or("/"); }
void Url::set_path(const std::string& path) { curl_url_set(handle_.get(), CURLUPART_PATH, path.c_str(), 0); }
std::string Url::href() const { return part(CURLUPART_URL).value_or(""); }

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

namespace {

bool credential_like(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kWords = {"key", "token", "secret", "pass", "sig", "auth",
                                                              "credential"};
  const std::string lower = utils::text::ascii_lower(name);
  for (auto word : kWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string url_for_log(std::string_view text) {
  auto url = Url::parse(utils::text::trim(text));
  if (!url) return std::string(text);
  curl_url_set(url->handle_.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url->handle_.get(), CURLUPART_PASSWORD, nullptr, 0);
  if (auto query = url->part(CURLUPART_QUERY)) {
    std::string kept;
    std::string_view rest = *query;
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
      const std::string_view name = pair.substr(0, pair.find('='));
      if (!kept.empty()) kept += '&';
      kept += credential_like(name) ? std::string(name) + "=[REDACTED]" : std::string(pair);
    }
    curl_url_set(url->handle_.get(), CURLUPART_QUERY, kept.c_str(), 0);
  }
  return url->href();
}

std::string endpoint_for_log(std::string_view text) {
  auto url = Url::parse(utils::text::trim(text));
  if (!url) return "-";
  const auto port = url->port();
  return url->scheme() + "://" + url->host() + (port ? ":" + *port : "") + url->path();
}

}  // namespace utils::url
