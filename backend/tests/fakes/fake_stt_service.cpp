/*
 * Runs a scripted HTTP or TLS server on a loopback port and keeps a copy of each GET and POST it
 * receives. Both kinds of request go to one handler, which reads the body, stores the record and
 * lets the first matching rule write the answer. Rules and records share one mutex, because the
 * test and the server's threads both use them. A rule has to be added before the request it
 * answers.
 */
#include "fakes/fake_stt_service.hpp"

namespace kerno::testing {

FakeSttService::FakeSttService(bool tls) {
  if (tls)
    server_ = std::make_unique<httplib::SSLServer>(TestPki::shared().server_cert.c_str(),
                                                   TestPki::shared().server_key.c_str());
  else
    server_ = std::make_unique<httplib::Server>();
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); });
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) { handle(req, res, &reader); });
  port_ = server_->bind_to_any_port("127.0.0.1");
  // The port is bound before the thread starts, so port_ is already valid. The wait below matters
  // because stop() acts on a running listener, and a join after a stop() that came too early could
  // block.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

FakeSttService::~FakeSttService() {
  server_->stop();
  thread_.join();
}

std::string FakeSttService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

utils::http::HttpTestRoute FakeSttService::route() const {
  return {.connect_to = {"::127.0.0.1:" + std::to_string(port_)}, .ca_file = TestPki::shared().ca_cert};
}

void FakeSttService::on(std::string method, std::string prefix, Responder responder) {
  std::lock_guard lock(mutex_);
  rules_.push_back(Rule{std::move(method), std::move(prefix), std::move(responder)});
}

void FakeSttService::json(httplib::Response& res, const Json& body, int status) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void FakeSttService::handle(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader* reader) {
  std::string body;
  std::vector<httplib::MultipartFormData> form;
  // GET passes no reader, so its body and form stay empty.
  if (reader) read_body(req, *reader, body, form);
  RecordedRequest entry = recorded_request(req, std::move(body), std::move(form), now_ms());
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(entry);
    for (const auto& rule : rules_)
      if (rule.method == req.method && req.path.starts_with(rule.prefix)) {
        responder = rule.responder;
        break;
      }
  }
  // The rule was copied under the lock but runs outside it, so a responder may itself call on() or
  // requests() without a deadlock.
  if (responder) {
    responder(entry, res);
    return;
  }
  res.status = 404;
  res.set_content("no rule", "text/plain");
}

std::vector<RecordedRequest> FakeSttService::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeSttService::requests_to(std::string_view path_prefix) {
  // requests() takes the lock and returns a copy; locking here as well would deadlock.
  return with_path_prefix(requests(), path_prefix);
}

std::string exact_header(const RecordedRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return "<absent>";
}

}  // namespace kerno::testing
