#pragma once
// A fake iFlytek speed-transcription service on 127.0.0.1 over TLS (the test certificate
// authority of the fake DashScope): the file store (whole upload and the sliced
// init/upload/complete) and the transcription API (task creation and queries), on one
// listener. Every request's digest and HMAC signature are checked against the API secret;
// a request that fails the check is answered 401, as the service does.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_dashscope.hpp"
#include "utils/http.hpp"
#include "utils/json.hpp"

namespace kerno::testing {

struct FakeAnswer {
  int status = 200;
  std::string body;
  static FakeAnswer json(const Json& body, int status = 200) { return {status, body.dump()}; }
};

class FakeIflytek {
 public:
  FakeIflytek();
  ~FakeIflytek();
  FakeIflytek(const FakeIflytek&) = delete;
  FakeIflytek& operator=(const FakeIflytek&) = delete;

  utils::http::HttpTestRoute route() const;
  int port() const { return port_; }

  // What the fake expects and answers; change before the run.
  std::string api_secret = "secret-test";
  std::string stored_url = "https://upload-ost-api.xfyun.cn/files/kerno-audio.wav";
  // Answers by path, replacing the defaults: the stored URL for "/file/upload" and
  // "/file/mpupload/complete", upload id "up-1" for init, code 0 for a slice, task "T1".
  std::map<std::string, FakeAnswer> answers;
  // Answers to "/v2/ost/query" in order, the last one repeated; a finished task by default.
  std::vector<FakeAnswer> query_script;
  std::function<std::int64_t()> now_ms = [] { return std::int64_t{0}; };
  // Runs as a request arrives (before it is answered).
  std::function<void(const std::string& path)> on_request;

  // A finished query answer with this lattice.
  static FakeAnswer finished(const Json& lattice, int task_status = 4);

  std::vector<RecordedRequest> requests();
  std::vector<RecordedRequest> requests_to(std::string_view path);
  int bad_signatures() const { return bad_signatures_.load(); }

  // The request body as the client must have sent it: the JSON body, or the multipart
  // parts laid out again byte for byte.
  static std::string canonical_body(const RecordedRequest& r);

 private:
  void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
  bool signature_valid(const RecordedRequest& r) const;

  httplib::SSLServer server_;
  std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::size_t queries_ = 0;
  std::atomic<int> bad_signatures_{0};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace kerno::testing
