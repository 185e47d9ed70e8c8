/*
 * Exercises the HTTP client over real loopback sockets, so nothing between the client and the
 * kernel is mocked. Failures come from RawPeer, which breaks the protocol by hand, and ordinary
 * exchanges from LocalServer, whose routes send back what they received for the tests to compare.
 * Most groups are tables of cases run through one parameterised test, where a row states both the
 * request options and the expected outcome. Servers start in their constructors on a port picked
 * by the kernel and join their threads in their destructors, so each test has its own peer.
 * Environment changes are undone by EnvGuard when the test ends.
 */
#include "utils/http.hpp"

#include <arpa/inet.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "llm/http.hpp"

namespace {

namespace http = kerno::utils::http;
using kerno::llm::http::is_retryable_cloud_transport;
using Kind = http::HttpErrorKind;
using namespace std::chrono_literals;

std::string loopback_url(int port, std::string_view path = "/") {
  return fmt::format("http://127.0.0.1:{}{}", port, path);
}

// Case tables name their rows; test names and failure output use that name.
constexpr auto by_name = [](const auto& info) { return std::string(info.param.name); };

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. The
// constraint limits it to case types with a name member, so StatusCase and EchoCase keep the
// default printing.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Throws instead of asserting, because ASSERT macros need a function returning void and this one
// also initialises a fixture member. GoogleTest reports the exception as a failure of the test.
std::shared_ptr<http::HttpClient> make_client(bool proxy, http::HttpTimeouts timeouts = {}) {
  auto client = http::build_http_client(proxy, timeouts);
  if (!client) throw std::runtime_error(client.error());
  return *client;
}

// Misbehaving peers on a raw loopback socket.
enum class Peer {
  None,                // no peer: the case's URL never reaches a socket
  Refuses,             // port bound but not listening
  Backlogged,          // accept queue full: connection attempts go unanswered
  Silent,              // accepts (in the kernel) and never answers
  ClosesAfterRequest,  // reads the request, closes without a word
  ResetsAfterRequest,  // reads the request, resets the connection
  TruncatesBody,       // answers 200 with a body shorter than announced
  RedirectsForever,    // answers every request with a redirect
  RedirectsToFile,     // redirects to a file: URL
};

// Owns a listening socket and, for the behaviours that answer or close, a thread that serves one
// connection at a time. Refuses, Backlogged and Silent need no thread, as the state of the socket
// alone produces the effect.
class RawPeer {
 public:
  explicit RawPeer(Peer behaviour) : behaviour_(behaviour) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which makes bind pick a free one; getsockname then reads it back for
    // url(). Tests running side by side therefore do not compete for a fixed port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("bind failed");
    }
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Keeping the socket bound without listening reserves the port for this object, so a
    // connection attempt is refused and no other process can take the port meanwhile.
    if (behaviour == Peer::Refuses) return;
    listen(fd_, behaviour == Peer::Backlogged ? 0 : 16);
    if (behaviour == Peer::Backlogged) {
      // One queued, never accepted connection fills a zero backlog.
      filler_ = socket(AF_INET, SOCK_STREAM, 0);
      connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else if (behaviour != Peer::Silent) {
      thread_ = std::thread([this] { serve(); });
    }
  }

