#pragma once
// A plain TCP connection to 127.0.0.1, for tests and benchmarks that speak HTTP byte by byte:
// slow clients that never finish a request head, kept-alive connections read by hand.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kerno::testing {

class LoopbackSocket {
 public:
  explicit LoopbackSocket(int port);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void send(std::string_view text);
  // False once the server has closed its side (whatever it answered first is read and dropped).
  bool open() const;
  // Reads one answer whose body is `body_size` bytes long: up to its end, or the connection's.
  std::string read_answer(std::size_t body_size);

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A connection that has sent the start of a request head to `port` and will never end it
// (the caller may trickle more header lines).
std::unique_ptr<LoopbackSocket> start_slow_request(int port);

}  // namespace kerno::testing
