#pragma once
// A loopback HTTP listener on a free port (or a given one): answers every request with one status and
// body, counts the requests and keeps the last one, also per path (on 8741 a `kerno --serve` of a
// test outside the port lock may ask for /health at any time).
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/kerno_serve.hpp"

namespace kerno::testing {

class FakeListener {
 public:
  explicit FakeListener(std::string body, int status = 200, int port = 0) : body_(std::move(body)), status_(status) {
    auto answer = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        last_ = req;
        last_by_path_[req.path] = req;
        ++hits_by_path_[req.path];
      }
      ++hits_;
      res.status = status_;
      if (!location_.empty()) res.set_header("Location", location_);
      res.set_content(body_, "application/json");
    };
    server_.Get(".*", answer);
    server_.Post(".*", answer);
    server_.set_keep_alive_max_count(1);
    listen_like_the_engine(server_);
    if (port == 8741) expect_port_8741_lock();
    port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() before the accept loop runs would leave the loop running.
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeListener() {
    server_.stop();
    thread_.join();
  }
  FakeListener(const FakeListener&) = delete;
  FakeListener& operator=(const FakeListener&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Sent as "Location" with every answer (a redirect, with a 3xx status); set before any request.
  void set_location(std::string location) { location_ = std::move(location); }
  int hits() const { return hits_; }
  httplib::Request last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_by_path_[path];
  }
  httplib::Request last(const std::string& path) {
    std::lock_guard lock(mutex_);
    return last_by_path_[path];
  }

 private:
  std::string body_;
  int status_;
  std::string location_;
  httplib::Server server_;
  std::atomic<int> hits_{0};
  std::mutex mutex_;
  httplib::Request last_;
  std::map<std::string, httplib::Request> last_by_path_;
  std::map<std::string, int> hits_by_path_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace kerno::testing
