// The HTTP client's transport over libcurl: the module kerno-http.so.
#include <curl/curl.h>
#include <sys/stat.h>
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include "utils/http_transport.hpp"

namespace kerno::utils::http::transport {

namespace {

// Joined by the compiler, so KERNO_VERSION must expand to a string literal.
constexpr const char* kUserAgent = "kerno-desktop/" KERNO_VERSION;
constexpr long kMaxRedirects = 10;
constexpr std::size_t kMaxIdleHandles = 8;

// The characters are taken as unsigned because std::tolower is undefined for negative values other
// than EOF, which bytes above 127 could be as plain char.
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Returns a view into the argument, so it is valid no longer than that text. Nothing but
// whitespace gives an empty view, which is how on_header recognises the line that ends a header
// block.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// curl_global_init is not safe to race and must succeed once per process.
std::optional<std::string> init_curl_once() {
  // The initialiser of a local static runs once while other threads wait for it. Its outcome is
  // kept, so a failure is reported again on later calls and not retried.
  static const std::optional<std::string> failure = []() -> std::optional<std::string> {
    if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return fmt::format("libcurl could not be initialised: {}", curl_easy_strerror(rc));
    }
    if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL)) {
      return std::string("libcurl was built without TLS support");
    }
    return std::nullopt;
  }();
  return failure;
}

// Per-call state the curl callbacks write into.
struct Transfer {
  // References and a handle owned elsewhere: the object lives in the stack frame of send and must
  // not outlast the request or the call.
  const HttpRequest& request;
  const std::atomic<bool>& ending;  // set when the program ends: every transfer stops
  CURL* handle = nullptr;
  HttpResponse response;
  // Interim answers such as 100 are not counted. send compares this with the number of followed
  // redirects to tell whether the last request had got an answer.
  int final_responses = 0;  // status lines >= 200 seen, redirects included
  bool stopped_by_caller = false;
  bool refused_redirect = false;  // a redirect to another origin, not followed
};

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// "scheme://host:port" of `location` read against `base`; none when either does not parse.
std::optional<std::string> origin_of(const char* base, const std::string* location) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return std::nullopt;
  // Setting a URL on a handle that already holds one resolves it against that one: "/login" keeps
  // the scheme, host and port of the base.
  if (location && curl_url_set(url.get(), CURLUPART_URL, location->c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  std::optional<std::string> out;
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, so an https URL without
  // a port and the same one with :443 compare equal.
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string text = std::string(scheme) + "://" + host + ":" + port;
    // Scheme and host are case-insensitive, so both sides are lowered before the caller compares
    // them as text.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    out = std::move(text);
  }
  // Released whatever happened above: a part that was not obtained is still null, which curl_free
  // accepts.
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return out;
}

