#pragma once
// Fake LLM peers on 127.0.0.1: a chat-completions server (plain HTTP for loopback
// endpoints, or TLS with the test certificate authority for cloud host names reached
// through a connect-to route) and a local Ollama server's model list. Both record what
// they were sent and answer what the test sets.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "utils/http.hpp"

namespace kerno::testing {

// A port on 127.0.0.1 that nothing listens on (bound once, then closed).
int closed_loopback_port();

struct PeerRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
  std::string header(const std::string& name) const;
};

// One listener on 127.0.0.1 with its own thread and a record of every request.
class FakeHttpPeer {
 public:
  virtual ~FakeHttpPeer();
  FakeHttpPeer(const FakeHttpPeer&) = delete;
  FakeHttpPeer& operator=(const FakeHttpPeer&) = delete;

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:PORT" (https for TLS)
  std::vector<PeerRequest> requests();
  std::size_t request_count();
  // Routes every host and port here and trusts the test certificate authority.
  utils::http::HttpTestRoute route() const;

 protected:
  explicit FakeHttpPeer(bool tls);
  void start();
  // Stops listening and waits for the handlers; derived peers call it before their members go.
  void stop();
  void record(const httplib::Request& req);
  httplib::Server& server() { return *server_; }

 private:
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::mutex mutex_;
  std::vector<PeerRequest> requests_;
  int port_ = 0;
  std::thread thread_;
};

class FakeChatServer : public FakeHttpPeer {
 public:
  enum class Transport { Plain, Tls };
  explicit FakeChatServer(Transport transport = Transport::Plain);
  ~FakeChatServer() override;

  // A chat reply whose first choice says `content`.
  static std::string reply_with(const std::string& content);

  // A chat reply whose first choice says `content` and ends for `finish_reason`.
  static std::string reply_with(const std::string& content, const std::string& finish_reason);

  // POST .../chat/completions
  int chat_status = 200;
  std::string chat_body = reply_with("好的。");
  // Set: answers each chat request from its body (status, reply body) instead.
  std::function<std::pair<int, std::string>(const std::string& request_body)> chat_answer;
  // Set: chat requests wait until release() (or 20 s) before answering.
  bool hold_chat = false;
  // Set: chat requests answer 307 to this URL.
  std::string redirect_to;
  // GET .../models
  int models_status = 200;
  std::string models_body = R"({"data":[{"id":"m"}]})";

  // Ends every held request.
  void release();
  // Waits until `n` requests have arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  bool released_ = false;
};

class FakeOllama : public FakeHttpPeer {
 public:
  FakeOllama();
  ~FakeOllama() override;

  std::string tags_url() const { return base() + "/api/tags"; }

  int tags_status = 200;
  std::string tags_body = R"({"models":[]})";
  std::string redirect_to;  // set: /api/tags answers 302 to it
};

}  // namespace kerno::testing