  // The thread is joined before fd_ is closed; otherwise serve() could poll a closed descriptor,
  // or one whose number has since been reused.
  ~RawPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (filler_ >= 0) close(filler_);
    close(fd_);
  }

  std::string url() const { return loopback_url(port_, "/peer"); }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit lets the loop look at stop_ regularly. A bare accept would block for as
      // long as no client came, and the join in the destructor would hang.
      if (poll(&p, 1, 20) <= 0) continue;
      const int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) continue;
      read_request_head(conn);
      answer(conn);
      close(conn);
    }
  }

  // Searches all the text gathered so far, so a blank line split between two reads is still found.
  // Reading the request matters for ClosesAfterRequest too: closing a TCP socket with unread input
  // can send a reset instead of an orderly close.
  static void read_request_head(int conn) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
  }

  void answer(int conn) const {
    // MSG_NOSIGNAL turns a write to a connection the client has already closed into an error
    // return; without it SIGPIPE would end the whole test process.
    const auto write_all = [conn](std::string_view text) {
      (void)!::send(conn, text.data(), text.size(), MSG_NOSIGNAL);
    };
    const auto redirect_to = [&](std::string_view target) {
      // Connection: close tells the client to open a new connection for the next hop, which fits
      // serve(), where each connection gets one answer and is then closed.
      write_all(fmt::format(
          "HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
          target));
    };
    switch (behaviour_) {
      case Peer::ResetsAfterRequest: {
        // Lingering switched on with a time of zero makes the later close in serve() drop the
        // connection with a reset instead of the normal shutdown. Nothing is sent from here.
        const linger abortive{1, 0};
        setsockopt(conn, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        break;
      }
      case Peer::TruncatesBody:
        // Announces 100 bytes and sends 5, so the close that follows leaves the client 95 bytes
        // short after it has seen a valid status and headers.
        write_all("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
        break;
      case Peer::RedirectsForever:
        redirect_to("/again");
        break;
      case Peer::RedirectsToFile:
        redirect_to("file:///etc/hostname");
        break;
      // ClosesAfterRequest ends here: nothing is written, and serve() closes the connection.
      default:
        break;
    }
  }

  Peer behaviour_;
  int fd_ = -1;
  int filler_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A well-behaved loopback server with the routes the tests talk to.
class LocalServer {
 public:
  LocalServer() {
    // Limits how long an idle kept-alive connection can occupy a worker, and so how long it can
    // hold up the shutdown in the destructor.
    server_.set_keep_alive_timeout(1);
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content(fmt::format("status {}", res.status), "text/plain");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // The delay has to stay well above the 200 ms client limit and below the 10 s request limit
      // used by the TotalTimeout cases.
      std::this_thread::sleep_for(600ms);
      res.set_content("late", "text/plain");
    });
    server_.Get("/from", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/to", 302);
      // The redirect has a body of its own, so a test can tell whether it was handed this response
      // or the one from /to.
      res.set_content("moved", "text/plain");
    });
    server_.Get("/to", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("arrived", "text/plain");
    });
    // Joins method, body, token header and content type with bars. A header that was not sent
    // leaves its field empty, so a plain POST of x comes back as POST|x||.
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Job-Id", "42");
      res.set_content(fmt::format("{}|{}|{}|{}", req.method, req.body,
                                  req.get_header_value("x-kerno-local-token"),
                                  req.get_header_value("Content-Type")),
                      "text/plain");
    };
    server_.Get("/echo", echo);
    server_.Post("/echo", echo);
    server_.Put("/echo", echo);
    server_.Delete("/echo", echo);
    server_.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    server_.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
      std::string seen;
      // The parts sit in a map ordered by name, so the listing is alphabetical whatever order the
      // client sent them in.
      for (const auto& [name, part] : req.files) {
        seen += fmt::format("{}|{}|{}|{}\n", name, part.filename, part.content_type, part.content);
      }
      res.set_content(seen, "text/plain");
    });
    server_.Get("/big-moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/big", 302);
      res.set_content("moved", "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // The provider is called repeatedly with the offset reached so far and sends up to 64 KiB
      // each time. The 1 MiB body takes 16 such pieces, and the call at offset 1048576 reports the
      // end.
      res.set_chunked_content_provider(
          "application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= big_body().size()) {
              sink.done();
              return true;
            }
            const auto piece = std::string_view(big_body()).substr(offset, 64 * 1024);
            return sink.write(piece.data(), piece.size());
          });
    });

    // Binding here, before the thread starts, makes port_ known without any hand-over between
    // threads. The constructor then waits until the server runs, so a test can send its first
    // request at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }

  // stop() makes listen_after_bind return, which lets the thread end; joining first would wait
  // forever.
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }

  std::string url(std::string_view path) const { return loopback_url(port_, path); }

  // Built once, on first use, and initialisation of a local static is thread-safe, so server
  // workers and the test can share it. The letters a to z repeat over 1 MiB, which makes lost or
  // reordered chunks show.
  static const std::string& big_body() {
    static const std::string body = [] {
      std::string s(1 << 20, '\0');
      for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
      return s;
    }();
    return body;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The client is declared after the server so its kept-alive connections close first.
class HttpClientTest : public testing::Test {
 protected:
  LocalServer server_;
  std::shared_ptr<http::HttpClient> client_ = make_client(false);
};

// Sets variables for one test and puts the previous values back.
class EnvGuard {
 public:
  // An empty optional removes the variable. The old value is copied before the change, because the
  // pointer from getenv may become invalid once the environment is modified.
  void set(const char* name, std::optional<std::string> value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    // Restoring in reverse order makes repeated sets of one name work: the value saved first is
    // put back last, and that is the one from before the test.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- Transport failures and the retry rule -----------------------------------------

struct FailureCase {
  const char* name;
  Peer peer;
  Kind kind;
  bool retryable;
  std::string url = {};  // empty: the peer's URL
  std::optional<std::chrono::milliseconds> total_timeout = {};
  // Long enough not to interfere with the other rows; the unanswered connection attempt lowers it
  // to 300 ms so that this limit is the one that ends the request.
  std::chrono::milliseconds connect_timeout = 8s;
  bool abort = false;
};

class TransportFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(TransportFailure, IsClassifiedAndRetriedOnlyWhenNothingCameBack) {
  const FailureCase& c = GetParam();
  // Optional because some rows have no peer, and built in place because RawPeer holds an atomic
  // and cannot be moved. It is declared before the client, so the client is destroyed first.
  std::optional<RawPeer> peer;
  if (c.peer != Peer::None) peer.emplace(c.peer);
  const auto client = make_client(false, {.connect = c.connect_timeout});

  // Rows with Peer::None give their own URL, so the empty optional is not dereferenced. A null
  // function means no abort check, while the abort row's callback asks to stop from its first
  // call, well before its 10 s limit.
  const auto result = client->send({
      .url = c.url.empty() ? peer->url() : c.url,
      .total_timeout = c.total_timeout,
      .should_abort = c.abort ? std::function<bool()>([] { return true; }) : nullptr,
  });

  ASSERT_FALSE(result.has_value()) << "got status " << result->status;
  EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
  EXPECT_FALSE(result.error().message.empty());
  // In the table, refused, unanswered, closed and reset connections may be retried. Once part of a
  // response has arrived, the caller has aborted or the request is invalid, a retry is ruled out.
  EXPECT_EQ(is_retryable_cloud_transport(result.error()), c.retryable);
}

// clang-format off
const FailureCase kFailureCases[] = {
    {.name = "ConnectionRefused", .peer = Peer::Refuses, .kind = Kind::Connect, .retryable = true},
    {.name = "ConnectAttemptUnanswered", .peer = Peer::Backlogged, .kind = Kind::Timeout,
     .retryable = true, .connect_timeout = 300ms},
    {.name = "AcceptedButSilent", .peer = Peer::Silent, .kind = Kind::Timeout, .retryable = true,
     .total_timeout = 1s},
    {.name = "ClosedAfterRequest", .peer = Peer::ClosesAfterRequest, .kind = Kind::Send,
     .retryable = true},
    {.name = "ResetAfterRequest", .peer = Peer::ResetsAfterRequest, .kind = Kind::Send,
     .retryable = true},
    {.name = "BodyCutShort", .peer = Peer::TruncatesBody, .kind = Kind::Body, .retryable = false},
    {.name = "EndlessRedirects", .peer = Peer::RedirectsForever, .kind = Kind::Redirect,
     .retryable = false},
    {.name = "RedirectOffHttp", .peer = Peer::RedirectsToFile, .kind = Kind::Redirect,
     .retryable = false},
    {.name = "AbortedByCaller", .peer = Peer::Silent, .kind = Kind::Aborted, .retryable = false,
     .total_timeout = 10s, .abort = true},
    {.name = "MalformedUrl", .peer = Peer::None, .kind = Kind::InvalidRequest, .retryable = false,
     .url = "http://127.0.0.1:notaport/"},
    {.name = "NonHttpScheme", .peer = Peer::None, .kind = Kind::InvalidRequest, .retryable = false,
     .url = "file:///etc/hostname"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Http, TransportFailure, testing::ValuesIn(kFailureCases), by_name);

// ---- Responses ---------------------------------------------------------------------

struct StatusCase {
  int status;
  bool ok;
};

// Takes the parameter through WithParamInterface, since TestWithParam would bring in a second
// testing::Test base next to the fixture's. The other fixtures with a local server do the same.
class HttpStatus : public HttpClientTest, public testing::WithParamInterface<StatusCase> {};

// An error result is kept for requests that got no usable response. A 404 or 500 is still a value
// with its body intact, and ok() is what separates it from a 200 or 202.
TEST_P(HttpStatus, ComesBackAsResponseNotError) {
  const auto [status, ok] = GetParam();
  const auto result = client_->send({.url = server_.url(fmt::format("/status/{}", status))});

  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->status, status);
  EXPECT_EQ(result->ok(), ok);
  EXPECT_EQ(result->body, fmt::format("status {}", status));
}

INSTANTIATE_TEST_SUITE_P(Http, HttpStatus,
                         testing::Values(StatusCase{200, true}, StatusCase{202, true},
                                         StatusCase{404, false}, StatusCase{500, false}),
                         [](const auto& info) { return std::to_string(info.param.status); });

struct EchoCase {
  const char* method;
  std::string body;
  std::string content_type;
};

class RequestShape : public HttpClientTest, public testing::WithParamInterface<EchoCase> {};

TEST_P(RequestShape, ReachesServerWithMethodBodyAndHeaders) {
  const EchoCase& c = GetParam();
  http::Headers headers{{"x-kerno-local-token", "secret"}};
  // With no content type in the row, the header is left out and the echoed last field must be
  // empty. This also shows that the client adds none by itself: a GET must come back as
  // GET||secret|.
  if (!c.content_type.empty()) headers.emplace_back("Content-Type", c.content_type);

  const auto result = client_->send(
      {.method = c.method, .url = server_.url("/echo"), .headers = headers, .body = c.body});

  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->body, fmt::format("{}|{}|secret|{}", c.method, c.body, c.content_type));
  // The server writes the name as X-Job-Id, so the lookup has to ignore case.
  EXPECT_EQ(result->header("x-job-id"), "42");
}

INSTANTIATE_TEST_SUITE_P(Http, RequestShape,
                         testing::Values(EchoCase{"GET", "", ""},
                                         EchoCase{"POST", R"({"model":"tiny"})",
                                                  "application/json"},
                                         EchoCase{"PUT", "raw bytes", "application/octet-stream"},
                                         EchoCase{"DELETE", "", ""}),
                         [](const auto& info) { return std::string(info.param.method); });

TEST_F(HttpClientTest, IdentifiesItselfWithTheAppUserAgent) {
  const auto result = client_->send({.url = server_.url("/agent")});

  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The version is part of the expected text, so a change to the client's user agent has to be
  // made here as well.
  EXPECT_EQ(result->body, "kerno-desktop/1.0.0");
}

// ---- Time-outs -----------------------------------------------------------------------

struct TimeoutCase {
  const char* name;
  // Without a value the 200 ms client limit applies and the 600 ms answer comes too late; with 10
  // s the same answer arrives in time.
  std::optional<std::chrono::milliseconds> request_timeout;
  bool answered;
};

class TotalTimeout : public HttpClientTest, public testing::WithParamInterface<TimeoutCase> {};

TEST_P(TotalTimeout, RequestValueReplacesClientDefault) {
  const TimeoutCase& c = GetParam();
  // The server answers /slow after 600 ms; the client's own limit is shorter.
  const auto client = make_client(false, {.total = 200ms});

  const auto result =
      client->send({.url = server_.url("/slow"), .total_timeout = c.request_timeout});

  if (c.answered) {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->body, "late");
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::Timeout) << result.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(Http, TotalTimeout,
                         testing::Values(TimeoutCase{"ClientDefaultApplies", std::nullopt, false},
                                         TimeoutCase{"LongerRequestValueWins", 10s, true}),
                         by_name);

// ---- Redirects -----------------------------------------------------------------------

struct RedirectCase {
  const char* name;
  bool follow;
  long status;
  std::string body;
  // Empty for the followed case: the headers must be those of the final response, with nothing
  // left over from the redirect that led to it.
  std::optional<std::string> location;
};

class Redirects : public HttpClientTest, public testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirects, FollowOnlyWhenAsked) {
  const RedirectCase& c = GetParam();
  const auto result = client_->send({.url = server_.url("/from"), .follow_redirects = c.follow});

  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->status, c.status);
  EXPECT_EQ(result->body, c.body);
  EXPECT_EQ(result->header("location"), c.location);
}