// At the end of a redirect's header block: whether its target leaves the request's origin
// (scheme, host or port).
bool redirect_leaves_host(const Transfer& t) {
  // Has an effect only when the request asks for both things; without followed redirects there is
  // no next request to hold back.
  if (!t.request.redirects_keep_host || !t.request.follow_redirects) return false;
  if (t.response.status < 300 || t.response.status >= 400) return false;
  const auto location = t.response.header("Location");
  if (!location) return false;
  const std::string target(*location);
  const char* current = nullptr;
  // The effective URL is that of the current hop, so in a chain each target is compared with the
  // hop before it, not with the first URL. An unknown URL counts as leaving, and so does a target
  // that does not parse.
  if (curl_easy_getinfo(t.handle, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || current == nullptr) return true;
  const auto from = origin_of(current, nullptr);
  const auto to = origin_of(current, &target);
  return !from || !to || *from != *to;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line = trim({data, n});
  // The empty line closes the header block, so status and Location are both known, and curl has
  // not yet followed the redirect. Returning 0 instead of n makes curl fail the transfer;
  // refused_redirect lets send hand out the 3xx response as a normal result.
  if (line.empty() && redirect_leaves_host(t)) {
    t.refused_redirect = true;
    return 0;
  }
  if (line.starts_with("HTTP/")) {
    // A new response (interim, redirect or final) replaces whatever came before.
    long status = 0;
    // From "HTTP/1.1 200 OK" the part after the first space is "200 OK", and from_chars stops
    // behind the digits with 200. A status that is not a number leaves 0.
    if (const auto sp = line.find(' '); sp != std::string_view::npos) {
      const auto code = line.substr(sp + 1);
      std::from_chars(code.data(), code.data() + code.size(), status);
    }
    t.response = HttpResponse{.status = status, .headers = {}, .body = {}};
    if (status >= 200) ++t.final_responses;
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so "X: a:b" gives "X" and "a:b". Repeated headers are kept as
    // separate entries in the order received.
    t.response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Without a chunk callback the body gathers in the response; with one, the chunks go to the
  // callback and response.body stays empty.
  if (!t.request.on_body_chunk) {
    t.response.body.append(data, n);
    return n;
  }
  // An empty chunk is not passed on. Here 0 equals the number of bytes offered, so curl takes it
  // as success, unlike the 0 returned below.
  if (n == 0) return 0;
  if (!t.request.on_body_chunk(t.response, {data, n})) {
    // Must be set before returning 0: curl reports a mere write error, and send needs the flag to
    // name it Aborted.
    t.stopped_by_caller = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // Relaxed order is enough because the flag is just polled and no other data is read on the
  // strength of it. A non-zero return makes curl abort the transfer.
  if (t.ending.load(std::memory_order_relaxed) || (t.request.should_abort && t.request.should_abort())) {
    t.stopped_by_caller = true;
    return 1;
  }
  return 0;
}

// Callers handle a stop requested through a callback before this, so a write error that arrives
// here has another cause.
HttpErrorKind classify(CURLcode rc, bool response_started, long redirects) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      // Name lookup, proxy, connection and TLS failures are grouped together: all of them concern
      // setting up the connection, not the exchange on it.
      return HttpErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::Timeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpErrorKind::Redirect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      // After a followed redirect the bad URL came from a server; with none followed, it is the
      // one the caller passed.
      return redirects > 0 ? HttpErrorKind::Redirect : HttpErrorKind::InvalidRequest;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorKind::Aborted;
    case CURLE_WEIRD_SERVER_REPLY:
      return HttpErrorKind::Body;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_UPLOAD_FAILED:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      // The same curl code means a failed send before the response began and a broken body
      // afterwards, so the caller's count decides.
      return response_started ? HttpErrorKind::Body : HttpErrorKind::Send;
    default:
      return HttpErrorKind::Other;
  }
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeFree {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
using Mime = std::unique_ptr<curl_mime, MimeFree>;

// The returned list must outlive the transfer.
std::expected<HeaderList, HttpError> set_headers(CURL* h, const HttpRequest& request,
                                                 bool sends_body) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  const bool has_content_type = std::ranges::any_of(
      request.headers, [](const auto& header) { return iequals(header.first, "Content-Type"); });
  // A multipart form must keep the Content-Type that curl generates, since it carries the
  // boundary, and a type given by the caller must not be removed either.
  if (sends_body && request.multipart.empty() && !has_content_type) {
    lines.emplace_back("Content-Type:");  // drop curl's form-urlencoded default
  }
  HeaderList list;
  for (const auto& line : lines) {
    // curl_slist_append copies the text, so the strings in lines may go when the function returns.
    // On failure it returns null and leaves the old list alone, which its owner then frees.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
      return std::unexpected(HttpError{HttpErrorKind::Other, "out of memory"});
    }
    // Appending to an existing list returns the same head, so ownership is taken once, with the
    // first line.
    if (!list) list.reset(grown);
  }
  // curl stores the pointer without copying the list, hence the list is returned to the caller to
  // hold.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  return list;
}

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using BodyFile = std::unique_ptr<std::FILE, FileClose>;

// At most 4,096 bytes per call; a read error fails the transfer.
std::size_t read_body_file(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* file = static_cast<std::FILE*>(user);
  // A short or zero read is not an error by itself: 0 at the end of the file tells curl that the
  // body is complete.
  const std::size_t n = std::fread(buffer, 1, std::min<std::size_t>(size * count, 4096), file);
  if (n == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
  return n;
}

// Opens `request.body_file` and has curl read the body from it; the file must stay open
// for the transfer.
std::expected<BodyFile, HttpError> set_body_file(CURL* h, const HttpRequest& request) {
  BodyFile file;
  // A null file inside a successful result means that there is no body file; it is not a failure.
  if (!request.body_file) return file;
  file.reset(std::fopen(request.body_file->c_str(), "rb"));
  struct stat st {};
  if (!file || ::fstat(::fileno(file.get()), &st) != 0)
    return std::unexpected(HttpError{HttpErrorKind::InvalidRequest,
                                     fmt::format("cannot read upload file {}", request.body_file->string())});
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // The size is taken once, before sending, and announced to the server, so the file must not
  // change during the upload.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(st.st_size));
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read_body_file);
  curl_easy_setopt(h, CURLOPT_READDATA, file.get());
  return file;
}

// Sets the body and the method; the returned form (if any) must outlive the transfer.
std::expected<Mime, HttpError> set_body(CURL* h, const HttpRequest& request, bool sends_body) {
  Mime mime;
  if (!request.multipart.empty()) {
    mime.reset(curl_mime_init(h));
    for (const auto& part : request.multipart) {
      curl_mimepart* p = curl_mime_addpart(mime.get());
      curl_mime_name(p, part.name.c_str());
      if (part.file) {
        // curl checks the file at this point, so an unreadable one is reported as an invalid
        // request before anything is sent.
        if (curl_mime_filedata(p, part.file->c_str()) != CURLE_OK) {
          return std::unexpected(
              HttpError{HttpErrorKind::InvalidRequest,
                        fmt::format("cannot read upload file {}", part.file->string())});
        }
      } else {
        curl_mime_data(p, part.data.data(), part.data.size());
      }
      // Has to follow curl_mime_filedata, which sets the remote name to the file's base name; this
      // replaces it.
      if (part.filename) curl_mime_filename(p, part.filename->c_str());
      if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  } else if (sends_body && !request.body_file) {
    // The explicit size lets the body contain zero bytes, which curl would otherwise take for its
    // end. The data is not copied, so the request must stay alive during the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  // The method curl would pick from the options set so far. A plain GET or POST needs no override;
  // PUT differs from "POST", and DELETE without a body from "GET", so both are named through
  // CUSTOMREQUEST.
  const std::string_view curl_method = request.method == "HEAD" ? "HEAD"
                                       : sends_body             ? "POST"
                                                                : "GET";
  if (request.method != curl_method) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  return mime;
}


// Idle easy handles keep their connections open, so later requests reuse them.
// A handle serves one call at a time; handles never move between concurrent calls.
struct EasyHandlePool {
  // Guards idle alone. Creating, resetting and cleaning up a handle happen outside the lock, so
  // slow curl work does not hold up other calls.
  std::mutex mutex;
  std::vector<CURL*> idle;

  ~EasyHandlePool() {
    for (CURL* h : idle) curl_easy_cleanup(h);
  }

  CURL* acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        // Takes the handle returned last, the one whose connections have had the least time to go
        // stale.
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void release(CURL* h) {
    // Clears the options, many of which point into the finished call's stack frame, but keeps the
    // open connections. It must precede push_back, after which another thread may take the handle.
    curl_easy_reset(h);
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(h);
        return;
      }
    }
    // Reached when eight handles are already idle; the surplus one is closed together with its
    // connections.
    curl_easy_cleanup(h);
  }
};

class CurlTransport final : public Transport {
 public:
  CurlTransport(bool proxy, HttpTimeouts timeouts, std::optional<HttpTestRoute> route, const std::atomic<bool>& ending)
      : proxy_(proxy), timeouts_(timeouts), route_(std::move(route)), ending_(ending) {}
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const override;

 private:
  bool proxy_;
  HttpTimeouts timeouts_;
  std::optional<HttpTestRoute> route_;
  // Held by reference, so the flag must outlive the transport.
  const std::atomic<bool>& ending_;
  // Behind a pointer, the pool can be changed from the const send, and concurrent sends share it
  // while each works on its own handle.
  std::unique_ptr<EasyHandlePool> pool_ = std::make_unique<EasyHandlePool>();
};

std::expected<HttpResponse, HttpError> CurlTransport::send(const HttpRequest& request) const {
  // Adds up three booleans: a body together with a file makes 2 and is refused, while none at all
  // makes 0 and passes.
  if ((!request.body.empty()) + (!request.multipart.empty()) + request.body_file.has_value() > 1) {
    return std::unexpected(HttpError{HttpErrorKind::InvalidRequest,
                                     "a request carries either a body, multipart parts or a body file"});
  }

  CURL* h = pool_->acquire();
  if (h == nullptr) {
    return std::unexpected(HttpError{HttpErrorKind::Other, "cannot create a curl handle"});
  }
  // Gives the handle back on every return path. Declared ahead of the response state, the lists,
  // the form and the file, it is destroyed after them, so no other call gets the handle while they
  // still exist.
  const auto lease = std::unique_ptr<CURL, std::function<void(CURL*)>>(
      h, [this](CURL* handle) { pool_->release(handle); });

  Transfer transfer{.request = request, .ending = ending_, .handle = h, .response = {}};
  // Starts empty, so that an untouched buffer can be told from a message after the transfer.
  char error_text[CURL_ERROR_SIZE] = {};
  const auto total = request.total_timeout.value_or(timeouts_.total);

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.https_redirects_only ? "https" : "http,https");
  // Keeps curl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // The "*" matches all hosts, which also switches off proxies taken from environment variables.
  if (!proxy_ || request.no_proxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  if (request.low_speed) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.low_speed->bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed->period.count()));
  }
  if (timeouts_.idle) curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(timeouts_.idle->count()));
  HeaderList connect_to;
  if (route_) {
    for (const auto& entry : route_->connect_to) {
      curl_slist* grown = curl_slist_append(connect_to.get(), entry.c_str());
      if (grown == nullptr) return std::unexpected(HttpError{HttpErrorKind::Other, "out of memory"});
      if (!connect_to) connect_to.reset(grown);
    }
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
    if (!route_->ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, route_->ca_file.c_str());
  }
  // A proxy's CONNECT answer is not the server's response.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // Always polled: the program's end stops every transfer, not only those that can be cancelled.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  // POST, PUT and PATCH count as sending a body even when it is empty, so a bare POST goes out
  // with length 0 and not as a GET.
  const bool sends_body = !request.multipart.empty() || !request.body.empty() || request.body_file.has_value() ||
                          request.method == "POST" || request.method == "PUT" ||
                          request.method == "PATCH";
  // The results of these three steps stay in local variables up to the end of the function because
  // curl holds pointers into them while performing.
  auto header_list = set_headers(h, request, sends_body);
  if (!header_list) return std::unexpected(std::move(header_list.error()));
  auto mime = set_body(h, request, sends_body);
  if (!mime) return std::unexpected(std::move(mime.error()));
  auto body_file = set_body_file(h, request);
  if (!body_file) return std::unexpected(std::move(body_file.error()));

  const CURLcode rc = curl_easy_perform(h);
  // A refused redirect made curl return an error on purpose; the response collected so far, with
  // its 3xx status and headers, is the result.
  if (rc == CURLE_OK || transfer.refused_redirect) return std::move(transfer.response);

  long redirects = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  // Every followed redirect brought one response; more than that means the current
  // request's own response had begun.
  const bool response_started = transfer.final_responses > redirects;
  // With two followed redirects, a count of 3 means the last request was being answered when it
  // failed, and a count of 2 that it was not. A stop by the caller overrides curl's code, which
  // may be a write error.
  const HttpErrorKind kind = transfer.stopped_by_caller ? HttpErrorKind::Aborted
                                                        : classify(rc, response_started, redirects);
  // The buffer holds the more specific text, but curl does not fill it for all errors; the general
  // description of the code then takes over.
  std::string message = error_text[0] != '\0' ? error_text : curl_easy_strerror(rc);
  return std::unexpected(HttpError{kind, std::move(message)});
}

std::expected<std::unique_ptr<Transport>, std::string> open(bool proxy, HttpTimeouts timeouts,
                                                          std::optional<HttpTestRoute> route,
                                                          const std::atomic<bool>& ending) {
  // Comes before the transport is built, so no easy handle is created without the global setup.
  if (auto failure = init_curl_once()) return std::unexpected(std::move(*failure));
  return std::make_unique<CurlTransport>(proxy, timeouts, std::move(route), ending);
}

const Api kTable{open};

}  // namespace

}  // namespace kerno::utils::http::transport

extern "C" const kerno::utils::http::transport::Api* kerno_http_api() { return &kerno::utils::http::transport::kTable; }

extern "C" const char* kerno_http_build() {
  // Built on the first call and kept, so the returned pointer does not dangle.
  static const std::string build(kerno::utils::http::transport::kNames.build);
  return build.c_str();
}
