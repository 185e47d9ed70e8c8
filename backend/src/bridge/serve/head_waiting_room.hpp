#pragma once
// Connections of `kerno --serve` between requests. One thread polls all of them until the
// next request head has arrived whole, so a slow or idle client holds a socket and a few
// bytes, never a thread. Answering the request is not done here; that is `GuardedServer`.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kerno::bridge::serve {

using WaitClock = std::chrono::steady_clock;

struct WaitingConnection {
  int sock = -1;
  // Bytes read ahead: a part of the next head, or a whole head and whatever followed it.
  std::string received;
  // Requests already answered on this connection.
  std::size_t served = 0;
  // Idle (before the first byte of a head) until this, or the head's deadline once it began.
  WaitClock::time_point deadline;
  bool head_begun = false;
};

struct WaitingLimits {
  std::size_t max_waiting = 1000;
  std::size_t max_head_bytes = 64 * 1024;
  std::chrono::milliseconds head_deadline{10000};
  std::chrono::milliseconds keep_alive{5000};
};

// The answer when the server has no room for one more connection or request.
inline constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nX-Frame-Options: DENY\r\n\r\n";

// The index one past the blank line that ends the head in `received`, or npos.
std::size_t head_end(const std::string& received);

// Shuts a socket down both ways and closes it.
void close_socket(int sock);

// Sends `answer` (a whole small HTTP answer) and closes the socket.
void answer_and_close(int sock, std::string_view answer);

class HeadWaitingRoom {
 public:
  // `on_head` receives each connection whose head is whole, on the room's thread.
  using OnHead = std::function<void(std::unique_ptr<WaitingConnection>)>;

  HeadWaitingRoom(WaitingLimits limits, OnHead on_head);
  ~HeadWaitingRoom();
  HeadWaitingRoom(const HeadWaitingRoom&) = delete;
  HeadWaitingRoom& operator=(const HeadWaitingRoom&) = delete;

  // A new connection (its head's deadline starts now).
  void admit_new(int sock);
  // A connection whose request was answered: it may send the next one within the keep-alive.
  void admit_answered(std::unique_ptr<WaitingConnection> conn);
  // Closes every waiting connection and ends the thread; later admissions are closed at once.
  void stop();

 private:
  void admit(std::unique_ptr<WaitingConnection> conn);
  void run();
  // Reads what has arrived; false when the client has closed its side or the socket failed.
  bool read_from(WaitingConnection& conn);
  // True when the connection left the room: its head is whole, or too long to be one.
  bool hand_on_if_whole(std::unique_ptr<WaitingConnection>& conn);
  void wake();

  WaitingLimits limits_;
  OnHead on_head_;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::vector<std::unique_ptr<WaitingConnection>> arriving_;
  std::size_t count_ = 0;  // arriving and waiting, under mutex_
  bool stopping_ = false;
  std::vector<std::unique_ptr<WaitingConnection>> waiting_;  // the room's thread only
  std::thread thread_;
};

}  // namespace kerno::bridge::serve
