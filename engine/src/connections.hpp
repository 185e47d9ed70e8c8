#pragma once
// How the engine's HTTP server runs connections: each on a thread of its own, so that a
// long upload or a waiting transcription never holds up /health, status or cancel; and
// whether the client of a request has hung up.

#include <httplib.h>

#include <cstddef>
#include <optional>

namespace kerno::engine {

// Most connections served at once; later ones wait for a free thread.
inline constexpr std::size_t kMaxConnectionThreads = 128;

// A task queue that starts a thread per connection, up to `max_threads`.
httplib::TaskQueue* new_connection_threads(std::size_t max_threads = kMaxConnectionThreads);

// Listening socket options: address reuse for sockets in TIME_WAIT only. A second
// listener on a taken port must fail to bind rather than share the port.
void listening_socket_options(int sock);

// The client side of one request's connection, found by its addresses.
class ClientLink {
 public:
  explicit ClientLink(const httplib::Request& req);
  // True once the client has closed or reset the connection.
  bool gone() const;

 private:
  std::optional<int> fd_;
};

}  // namespace kerno::engine
