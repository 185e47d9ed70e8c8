/*
 * Answers the whole transcription exchange over local TLS: upload policy, form post, vocabulary,
 * task submission, polling and result download. The constructor registers the handlers and then
 * starts a listener thread; each handler records its request before answering from the public
 * fields. Those fields are read without a lock, so they must be set before requests arrive, while
 * the request log has its own mutex. The certificates come from one set of files created on first
 * use, and the free functions for reading and recording requests do not depend on the class.
 */
#include "fakes/fake_dashscope.hpp"

#include <stdexcept>

#include "transcription/providers/native.hpp"

namespace kerno::testing {

namespace {

// Runs one openssl command and throws with its error output on a non-zero exit, so a failed step
// stops the certificate setup there.
void run_openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_process(argv);
  if (r.exit_code != 0) throw std::runtime_error("openssl failed: " + r.err);
}

// Order matters: the authority's key and certificate come first, then the server's key and
// request, and the last command signs that request with the authority.
TestPki make_pki() {
  static TempDir dir;  // lives as long as the test process
  const auto& d = dir.path();
  TestPki pki{d / "ca.crt", d / "server.crt", d / "server.key"};
  // The -nodes option leaves the keys unencrypted, so they can be loaded without a passphrase.
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
  auto with_ec = [&](std::vector<std::string> args) {
    // Inserts the key options right after the subcommand: {"req", "-x509", ...} becomes {"req",
    // "-newkey", "ec", ..., "-x509", ...}.
    args.insert(args.begin() + 1, ec.begin(), ec.end());
    return args;
  };
  run_openssl(with_ec({"req", "-x509", "-keyout", (d / "ca.key").string(), "-out", pki.ca_cert.string(), "-days",
                       "2", "-subj", "/CN=Kerno Test CA"}));
  run_openssl(with_ec({"req", "-keyout", pki.server_key.string(), "-out", (d / "server.csr").string(), "-subj",
                       "/CN=dashscope.aliyuncs.com"}));
  // A client that verifies names accepts only hosts listed here, so a new fake host needs an
  // entry. A wildcard covers a single label, which is why *.aliyuncs.com does not replace the
  // deeper oss-cn-beijing entry.
  write_file(d / "ext.cnf",
             "basicConstraints=CA:FALSE\n"
             "subjectAltName=DNS:dashscope.aliyuncs.com,DNS:*.aliyuncs.com,DNS:*.oss-cn-beijing.aliyuncs.com,"
             "DNS:*.xfyun.cn,DNS:api.deepgram.com,DNS:updates.halvenmoor.studio\n");
  run_openssl({"x509", "-req", "-in", (d / "server.csr").string(), "-CA", pki.ca_cert.string(), "-CAkey",
               (d / "ca.key").string(), "-CAcreateserial", "-out", pki.server_cert.string(), "-days", "2",
               "-extfile", (d / "ext.cnf").string()});
  return pki;
}

}  // namespace

const TestPki& TestPki::shared() {
  // Built on the first call, with concurrent callers waiting for it. If make_pki throws, the next
  // call tries again.
  static const TestPki pki = make_pki();
  return pki;
}

