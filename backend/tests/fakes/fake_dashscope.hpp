#pragma once
// A fake DashScope on 127.0.0.1 over TLS with its own test certificate authority: upload
// policy, the storage's form post, vocabulary customization, task submission and query,
// and the result download, all on one listener. Clients reach it through a connect-to
// route, so requests keep the provider's real host names.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"
#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::testing {

// A certificate authority and a server certificate for the provider's names, made with the
// openssl command once per test process.
struct TestPki {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
  static const TestPki& shared();
};

struct RecordedRequest {
  std::string method;
  std::string host;  // the Host header
  std::string path;  // with the query
  httplib::Headers headers;
  std::string body;
  std::int64_t at_ms = 0;  // the fake clock's time when it arrived
  std::vector<httplib::MultipartFormData> form;  // multipart parts, in the order sent
  std::string target;  // as sent: the path with its query in order, still encoded
};

// The request as a fake saw it; `body` and `form` as its handler read them.
RecordedRequest recorded_request(const httplib::Request& req, std::string body,
                                 std::vector<httplib::MultipartFormData> form, std::int64_t at_ms);

// Reads a body that a content-reader handler receives: multipart parts in order, or the raw body.
void read_body(const httplib::Request& req, const httplib::ContentReader& reader, std::string& body,
               std::vector<httplib::MultipartFormData>& form);

// The requests whose path starts with `prefix`, in order.
std::vector<RecordedRequest> with_path_prefix(std::vector<RecordedRequest> requests, std::string_view prefix);

class FakeDashscope {
 public:
  FakeDashscope();
  ~FakeDashscope();
  FakeDashscope(const FakeDashscope&) = delete;
  FakeDashscope& operator=(const FakeDashscope&) = delete;

  // Routes every host and port to this listener and trusts the test CA.
  utils::http::HttpTestRoute route() const;
  int port() const { return port_; }

  // What the fake answers; change before the run.
  std::string upload_host = "https://dashscope-file-mgr.oss-cn-beijing.aliyuncs.com";
  Json vocabulary_list = Json::array();
  int running_polls = 2;               // RUNNING answers before SUCCEEDED; negative: never ends
  int query_status = 200;              // status of task queries
  Json task_final = Json();            // replaces the SUCCEEDED answer when set
  std::string result_path = "/result.json";
  Json result;                          // the downloaded document
  std::function<std::int64_t()> now_ms = [] { return std::int64_t{0}; };

  std::vector<RecordedRequest> requests();
  std::vector<RecordedRequest> requests_to(std::string_view path_prefix);

 private:
  void record(const httplib::Request& req, std::string body, std::vector<httplib::MultipartFormData> form = {});

  httplib::SSLServer server_;
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::atomic<int> polls_{0};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace kerno::testing