INSTANTIATE_TEST_SUITE_P(Http, Redirects,
                         testing::Values(RedirectCase{"Followed", true, 200, "arrived",
                                                      std::nullopt},
                                         RedirectCase{"NotFollowed", false, 302, "moved", "/to"}),
                         by_name);

// ---- Proxy ---------------------------------------------------------------------------

struct ProxyCase {
  const char* name;
  bool client_proxy;
  bool request_no_proxy;
  // Empty means that the request must reach the server.
  std::optional<Kind> failure;
};

class ProxyChoice : public HttpClientTest, public testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyChoice, DeadEnvironmentProxyMattersOnlyWhenHonoured) {
  const ProxyCase& c = GetParam();
  // Refuses connections but holds its port, so any request routed through it fails with Connect,
  // while a direct one still reaches the local server.
  RawPeer dead_proxy(Peer::Refuses);
  EnvGuard env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.set(name, dead_proxy.url());
  }
  // An inherited exclusion list naming the loopback address would bypass the dead proxy and make
  // the ProxyClientUsesEnvironment row fail.
  env.set("no_proxy", std::nullopt);
  env.set("NO_PROXY", std::nullopt);
  // Built after the variables are set, so they are in place both when the client is created and
  // when it sends. The fixture's own client was created earlier and is not used here.
  const auto client = make_client(c.client_proxy);

  const auto result = client->send({.url = server_.url("/to"), .no_proxy = c.request_no_proxy});

  if (c.failure) {
    ASSERT_FALSE(result.has_value()) << "reached the server past a dead proxy";
    EXPECT_EQ(result.error().kind, *c.failure) << result.error().message;
  } else {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->body, "arrived");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Http, ProxyChoice,
    testing::Values(ProxyCase{"ClientWithoutProxyGoesDirect", false, false, std::nullopt},
                    ProxyCase{"RequestWithoutProxyGoesDirect", true, true, std::nullopt},
                    ProxyCase{"ProxyClientUsesEnvironment", true, false, Kind::Connect}),
    by_name);

