/*
 * Answers HTTP requests from one background thread that takes connections one after another: it
 * reads the request head, sends one answer and closes. The requested path is not looked at, so
 * each path gets the same artifact. A test may change mode and pace while the thread runs, so
 * these and the recorded ranges are shared under one mutex. Destroying the server ends the accept
 * loop and then waits for an answer still being sent.
 */
#pragma once
// A download host for runtime archives on 127.0.0.1: serves one artifact at "/rt.zip" over a
// plain socket (so no library trims ranges on its own), honouring Range (206), ignoring it
// (200), refusing it (416) or answering 404 as the test chooses, and records the Range
// header of every request; it can trickle its answers to keep a download running.
// Header-only: only the installer tests use it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kerno::testing {

class FakeArtifactServer {
 public:
  enum class Mode { HonourRange, IgnoreRange, AlwaysRangeNotSatisfiable, NotFound };

  explicit FakeArtifactServer(std::string artifact, Mode mode = Mode::HonourRange);
  ~FakeArtifactServer();
  FakeArtifactServer(const FakeArtifactServer&) = delete;
  FakeArtifactServer& operator=(const FakeArtifactServer&) = delete;

  // "http://127.0.0.1:PORT/rt.zip".
  std::string url() const;
  void set_mode(Mode mode);
  // Sends answers in pieces of `bytes` with `pause` after each; 0 bytes sends at once.
  void set_pace(std::size_t bytes, std::chrono::milliseconds pause);
  // The Range header of each request in order; none where a request had no Range.
  std::vector<std::optional<std::string>> ranges();

 private:
  void serve(int client);
  std::string answer(const std::optional<std::string>& range);

  // Set once before the thread starts and only read afterwards, so it needs no lock.
  std::string artifact_;
  Mode mode_;
  std::size_t pace_bytes_ = 0;
  std::chrono::milliseconds pace_pause_{0};
  // Guards mode_, the two pace fields and ranges_, which the test's thread and the server's thread
  // both use.
  std::mutex mutex_;
  std::vector<std::optional<std::string>> ranges_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};



namespace fake_artifact_detail {

inline std::string status_line(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK";
    case 206: return "HTTP/1.1 206 Partial Content";
    case 404: return "HTTP/1.1 404 Not Found";
    default: return "HTTP/1.1 416 Range Not Satisfiable";
  }
}

// Each extra header must end with its own "\r\n", since the blank line that ends the head follows
// directly.
inline std::string response(int status, const std::string& body, const std::string& extra_headers = "") {
  return status_line(status) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

}  // namespace fake_artifact_detail

inline FakeArtifactServer::FakeArtifactServer(std::string artifact, Mode mode) : artifact_(std::move(artifact)), mode_(mode) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so the system picks a free one and tests can run side
  // by side. getsockname then writes the chosen port back into addr.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("fake artifact server cannot listen");
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket already listens. A client that connects before the first accept
  // waits in the queue.
  thread_ = std::thread([this] {
    for (;;) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;  // the listener was shut down
      serve(client);
      ::close(client);
    }
  });
}

// The shutdown wakes the thread blocked in accept4, which returns an error and ends the loop.
// Without it the join could wait forever.
inline FakeArtifactServer::~FakeArtifactServer() {
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  thread_.join();
}

inline std::string FakeArtifactServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rt.zip"; }

inline void FakeArtifactServer::set_mode(Mode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

inline void FakeArtifactServer::set_pace(std::size_t bytes, std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  pace_bytes_ = bytes;
  pace_pause_ = pause;
}

inline std::vector<std::optional<std::string>> FakeArtifactServer::ranges() {
  std::lock_guard lock(mutex_);
  return ranges_;
}

inline void FakeArtifactServer::serve(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    // A client that leaves before its head is complete gets no answer and is not recorded.
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  std::optional<std::string> range;
  if (auto at = head.find("\r\nRange: "); at != std::string::npos) {
    // The search text is nine characters long, so start points at the value, for example
    // "bytes=4-". The header name is matched in exactly this spelling.
    const auto start = at + 9;
    range = head.substr(start, head.find("\r\n", start) - start);
  }
  const std::string out = answer(range);
  std::size_t piece = 0;
  std::chrono::milliseconds pause{0};
  {
    // The pace is copied once per request, so the lock is not held during the pauses and a later
    // set_pace affects only later answers.
    std::lock_guard lock(mutex_);
    piece = pace_bytes_;
    pause = pace_pause_;
  }
  std::size_t sent = 0;
  while (sent < out.size()) {
    // With a piece of 4 and an answer of 10 bytes the sends are at most 4, 4 and 2. The head is
    // counted too, as it is part of the answer.
    const std::size_t want = piece ? std::min(piece, out.size() - sent) : out.size() - sent;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the whole test program when a download is cancelled.
    ssize_t n = ::send(client, out.data() + sent, want, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
    if (piece) std::this_thread::sleep_for(pause);
  }
}

inline std::string FakeArtifactServer::answer(const std::optional<std::string>& range) {
  Mode mode;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the mode is looked at, so refused and 404 requests are in the list as well.
    ranges_.push_back(range);
    mode = mode_;
  }
  if (mode == Mode::NotFound) return fake_artifact_detail::response(404, "missing");
  if (mode == Mode::AlwaysRangeNotSatisfiable) return fake_artifact_detail::response(416, "");
  if (mode == Mode::HonourRange && range && range->starts_with("bytes=")) {
    std::size_t from = 0;
    // Reading starts after the six characters of "bytes=" and stops at the dash; only the start
    // position is used.
    std::from_chars(range->data() + 6, range->data() + range->size(), from);
    // A client that already has the whole artifact asks from its end and gets 416. The check also
    // covers an empty artifact, where size() - 1 below would wrap around.
    if (from >= artifact_.size()) return fake_artifact_detail::response(416, "");
    // For 10 bytes and a start of 4, the body is the last 6 bytes and the header says "bytes
    // 4-9/10".
    return fake_artifact_detail::response(206, artifact_.substr(from),
                    "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(artifact_.size() - 1) + "/" +
                        std::to_string(artifact_.size()) + "\r\n");
  }
  return fake_artifact_detail::response(200, artifact_);
}

}  // namespace kerno::testing
