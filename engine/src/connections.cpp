/*
 * Runs server connections on detached threads and tells whether a request's client has hung up. A
 * new connection starts a thread until the limit is reached; after that it waits in a queue that
 * running threads drain before they end. ClientLink looks up the request's socket among the
 * process's open descriptors once, at construction, and then polls that descriptor on demand.
 */
#include "connections.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kerno::engine {

namespace {

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  // A limit of 0 becomes 1, since otherwise tasks would be queued with no thread to run them.
  explicit ConnectionThreads(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    // Tasks wait only while threads are running, and a thread checks the queue under this same
    // mutex before it ends, so no task is left behind. With a limit of 2, the third task waits and
    // the first thread to finish takes it, leaving running_ at 2.
    if (running_ >= max_threads_) {
      waiting_.push_back(std::move(fn));
      return;
    }
    ++running_;
    std::thread([this, first = std::move(fn)]() mutable { serve(std::move(first)); }).detach();
  }

  // The threads are detached and use this object, so it must not be destroyed before this wait
  // returns. Queued tasks are run first.
  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  // Runs `fn`, then whatever waits, until nothing is left.
  void serve(std::function<void()> fn) {
    for (;;) {
      fn();
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        // Notifying with the mutex held keeps shutdown() from returning while this thread is still
        // using idle_.
        if (--running_ == 0) idle_.notify_all();
        return;
      }
      fn = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
};

// "ip:port" of a socket address, for IPv4 and IPv6.
std::optional<std::pair<std::string, int>> address_of(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    if (!inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return std::nullopt;
    return std::pair<std::string, int>(text, ntohs(in.sin_port));
  }
  if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    if (!inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text)) return std::nullopt;
    return std::pair<std::string, int>(text, ntohs(in6.sin6_port));
  }
  return std::nullopt;
}

// The open socket whose peer and local ends are the request's.
std::optional<int> find_connection_fd(const httplib::Request& req) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return std::nullopt;
  std::optional<int> found;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor opendir itself uses.
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peer_len = sizeof peer;
    socklen_t local_len = sizeof local;
    // Fails for a listening socket, which has no peer, so that one is passed over.
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    const auto p = address_of(peer);
    const auto l = address_of(local);
    if (p && l && p->first == req.remote_addr && p->second == req.remote_port && l->second == req.local_port) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

httplib::TaskQueue* new_connection_threads(std::size_t max_threads) { return new ConnectionThreads(max_threads); }

void listening_socket_options(int sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The descriptor is borrowed and not closed here. Use the link only while the request is being
// handled, because the system reuses descriptor numbers after a close.
ClientLink::ClientLink(const httplib::Request& req) : fd_(find_connection_fd(req)) {}

// The zero timeout makes this return at once. A client whose socket wasn't found counts as
// present, so no work is dropped on a guess. POLLRDHUP also fires when the client shuts down just
// its sending side.
bool ClientLink::gone() const {
  if (!fd_) return false;
  pollfd polled{*fd_, POLLRDHUP, 0};
  if (::poll(&polled, 1, 0) <= 0) return false;
  return (polled.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace kerno::engine