// ---- Bodies in and out ---------------------------------------------------------------

TEST_F(HttpClientTest, MultipartCarriesFieldsFileNamesAndTypes) {
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and dir holds
  // the real directory name afterwards.
  std::string dir = testing::TempDir() + "kerno-http-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const auto audio = std::filesystem::path(dir) / "clip.wav";
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // client opens it.
  std::ofstream(audio, std::ios::binary) << "RIFF-audio";

  const auto result = client_->send({
      .method = "POST",
      .url = server_.url("/upload"),
      .multipart =
          {
              {.name = "model", .data = "tiny"},
              {.name = "audio", .file = audio, .content_type = "audio/wav"},
              {.name = "notes",
               .data = "abc",
               .filename = "notes.txt",
               .content_type = "text/plain"},
          },
  });
  // Comes before the assertions, because a failing ASSERT returns at once and would leave the
  // directory behind.
  std::filesystem::remove_all(dir);

  ASSERT_TRUE(result.has_value()) << result.error().message;
  // The audio part gets its file name from the last component of the path, and the model field,
  // given neither file name nor type, shows two empty columns. The order is the server's, not that
  // of the request.
  EXPECT_EQ(result->body,
            "audio|clip.wav|audio/wav|RIFF-audio\n"
            "model|||tiny\n"
            "notes|notes.txt|text/plain|abc\n");
}

