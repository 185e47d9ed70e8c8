#include "guarded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace kerno::bridge::serve {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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
// being read, at the head's deadline; a write gives up once the peer has taken nothing for
// the write time-out. It starts with the bytes the waiting room read ahead. `on_answer_sent`
// runs before the first byte of an answer goes out.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, const ConnectionLimits& limits, std::string read_ahead,
                 std::function<void()> on_answer_sent)
      : sock_(sock), limits_(limits), buffer_(std::move(read_ahead)), on_answer_sent_(std::move(on_answer_sent)) {}

  void expect_head() { head_deadline_ = Clock::now() + limits_.head_deadline; }
  void head_received() { head_deadline_.reset(); }
  bool has_buffered() const { return pos_ < buffer_.size(); }
  // What was read but not taken: the start of the next request.
  std::string take_unread() { return buffer_.substr(pos_); }

  bool is_readable() const override { return has_buffered() || poll_for(sock_, POLLIN, limits_.read_timeout); }
  bool is_writable() const override { return poll_for(sock_, POLLOUT, limits_.write_timeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      auto wait = limits_.read_timeout;
      if (head_deadline_)
        wait = std::min(wait, std::chrono::duration_cast<milliseconds>(*head_deadline_ - Clock::now()));
      if (wait.count() <= 0 || !poll_for(sock_, POLLIN, wait)) return -1;
      buffer_.resize(kReadSize);
      ssize_t n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      pos_ = 0;
      if (n <= 0) return n;
    }
    std::size_t n = std::min(size, buffer_.size() - pos_);
    std::memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  // Sends what the socket takes now; a blocking send would wait for a peer that never reads.
  ssize_t write(const char* ptr, size_t size) override {
    if (on_answer_sent_) std::exchange(on_answer_sent_, nullptr)();
    if (!is_writable()) return -1;
    ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : n;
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
  static constexpr std::size_t kReadSize = 16 * 1024;

  socket_t sock_;
  const ConnectionLimits& limits_;
  std::optional<Clock::time_point> head_deadline_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::function<void()> on_answer_sent_;
};

// Set by a handler of the request being served on this thread.
thread_local bool t_close_after_answer = false;

WaitingLimits waiting_limits(const ConnectionLimits& limits) {
  return WaitingLimits{.max_waiting = limits.max_waiting,
                       .head_deadline = limits.head_deadline,
                       .keep_alive = limits.keep_alive};
}

}  // namespace

// The accept loop hands each connection to the waiting room at once; shutting down ends
// the waiting connections and waits for the answers in progress.
class GuardedServer::HandOff final : public httplib::TaskQueue {
 public:
  explicit HandOff(GuardedServer& server) : server_(server) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { server_.end_connections(); }

 private:
  GuardedServer& server_;
};

GuardedServer::GuardedServer(ConnectionLimits limits)
    : limits_(limits),
      room_(std::make_unique<HeadWaitingRoom>(waiting_limits(limits),
                                              [this](auto conn) { answer_on_own_thread(std::move(conn)); })) {
  new_task_queue = [this] { return new HandOff(*this); };
  // Address reuse only: the library's default port sharing would let two servers split one port.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

GuardedServer::~GuardedServer() { end_connections(); }

void GuardedServer::close_after_answer() { t_close_after_answer = true; }

int GuardedServer::bind_loopback(int port) {
  int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
  // cpp-httplib listens with a queue of 5: a burst of connections would wait for SYN retries.
  if (bound >= 0 && ::listen(svr_sock_, static_cast<int>(limits_.max_waiting)) != 0) return -1;
  return bound;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  // A head and its body leave in two writes: without this the body would wait for the
  // client's delayed acknowledgement of the head.
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  room_->admit_new(sock);
  return true;
}

void GuardedServer::answer_on_own_thread(std::unique_ptr<WaitingConnection> conn) {
  const std::string_view head = std::string_view(conn->received).substr(0, head_end(conn->received));
  const bool marked = !mark_.empty() && head.find(mark_) != std::string_view::npos;
  const std::size_t capacity = limits_.max_answering + (marked ? limits_.reserved_for_marked : 0);
  {
    std::lock_guard lock(answering_->mutex);
    if (answering_->count >= capacity) {
      answer_and_close(conn->sock, kBusyAnswer);
      return;
    }
    ++answering_->count;
    ++answering_->threads;
  }
  // The capacity is given back once the answer starts going out: its sending is bounded by
  // the write time-out and must not keep other requests from being answered.
  auto capacity_released = std::make_shared<std::once_flag>();
  auto release_capacity = [answering = answering_, capacity_released] {
    std::call_once(*capacity_released, [&] {
      std::lock_guard lock(answering->mutex);
      --answering->count;
    });
  };
  auto finished = [answering = answering_, release_capacity] {
    release_capacity();
    std::lock_guard lock(answering->mutex);
    if (--answering->threads == 0) answering->done.notify_all();
  };
  const int sock = conn->sock;
  try {
    std::thread([this, conn = std::move(conn), release_capacity, finished]() mutable {
      answer(std::move(conn), release_capacity);
      finished();
    }).detach();
  } catch (const std::system_error&) {
    answer_and_close(sock, kBusyAnswer);
    finished();
  }
}

void GuardedServer::answer(std::unique_ptr<WaitingConnection> conn, std::function<void()> on_answer_sent) {
  DeadlineStream stream(conn->sock, limits_, std::move(conn->received), std::move(on_answer_sent));
  stream.expect_head();
  t_close_after_answer = false;
  bool closed = false;
  bool whole_head = false;
  const bool last = ++conn->served >= limits_.requests_per_connection;
  const bool ok = process_request(stream, last, closed, [&](httplib::Request& req) {
    whole_head = true;
    stream.head_received();
    if (setup_) setup_(req);
  });
  // A client that could not send a whole head in time gets no second chance.
  if (!ok || closed || last || !whole_head || t_close_after_answer || svr_sock_ == INVALID_SOCKET) {
    close_socket(conn->sock);
    return;
  }
  conn->received = stream.take_unread();
  room_->admit_answered(std::move(conn));
}

void GuardedServer::end_connections() {
  room_->stop();
  std::unique_lock lock(answering_->mutex);
  answering_->done.wait(lock, [&] { return answering_->threads == 0; });
}

}  // namespace kerno::bridge::serve
