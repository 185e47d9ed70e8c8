#include "serve/guarded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kerno::serve {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Slices in which waits look whether the server is stopping.
constexpr milliseconds kStopCheck{100};

constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nX-Frame-Options: DENY\r\n\r\n";

// True when `events` arrive on `sock` within `wait`.
bool poll_for(socket_t sock, short events, milliseconds wait) {
  pollfd p{sock, events, 0};
  const auto until = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    int r = ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(left.count(), 0)));
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

void address_of(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

// A buffered socket whose reads give up at the read time-out and, while a request head is
// being read, at the head's deadline.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, const ConnectionLimits& limits) : sock_(sock), limits_(limits) {}

  void expect_head() { head_deadline_ = Clock::now() + limits_.head_deadline; }
  void head_received() { head_deadline_.reset(); }
  bool has_buffered() const { return pos_ < len_; }

  bool is_readable() const override { return has_buffered() || poll_for(sock_, POLLIN, limits_.read_timeout); }
  bool is_writable() const override { return poll_for(sock_, POLLOUT, limits_.write_timeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      auto wait = limits_.read_timeout;
      if (head_deadline_)
        wait = std::min(wait, std::chrono::duration_cast<milliseconds>(*head_deadline_ - Clock::now()));
      if (wait.count() <= 0 || !poll_for(sock_, POLLIN, wait)) return -1;
      ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_of(addr, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) address_of(addr, ip, port);
  }

  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  const ConnectionLimits& limits_;
  std::optional<Clock::time_point> head_deadline_;
  char buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// Set by a handler of the request being served on this thread.
thread_local bool t_close_after_answer = false;

// One thread per connection; shutting down waits until every connection has ended.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(state_->mutex);
      ++state_->running;
    }
    std::thread([state = state_, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(state->mutex);
      if (--state->running == 0) state->idle.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [] { return new ConnectionThreads(); };
  // Address reuse only: the library's default port sharing would let two servers split one port.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

void GuardedServer::close_after_answer() { t_close_after_answer = true; }

int GuardedServer::bind_loopback(int port) {
  int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
  // cpp-httplib listens with a queue of 5: a burst of connections would wait for SYN retries.
  if (bound >= 0 && ::listen(svr_sock_, static_cast<int>(limits_.max_connections)) != 0) return -1;
  return bound;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  bool ok = false;
  if (open_.fetch_add(1) < limits_.max_connections) ok = serve_connection(sock);
  else (void)::send(sock, kBusyAnswer.data(), kBusyAnswer.size(), MSG_NOSIGNAL);
  open_.fetch_sub(1);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

bool GuardedServer::serve_connection(socket_t sock) {
  DeadlineStream stream(sock, limits_);
  bool ok = true;
  for (std::size_t served = 0; served < limits_.requests_per_connection; ++served) {
    if (served > 0 && !stream.has_buffered()) {
      // Keep-alive: wait for the next request, not past the time-out or a stop of the server.
      bool readable = false;
      for (auto waited = milliseconds(0); waited < limits_.keep_alive && svr_sock_ != INVALID_SOCKET;
           waited += kStopCheck)
        if ((readable = poll_for(sock, POLLIN, kStopCheck))) break;
      if (!readable) break;
    }
    stream.expect_head();
    t_close_after_answer = false;
    bool closed = false;
    bool whole_head = false;
    const bool last = served + 1 == limits_.requests_per_connection;
    ok = process_request(stream, last, closed, [&](httplib::Request& req) {
      whole_head = true;
      stream.head_received();
      if (setup_) setup_(req);
    });
    // A client that could not send a whole head in time gets no second chance.
    if (!ok || closed || !whole_head || t_close_after_answer || svr_sock_ == INVALID_SOCKET) break;
  }
  return ok;
}

}  // namespace kerno::serve