// The upload route would answer a request that went out, and that would give a result with a
// value. The error therefore shows that the missing file was noticed first.
TEST_F(HttpClientTest, MultipartWithMissingFileIsNeverSent) {
  const auto result = client_->send({
      .method = "POST",
      .url = server_.url("/upload"),
      .multipart = {{.name = "audio", .file = "/nonexistent/clip.wav"}},
  });

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Kind::InvalidRequest);
}

TEST_F(HttpClientTest, StreamedDownloadDeliversOnlyTheFinalBodyInChunks) {
  std::string received;
  std::vector<long> statuses;
  const auto result = client_->send({
      .url = server_.url("/big-moved"),
      .on_body_chunk =
          [&](const http::HttpResponse& head, std::string_view chunk) {
            // Records the status seen with each chunk, so that the body of the 302 response would
            // show up among the entries if it were delivered.
            statuses.push_back(head.status);
            received.append(chunk);
            return true;
          },
  });

  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->status, 200);
  // With a chunk callback set, the body goes to the callback alone and is not collected a second
  // time in the response.
  EXPECT_TRUE(result->body.empty());
  // Compared inside EXPECT_TRUE so that a mismatch prints the received size instead of two strings
  // of 1 MiB.
  EXPECT_TRUE(received == LocalServer::big_body()) << "received " << received.size();
  EXPECT_GT(statuses.size(), 1u);
  // Every chunk must belong to the 200 response; a single one from the redirect makes the counts
  // differ.
  EXPECT_EQ(std::ranges::count(statuses, 200), std::ssize(statuses));
}

