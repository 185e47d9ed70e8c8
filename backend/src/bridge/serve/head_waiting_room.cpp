/*
 * Holds sockets while their request heads arrive, on one thread that sleeps in `poll`. Other
 * threads put a connection into `arriving_` under the mutex and write to an eventfd; the thread
 * wakes, moves it to `waiting_`, reads what comes and passes a whole head to `on_head_`. `count_`
 * covers both lists and bounds them. A connection leaves by being handed on, refused for its size,
 * closed by its peer or timed out, and `stop` ends the rest.
 */
#include "bridge/serve/head_waiting_room.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kerno::bridge::serve {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n"
    "X-Frame-Options: DENY\r\n\r\n";
// The longest the thread sleeps without looking at the clock.
constexpr milliseconds kLongestPoll{1000};
constexpr std::size_t kReadSize = 16 * 1024;

}  // namespace

std::size_t head_end(const std::string& received) {
  // In `GET / HTTP/1.1\r\n\r\n` the blank line is found at 14, so the result is 18.
  auto at = received.find("\r\n\r\n");
  return at == std::string::npos ? at : at + 4;
}

void close_socket(int sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

void answer_and_close(int sock, std::string_view answer) {
  (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close_socket(sock);
}

HeadWaitingRoom::HeadWaitingRoom(WaitingLimits limits, OnHead on_head)
    : limits_(limits), on_head_(std::move(on_head)), wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Started in the body, once the members that `run` uses are set up.
  thread_ = std::thread([this] { run(); });
}

HeadWaitingRoom::~HeadWaitingRoom() {
  stop();
  ::close(wake_fd_);
}

void HeadWaitingRoom::admit_new(int sock) {
  auto conn = std::make_unique<WaitingConnection>();
  conn->sock = sock;
  conn->deadline = WaitClock::now() + limits_.head_deadline;
  // Set at once so that the first byte does not restart the deadline in `read_from`.
  conn->head_begun = true;
  admit(std::move(conn));
}

void HeadWaitingRoom::admit_answered(std::unique_ptr<WaitingConnection> conn) {
  conn->head_begun = !conn->received.empty();
  // Leftover bytes mean the next head has begun and gets 10 s by default; an empty buffer gets the
  // 5 s keep-alive.
  conn->deadline = WaitClock::now() + (conn->head_begun ? limits_.head_deadline : limits_.keep_alive);
  admit(std::move(conn));
}

void HeadWaitingRoom::admit(std::unique_ptr<WaitingConnection> conn) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_ && count_ < limits_.max_waiting) {
      ++count_;
      arriving_.push_back(std::move(conn));
      conn = nullptr;
    }
  }
  if (!conn) return wake();
  // A connection that owes no answer (its last request was answered) just ends.
  if (conn->served > 0 && conn->received.empty()) close_socket(conn->sock);
  else answer_and_close(conn->sock, kBusyAnswer);
}

void HeadWaitingRoom::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake();
  thread_.join();
  // `admit` adds nothing once `stopping_` is set, so after the join this list can be read without
  // the lock.
  for (auto& conn : arriving_) close_socket(conn->sock);
  arriving_.clear();
}

void HeadWaitingRoom::wake() {
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

bool HeadWaitingRoom::hand_on_if_whole(std::unique_ptr<WaitingConnection>& conn) {
  if (head_end(conn->received) == std::string::npos) {
    if (conn->received.size() <= limits_.max_head_bytes) return false;
    answer_and_close(conn->sock, kHeadTooLarge);
  } else {
    // Called without the mutex, so the callback may admit a connection; while it runs, this thread
    // polls no other socket.
    on_head_(std::move(conn));
  }
  std::lock_guard lock(mutex_);
  --count_;
  return true;
}

bool HeadWaitingRoom::read_from(WaitingConnection& conn) {
  char buffer[kReadSize];
  for (;;) {
    ssize_t n = ::recv(conn.sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      if (!conn.head_begun) {
        conn.head_begun = true;
        conn.deadline = WaitClock::now() + limits_.head_deadline;
      }
      conn.received.append(buffer, static_cast<std::size_t>(n));
      // A short read means the socket is drained for now. Starting empty with the default limits,
      // full reads stop after the fifth, at 81920 bytes.
      if (static_cast<std::size_t>(n) < sizeof buffer || conn.received.size() > limits_.max_head_bytes) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void HeadWaitingRoom::run() {
  std::vector<pollfd> polled;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      for (auto& conn : arriving_) waiting_.push_back(std::move(conn));
      arriving_.clear();
    }
    // A connection may come back with the next head already read.
    std::erase_if(waiting_, [this](auto& conn) { return hand_on_if_whole(conn); });

    auto now = WaitClock::now();
    auto wait = kLongestPoll;
    polled.assign(1, pollfd{wake_fd_, POLLIN, 0});
    for (const auto& conn : waiting_) {
      polled.push_back(pollfd{conn->sock, POLLIN, 0});
      // Rounded up: 0.4 ms left becomes 1 ms and not 0, which would make the loop spin until the
      // deadline.
      wait = std::min(wait, std::chrono::ceil<milliseconds>(conn->deadline - now));
    }
    // An overdue deadline gives a negative wait, which `poll` would take as no time limit, so it
    // is raised to 0.
    int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0)));
    if (ready < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) {
      std::uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
    }

    now = WaitClock::now();
    // Slot 0 is the eventfd, so `polled[i + 1]` belongs to `waiting_[i]`; the list must not change
    // between filling `polled` and this pass.
    std::size_t index = 1;
    std::erase_if(waiting_, [&](auto& conn) {
      const bool readable = polled[index++].revents != 0;
      // A client may send its last request and close its side at once: that request is answered.
      const bool open = !readable || read_from(*conn);
      if (readable && hand_on_if_whole(conn)) return true;
      if (open && now < conn->deadline) return false;
      close_socket(conn->sock);
      std::lock_guard lock(mutex_);
      --count_;
      return true;
    });
  }
  for (auto& conn : waiting_) close_socket(conn->sock);
  waiting_.clear();
}

}  // namespace kerno::bridge::serve
