/*
 * Passes published messages to per-client queues. `connect` gives the caller a client, `wait`
 * drains that client's queue, and `disconnect` ends delivery to it. One mutex guards queues,
 * backlog and closed flags, and one condition variable serves the clients.
 */
#include "bridge/serve/event_stream.hpp"

namespace kerno::bridge::serve {

std::shared_ptr<EventStream::Client> EventStream::connect() {
  auto client = std::make_shared<Client>();
  std::lock_guard lock(mutex_);
  // A client that connects after `close_all` starts out closed, so its `wait` returns at once.
  client->closed = closed_;
  client->queue = std::move(backlog_);
  backlog_.clear();
  clients_.insert(client);
  return client;
}

void EventStream::disconnect(const std::shared_ptr<Client>& client) {
  std::lock_guard lock(mutex_);
  clients_.erase(client);
}

void EventStream::publish(std::string message) {
  {
    std::lock_guard lock(mutex_);
    if (clients_.empty()) {
      // At 1000 messages the oldest is dropped, so the first client gets the latest 1000.
      if (backlog_.size() >= kBacklogLimit) backlog_.pop_front();
      backlog_.push_back(std::move(message));
      return;
    }
    for (const auto& c : clients_) c->queue.push_back(message);
  }
  cv_.notify_all();
}

std::vector<std::string> EventStream::wait(const std::shared_ptr<Client>& client, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is needed because `notify_all` also wakes waiters whose own queue is still
  // empty.
  cv_.wait_for(lock, timeout, [&] { return client->closed || !client->queue.empty(); });
  std::vector<std::string> out(std::make_move_iterator(client->queue.begin()),
                               std::make_move_iterator(client->queue.end()));
  client->queue.clear();
  return out;
}

void EventStream::close_all() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& c : clients_) c->closed = true;
  }
  cv_.notify_all();
}

}  // namespace kerno::bridge::serve