// Returning false on the first chunk ends the transfer. It counts as the caller's own abort, so
// the retry rule must refuse it although the connection was fine.
TEST_F(HttpClientTest, StreamedDownloadStopsWhenConsumerRefuses) {
  const auto result = client_->send({
      .url = server_.url("/big"),
      .on_body_chunk = [](const http::HttpResponse&, std::string_view) { return false; },
  });

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, Kind::Aborted) << result.error().message;
  EXPECT_FALSE(is_retryable_cloud_transport(result.error()));
}

// ---- Sharing -------------------------------------------------------------------------

TEST_F(HttpClientTest, ConcurrentRequestsOnOneClientGetTheirOwnAnswers) {
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t) {
    // The thread number is copied because the loop goes on changing t while the worker runs.
    // Everything else is shared by reference, which the joins below keep valid.
    workers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Each body is unique, such as 3-17, and must come back as POST|3-17||, so an answer
        // delivered to the wrong thread is counted.
        const auto body = fmt::format("{}-{}", t, i);
        const auto result =
            client_->send({.method = "POST", .url = server_.url("/echo"), .body = body});
        if (!result || result->body != fmt::format("POST|{}||", body)) ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();

  EXPECT_EQ(wrong.load(), 0);
}

TEST(SharedHttpClient, ConcurrentFirstCallersGetTheSameInstance) {
  // Sized up front so the references held by the threads stay valid. Each thread writes only its
  // own slot, and the slots are read after the joins, so no lock is needed.
  std::vector<std::shared_ptr<http::HttpClient>> seen(8);
  std::vector<std::thread> callers;
  for (auto& slot : seen) {
    callers.emplace_back([&slot] {
      if (auto client = http::http_client()) slot = *client;
    });
  }
  for (auto& c : callers) c.join();

  // Checked first because a failed call leaves its slot null, and if every call failed the
  // equality check below would compare null with null and pass.
  ASSERT_NE(seen.front(), nullptr);
  for (const auto& client : seen) EXPECT_EQ(client, seen.front());
}

}  // namespace
