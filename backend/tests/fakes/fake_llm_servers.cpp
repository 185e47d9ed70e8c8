/*
 * Provides local HTTP peers for language model clients, and a port where nothing listens. The base
 * peer owns the server, its thread and the request log, while the chat and Ollama fakes add their
 * routes and call start() at the end of their constructors. Each handler records the request first
 * and then answers from the fake's fields. The derived destructors stop the server themselves, so
 * no handler is still running when the fields it uses are destroyed.
 */
#include "fakes/fake_llm_servers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fakes/fake_dashscope.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {

int closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port is left at zero, so bind picks a free one and getsockname reads it back. The socket
  // never listens and is closed before returning.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string PeerRequest::header(const std::string& name) const {
  // A missing header and an empty one both give an empty string.
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

FakeHttpPeer::FakeHttpPeer(bool tls) : tls_(tls) {
  if (tls)
    server_ = std::make_unique<httplib::SSLServer>(TestPki::shared().server_cert.c_str(),
                                                   TestPki::shared().server_key.c_str());
  else
    server_ = std::make_unique<httplib::Server>();
}

FakeHttpPeer::~FakeHttpPeer() { stop(); }

// Can be called again: a derived destructor calls it first and the base destructor repeats it,
// when the thread is no longer joinable.
void FakeHttpPeer::stop() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Call after the routes are registered; it returns once the server is running, so base() and
// route() then carry the real port.
void FakeHttpPeer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

std::string FakeHttpPeer::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeHttpPeer::record(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  requests_.push_back(PeerRequest{req.method, req.path, req.headers, req.body});
}

std::vector<PeerRequest> FakeHttpPeer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpPeer::request_count() {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

utils::http::HttpTestRoute FakeHttpPeer::route() const {
  return {.connect_to = {"::127.0.0.1:" + std::to_string(port_)}, .ca_file = TestPki::shared().ca_cert};
}

std::string FakeChatServer::reply_with(const std::string& content) { return reply_with(content, "stop"); }

std::string FakeChatServer::reply_with(const std::string& content, const std::string& finish_reason) {
  // The strings go through dump(), which adds the quotes and escapes, so content with quotes or
  // line breaks still gives valid JSON.
  return R"({"choices":[{"finish_reason":)" + nlohmann::json(finish_reason).dump() + R"(,"message":{"content":)" +
         nlohmann::json(content).dump() + R"(,"role":"assistant"}}]})";
}

FakeChatServer::FakeChatServer(Transport transport) : FakeHttpPeer(transport == Transport::Tls) {
  // The pattern allows any base path before it and an optional trailing slash.
  server().Post(R"(.*/chat/completions/?)", [this](const httplib::Request& req, httplib::Response& res) {
    // Recorded before any holding, so wait_for_requests can see a request that is still waiting
    // for its answer.
    record(req);
    if (!redirect_to.empty()) {
      // Status 307 makes a client that follows it repeat the POST with its body. A redirect takes
      // precedence over holding and over the scripted answers.
      res.set_redirect(redirect_to, 307);
      return;
    }
    if (hold_chat) {
      std::unique_lock lock(hold_mutex_);
      // Gives up after 20 seconds and answers anyway, so a forgotten release() cannot block
      // forever. The flag is checked first, so a request arriving after release() does not wait.
      hold_cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    }
    if (chat_answer) {
      auto [status, body] = chat_answer(req.body);
      res.status = status;
      res.set_content(body, "application/json");
      return;
    }
    res.status = chat_status;
    res.set_content(chat_body, "application/json");
  });
  server().Get(R"(.*/models/?)", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.status = models_status;
    res.set_content(models_body, "application/json");
  });
  start();
}

FakeChatServer::~FakeChatServer() {
  // Release comes first, because stop() joins the server thread and a held handler would delay
  // that until its wait ran out.
  release();
  stop();
}

void FakeChatServer::release() {
  {
    std::lock_guard lock(hold_mutex_);
    released_ = true;
  }
  hold_cv_.notify_all();
}

bool FakeChatServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) {
  return wait_until([&] { return request_count() >= n; }, timeout);
}

FakeOllama::FakeOllama() : FakeHttpPeer(false) {
  server().Get("/api/tags", [this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (!redirect_to.empty()) {
      res.set_redirect(redirect_to, 302);
      return;
    }
    res.status = tags_status;
    res.set_content(tags_body, "application/json");
  });
  start();
}

FakeOllama::~FakeOllama() { stop(); }

}  // namespace kerno::testing
