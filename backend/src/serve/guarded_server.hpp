#pragma once
// The HTTP server of `kerno --serve`: cpp-httplib with its connection handling replaced, so
// that slow or idle clients cannot starve the page. Each connection has a thread of its own,
// at most `max_connections` are served at once (the others get 503 at once), a request head
// must arrive whole within `head_deadline`, and reads, writes and keep-alive waits time out.
// Routing, handlers and responses stay cpp-httplib's.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

namespace kerno::serve {

struct ConnectionLimits {
  std::size_t max_connections = 64;
  std::chrono::milliseconds head_deadline{10000};
  std::chrono::milliseconds keep_alive{5000};
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
  std::size_t requests_per_connection = 100;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits = {});

  // Binds 127.0.0.1:`port` (0: any free port) with an accept queue as long as the budget;
  // the port, or -1.
  int bind_loopback(int port);

  // Runs on every request once its head is read, before any routing.
  void set_request_setup(std::function<void(httplib::Request&)> setup) { setup_ = std::move(setup); }

  // Called from a handler: the connection ends once this request is answered. For refusals,
  // whose bodies are never read and must not be taken for the next request.
  static void close_after_answer();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool serve_connection(socket_t sock);

  ConnectionLimits limits_;
  std::function<void(httplib::Request&)> setup_;
  std::atomic<std::size_t> open_{0};
};

}  // namespace kerno::serve
