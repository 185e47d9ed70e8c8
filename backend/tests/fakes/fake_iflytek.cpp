/*
 * Accepts every POST through one handler, checks its signature and picks an answer by path. The
 * handler reads the whole body first, because the signature covers a digest of it, then records
 * the request whether or not it passes. Query answers follow a script, while other paths use the
 * test's overrides and then the built-in defaults. The log and the script position share a mutex;
 * the configurable fields have none and must be set before requests arrive.
 */
#include "fakes/fake_iflytek.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <regex>

namespace kerno::testing {

namespace {

std::string base64(const unsigned char* data, std::size_t n) {
  // Four characters for every three bytes, rounded up: a 32-byte digest gives 44. EVP_EncodeBlock
  // also writes a closing zero, which lands on the string's own terminator.
  std::string out(4 * ((n + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string sha256_b64(const std::string& body) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(body.data(), body.size(), digest, &n, EVP_sha256(), nullptr);
  return base64(digest, n);
}

std::string hmac_b64(const std::string& key, const std::string& message) {
  unsigned char mac[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &n);
  return base64(mac, n);
}

std::string header_of(const httplib::Headers& headers, const char* name) {
  // The header map ignores case, so "digest" also finds "Digest". A missing header gives an empty
  // string, which cannot equal the expected digest or match the authorization pattern.
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Used only when the test has set no answer for the path.
FakeAnswer default_answer(const std::string& path, const std::string& stored_url) {
  if (path == "/file/upload" || path == "/file/mpupload/complete")
    return FakeAnswer::json(Json{{"code", 0}, {"data", {{"url", stored_url}}}});
  if (path == "/file/mpupload/init") return FakeAnswer::json(Json{{"code", 0}, {"data", {{"upload_id", "up-1"}}}});
  if (path == "/file/mpupload/upload") return FakeAnswer::json(Json{{"code", 0}});
  if (path == "/v2/ost/pro_create") return FakeAnswer::json(Json{{"code", 0}, {"data", {{"task_id", "T1"}}}});
  return FakeAnswer{404, "no such path"};
}

}  // namespace

FakeAnswer FakeIflytek::finished(const Json& lattice, int task_status) {
  return FakeAnswer::json(
      Json{{"code", 0}, {"data", {{"task_id", "T1"}, {"task_status", task_status}, {"result", {{"lattice", lattice}}}}}});
}

FakeIflytek::FakeIflytek()
    : server_(TestPki::shared().server_cert.c_str(), TestPki::shared().server_key.c_str()) {
  // Taking a content reader leaves the body unread until handle() asks for it, so multipart parts
  // can be kept in the order sent.
  server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    handle(req, res, reader);
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

FakeIflytek::~FakeIflytek() {
  server_.stop();
  thread_.join();
}

utils::http::HttpTestRoute FakeIflytek::route() const {
  return {.connect_to = {"::127.0.0.1:" + std::to_string(port_)}, .ca_file = TestPki::shared().ca_cert};
}

void FakeIflytek::handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  RecordedRequest r{req.method, req.get_header_value("Host"), req.path, req.headers, "", now_ms(), {}};
  if (req.is_multipart_form_data()) {
    reader(
        [&](const httplib::MultipartFormData& part) {
          r.form.push_back(part);
          return true;
        },
        [&](const char* data, std::size_t n) {
          r.form.back().content.append(data, n);
          return true;
        });
  } else {
    reader([&](const char* data, std::size_t n) {
      r.body.append(data, n);
      return true;
    });
  }
  // Runs before the request is recorded and without the lock, so the callback may call requests()
  // but will not find this request there.
  if (on_request) on_request(req.path);
  const bool signed_ok = signature_valid(r);
  FakeAnswer answer;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(r);
    // A rejected request is answered before the query branch, so it does not use up a script
    // entry.
    if (!signed_ok) {
      answer = FakeAnswer::json(Json{{"code", 10313}, {"message", "HMAC signature cannot be verified"}}, 401);
    } else if (req.path == "/v2/ost/query") {
      // With two scripted answers, successive queries use index 0, 1, 1 and so on. The empty case
      // is handled apart because size() - 1 would wrap around.
      const auto i = std::min(queries_++, query_script.empty() ? 0 : query_script.size() - 1);
      answer = query_script.empty() ? finished(Json::array()) : query_script[i];
    } else if (auto it = answers.find(req.path); it != answers.end()) {
      // Overrides come after the query branch, so an entry for "/v2/ost/query" has no effect; use
      // query_script for that.
      answer = it->second;
    } else {
      answer = default_answer(req.path, stored_url);
    }
  }
  if (!signed_ok) ++bad_signatures_;
  res.status = answer.status;
  res.set_content(answer.body, "application/json");
}

// Rebuilds the multipart text from the parsed parts, since the raw bytes are not kept. Only the
// disposition line, and a content type for parts with a filename, are written; a client that sends
// other part headers will fail the digest check.
std::string FakeIflytek::canonical_body(const RecordedRequest& r) {
  if (r.form.empty()) return r.body;
  std::smatch m;
  const std::string type = header_of(r.headers, "Content-Type");
  // The boundary is everything after "boundary=" to the end of the header, so it must be the last
  // parameter and unquoted.
  if (!std::regex_search(type, m, std::regex("boundary=(.+)$"))) return {};
  const std::string boundary = m[1];
  std::string out;
  for (const auto& part : r.form) {
    out += "--" + boundary + "\r\n";
    if (part.filename.empty()) {
      out += "Content-Disposition: form-data; name=\"" + part.name + "\"\r\n\r\n";
    } else {
      out += "Content-Disposition: form-data; name=\"" + part.name + "\"; filename=\"" + part.filename +
             "\"\r\nContent-Type: " + part.content_type + "\r\n\r\n";
    }
    out += part.content + "\r\n";
  }
  return out + "--" + boundary + "--\r\n";
}

// Checks the digest header against the body first, then recomputes the HMAC over the host, date,
// request line and digest.
bool FakeIflytek::signature_valid(const RecordedRequest& r) const {
  const std::string digest = "SHA-256=" + sha256_b64(canonical_body(r));
  if (header_of(r.headers, "digest") != digest) return false;
  std::smatch m;
  const std::string authorization = header_of(r.headers, "authorization");
  // The layout is matched exactly, including the order of the fields and the spaces after commas.
  static const std::regex shape(
      R"re(^api_key="([^"]+)", algorithm="hmac-sha256", headers="host date request-line digest", signature="([^"]+)"$)re");
  if (!std::regex_match(authorization, m, shape)) return false;
  // The lines must be joined exactly as the client signs them, with no newline at the end. POST
  // can be fixed because no other method has a route.
  const std::string signing = "host: " + r.host + "\ndate: " + header_of(r.headers, "date") + "\nPOST " + r.path +
                              " HTTP/1.1\ndigest: " + digest;
  return m[2] == hmac_b64(api_secret, signing);
}

std::vector<RecordedRequest> FakeIflytek::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> FakeIflytek::requests_to(std::string_view path) {
  std::vector<RecordedRequest> out;
  // Matches the whole path, unlike the prefix match of FakeDashscope.
  for (auto& r : requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace kerno::testing
