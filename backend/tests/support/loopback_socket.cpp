/*
 * A blocking TCP client for loopback, used to drive an HTTP server by hand. The constructor opens
 * the socket and tries to connect, leaving the outcome in a flag; the destructor closes the
 * descriptor.
 */
#include "support/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kerno::testing {

LoopbackSocket::LoopbackSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

LoopbackSocket::~LoopbackSocket() { ::close(fd_); }

// MSG_NOSIGNAL turns a write to a closed peer into an ignored error; without it SIGPIPE would end
// the test process.
void LoopbackSocket::send(std::string_view text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

// Drains pending bytes without blocking until recv reports end of stream (closed) or an empty
// queue (still open). Errors such as a reset count as closed.
bool LoopbackSocket::open() const {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  }
}

std::string LoopbackSocket::read_answer(std::size_t body_size) {
  std::string answer;
  char buffer[16 * 1024];
  for (;;) {
    auto end = answer.find("\r\n\r\n");
    // The 4 is the blank line's length: a separator found at 100 with a 5-byte body needs 109
    // bytes.
    if (end != std::string::npos && answer.size() >= end + 4 + body_size) return answer;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return answer;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

std::unique_ptr<LoopbackSocket> start_slow_request(int port) {
  auto socket = std::make_unique<LoopbackSocket>(port);
  socket->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n");
  return socket;
}

}  // namespace kerno::testing
