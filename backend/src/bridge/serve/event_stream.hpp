#pragma once
// Fan-out of bridge messages to the connected event-stream clients. Messages sent while
// no client is connected wait (bounded) for the first one.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kerno::bridge::serve {

class EventStream {
 public:
  struct Client {
    std::deque<std::string> queue;
    bool closed = false;
  };

  std::shared_ptr<Client> connect();
  void disconnect(const std::shared_ptr<Client>& client);
  void publish(std::string message);
  // Waits up to `timeout` for messages of `client`; empty on time-out or when closed.
  std::vector<std::string> wait(const std::shared_ptr<Client>& client, std::chrono::milliseconds timeout);
  void close_all();

 private:
  static constexpr std::size_t kBacklogLimit = 1000;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::shared_ptr<Client>> clients_;
  std::deque<std::string> backlog_;
  bool closed_ = false;
};

}  // namespace kerno::bridge::serve