FakeDashscope::FakeDashscope()
    : server_(TestPki::shared().server_cert.c_str(), TestPki::shared().server_key.c_str()) {
  // Captures nothing and is copied into the handlers, since they run after the constructor's
  // locals are gone.
  auto json_answer = [](httplib::Response& res, const Json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
  };
  server_.Get("/api/v1/uploads", [this, json_answer](const httplib::Request& req, httplib::Response& res) {
    record(req, "");
    json_answer(res, Json{{"data",
                           {{"upload_host", upload_host},
                            {"upload_dir", "dashscope-instant/kerno-test"},
                            {"oss_access_key_id", "LTAI-test"},
                            {"signature", "c2lnbmF0dXJl"},
                            {"policy", "cG9saWN5"}}}});
  });
  // The storage's form post: parts kept in the order they came.
  server_.Post("/", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    std::vector<httplib::MultipartFormData> form;
    read_body(req, reader, body, form);
    record(req, "", std::move(form));
    res.status = 200;
  });
  server_.Post("/api/v1/services/audio/asr/customization",
               [this, json_answer](const httplib::Request& req, httplib::Response& res) {
                 record(req, req.body);
                 // The false argument makes a malformed body parse to a discarded value instead of
                 // throwing inside the handler.
                 const Json action = transcription::providers::json_at(Json::parse(req.body, nullptr, false), "/input/action");
                 if (action == "list_vocabulary")
                   json_answer(res, Json{{"output", {{"vocabulary_list", vocabulary_list}}}});
                 else if (action == "create_vocabulary")
                   json_answer(res, Json{{"output", {{"vocabulary_id", "vocab-kerno-new"}}}});
                 else
                   json_answer(res, Json{{"output", Json::object()}});
               });
  server_.Post("/api/v1/services/audio/asr/transcription",
               [this, json_answer](const httplib::Request& req, httplib::Response& res) {
                 record(req, req.body);
                 json_answer(res, Json{{"output", {{"task_id", "task-1"}, {"task_status", "PENDING"}}}});
               });
  server_.Get(R"(/api/v1/tasks/.*)", [this, json_answer](const httplib::Request& req, httplib::Response& res) {
    record(req, "");
    // Returns before the poll is counted, so error answers do not use up the RUNNING ones.
    if (query_status != 200) {
      res.status = query_status;
      res.set_content("no such task", "text/plain");
      return;
    }
    // With running_polls at 2, polls 1 and 2 answer RUNNING and poll 3 gets the final answer. The
    // count is shared by all task ids.
    const int n = ++polls_;
    if (running_polls < 0 || n <= running_polls) {
      json_answer(res, Json{{"output", {{"task_id", "task-1"}, {"task_status", "RUNNING"}}}});
      return;
    }
    if (!task_final.is_null()) return json_answer(res, task_final);
    // The URL is built from result_path, which must start with "/result" for the download handler
    // below to match it.
    json_answer(res, Json{{"output",
                           {{"task_id", "task-1"},
                            {"task_status", "SUCCEEDED"},
                            {"results",
                             {{{"transcription_url",
                                "https://dashscope-result-bj.oss-cn-beijing.aliyuncs.com" + result_path}}}}}}});
  });
  server_.Get(R"(/result.*)", [this, json_answer](const httplib::Request& req, httplib::Response& res) {
    record(req, "");
    json_answer(res, result);
  });
  // The system picks a free port, so several fakes can run side by side. The constructor returns
  // only once the server is running, so a client can connect straight away.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

FakeDashscope::~FakeDashscope() {
  // Stopping makes the listen call return; only then can the join finish, and it must, because
  // destroying a joinable thread ends the process.
  server_.stop();
  thread_.join();
}

utils::http::HttpTestRoute FakeDashscope::route() const {
  return {.connect_to = {"::127.0.0.1:" + std::to_string(port_)}, .ca_file = TestPki::shared().ca_cert};
}

RecordedRequest recorded_request(const httplib::Request& req, std::string body,
                                 std::vector<httplib::MultipartFormData> form, std::int64_t at_ms) {
  // The query is rebuilt from decoded parameters sorted by name, so "/x?b=2&a=1" is stored as
  // "/x?a=1&b=2". Use target where the order or encoding sent matters.
  std::string path = req.path;
  if (!req.params.empty()) {
    std::string query;
    for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
    path += query;
  }
  return RecordedRequest{req.method, req.get_header_value("Host"), path, req.headers, std::move(body),
                         at_ms, std::move(form), req.target};
}

void read_body(const httplib::Request& req, const httplib::ContentReader& reader, std::string& body,
               std::vector<httplib::MultipartFormData>& form) {
  if (req.is_multipart_form_data()) {
    reader(
        [&](const httplib::MultipartFormData& part) {
          form.push_back(part);
          return true;
        },
        [&](const char* data, std::size_t n) {
          // A part's content may come in several chunks after its header, so each is appended to
          // the part added last.
          form.back().content.append(data, n);
          return true;
        });
  } else {
    reader([&](const char* data, std::size_t n) {
      body.append(data, n);
      return true;
    });
  }
}

void FakeDashscope::record(const httplib::Request& req, std::string body,
                           std::vector<httplib::MultipartFormData> form) {
  // The entry is built before locking, so the now_ms callback runs without the mutex held.
  auto entry = recorded_request(req, std::move(body), std::move(form), now_ms());
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(entry));
}

std::vector<RecordedRequest> FakeDashscope::requests() {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can inspect it while handlers go on recording.
  return requests_;
}

std::vector<RecordedRequest> with_path_prefix(std::vector<RecordedRequest> requests, std::string_view prefix) {
  // Works on the by-value copy. The path includes the query, so a prefix may reach into it.
  std::erase_if(requests, [&](const RecordedRequest& r) { return !r.path.starts_with(prefix); });
  return requests;
}

std::vector<RecordedRequest> FakeDashscope::requests_to(std::string_view path_prefix) {
  return with_path_prefix(requests(), path_prefix);
}

}  // namespace kerno::testing
