#pragma once
// The HTTP server of `kerno --serve`: cpp-httplib with its connection handling replaced, so
// that slow or idle clients cannot starve the page. Between requests a connection waits in
// the head waiting room (one thread for all of them); once a request head is whole it is
// answered on a thread of its own. At most `max_answering` requests are answered at once,
// `reserved_for_marked` more for requests whose head carries the mark (the bridge's token);
// others get 503 at once; a request gives its capacity back once its answer starts going
// out. A request head must arrive whole within `head_deadline`, and reads, writes (a peer
// that takes nothing for `write_timeout` is dropped) and keep-alive waits time out. Routing,
// handlers and responses stay cpp-httplib's. Part of the module kerno-serve.so.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/serve/head_waiting_room.hpp"

namespace kerno::bridge::serve {

struct ConnectionLimits {
  std::size_t max_answering = 64;
  std::size_t reserved_for_marked = 16;
  std::size_t max_waiting = 1000;
  std::chrono::milliseconds head_deadline{10000};
  std::chrono::milliseconds keep_alive{5000};
  std::chrono::milliseconds read_timeout{5000};
  std::chrono::milliseconds write_timeout{5000};
  std::size_t requests_per_connection = 100;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits = {});
  ~GuardedServer() override;

  // Binds 127.0.0.1:`port` (0: any free port) with an accept queue as long as the waiting
  // room; the port, or -1.
  int bind_loopback(int port);

  // Runs on every request once its head is read, before any routing.
  void set_request_setup(std::function<void(httplib::Request&)> setup) { setup_ = std::move(setup); }

  // Request heads that contain `mark` may use the reserved answering capacity.
  void reserve_for_heads_with(std::string mark) { mark_ = std::move(mark); }

  // Called from a handler: the connection ends once this request is answered. For refusals,
  // whose bodies are never read and must not be taken for the next request.
  static void close_after_answer();

 private:
  class HandOff;

  bool process_and_close_socket(socket_t sock) override;
  // On the waiting room's thread: a whole head is answered on a thread of its own, or refused.
  void answer_on_own_thread(std::unique_ptr<WaitingConnection> conn);
  // `on_answer_sent` runs when the answer starts going out.
  void answer(std::unique_ptr<WaitingConnection> conn, std::function<void()> on_answer_sent);
  // After the accept loop: waiting connections close, answers in progress finish.
  void end_connections();

  ConnectionLimits limits_;
  std::function<void(httplib::Request&)> setup_;
  std::string mark_;
  std::unique_ptr<HeadWaitingRoom> room_;
  // Shared with the answering threads, which may still release the lock after the last wait.
  struct Answering {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t count = 0;    // requests holding answering capacity
    std::size_t threads = 0;  // answering threads still running
  };
  std::shared_ptr<Answering> answering_ = std::make_shared<Answering>();
};

}  // namespace kerno::bridge::serve
