#pragma once
// A scripted online speech-to-text service on 127.0.0.1: plain HTTP for endpoints a test
// names by URL, or TLS with the test certificate authority for a provider's default host
// reached through a connect-to route. Every request is recorded with its multipart parts
// in the order sent and with its header names as written.
#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_dashscope.hpp"

namespace kerno::testing {

class FakeSttService {
 public:
  using Responder = std::function<void(const RecordedRequest&, httplib::Response&)>;

  explicit FakeSttService(bool tls = false);
  ~FakeSttService();
  FakeSttService(const FakeSttService&) = delete;
  FakeSttService& operator=(const FakeSttService&) = delete;

  // "http://127.0.0.1:PORT" (plain listener only).
  std::string url() const;
  // Routes every host and port here and trusts the test CA.
  utils::http::HttpTestRoute route() const;

  // The answer to `method` requests whose path (query left out) starts with `prefix`; the
  // first matching rule wins, and a request no rule matches gets 404.
  void on(std::string method, std::string prefix, Responder responder);
  static void json(httplib::Response& res, const Json& body, int status = 200);

  std::function<std::int64_t()> now_ms = [] { return std::int64_t{0}; };

  std::vector<RecordedRequest> requests();
  std::vector<RecordedRequest> requests_to(std::string_view path_prefix);

 private:
  struct Rule {
    std::string method;
    std::string prefix;
    Responder responder;
  };
  void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);

  std::unique_ptr<httplib::Server> server_;
  std::mutex mutex_;
  std::vector<Rule> rules_;
  std::vector<RecordedRequest> requests_;
  int port_ = 0;
  std::thread thread_;
};

// The value of the header written exactly `name` (letter case included); "<absent>" without one.
std::string exact_header(const RecordedRequest& request, const std::string& name);

}  // namespace kerno::testing
