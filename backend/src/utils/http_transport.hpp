#pragma once
// The HTTP client's transport (libcurl and its TLS libraries) is the module kerno-http.so beside
// the program, loaded by the first client built, so that a start that sends no request never maps
// those libraries. Both sides include this header.
#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/http.hpp"
#include "utils/module_table.hpp"

namespace kerno::utils::http::transport {

// One client's connections and settings; safe to use from several threads at once.
class Transport {
 public:
  virtual ~Transport();
  virtual std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const = 0;
};

struct Api {
  // Fails (with a reason) when libcurl cannot be initialised. Once `ending` is set, every
  // transfer of the transport stops as Aborted; it outlives the transport.
  std::expected<std::unique_ptr<Transport>, std::string> (*open)(bool proxy, HttpTimeouts timeouts,
                                                                 std::optional<HttpTestRoute> route,
                                                                 const std::atomic<bool>& ending);
};

// The build number rises when the table, Transport or the request and response types change.
inline constexpr utils::module_table::Names kNames{"kerno-http.so", "kerno_http_api", "kerno_http_build",
                                                  KERNO_VERSION "+http-2"};

}  // namespace kerno::utils::http::transport
