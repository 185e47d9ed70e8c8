// The `--serve` HTTP server in this process: how its end of a connection sends, and
// connections that hold request heads open.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serve/guarded_server.hpp"
#include "support/loopback_socket.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

std::optional<sockaddr_in> address_of(int fd, bool peer) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
               : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (r != 0 || addr.sin_family != AF_INET) return std::nullopt;
  return addr;
}

bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The descriptor of this process whose two ends are `client`'s ends swapped: the server's side.
std::optional<int> server_end_of(int client) {
  auto local = address_of(client, false);
  auto remote = address_of(client, true);
  if (!local || !remote) return std::nullopt;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    auto theirs = address_of(fd, false);
    auto their_peer = address_of(fd, true);
    if (fd != client && theirs && their_peer && same_address(*theirs, *remote) && same_address(*their_peer, *local))
      return fd;
  }
  return std::nullopt;
}

// A server on a free loopback port that answers "/word" with "kerno" and reserves capacity
// for heads with "mark-7f3a"; `add_routes` adds more.
class LoopbackServerTest : public ::testing::Test {
 protected:
  explicit LoopbackServerTest(bridge::serve::ConnectionLimits limits = {}) : server_(limits) {}
  virtual void add_routes() {}

  void SetUp() override {
    server_.Get("/word", [](const httplib::Request&, httplib::Response& res) { res.set_content("kerno", "text/plain"); });
    add_routes();
    server_.reserve_for_heads_with("mark-7f3a");
    port_ = server_.bind_loopback(0);
    ASSERT_GT(port_, 0);
    listener_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    server_.stop();
    listener_.join();
  }

  bridge::serve::GuardedServer server_;
  int port_ = 0;
  std::thread listener_;
};

using GuardedServerTest = LoopbackServerTest;

// Head and body leave in two writes; with Nagle's algorithm on, every answer after the first
// on a kept-alive connection would wait for the client's delayed acknowledgement.
TEST_F(GuardedServerTest, TheServersEndOfAConnectionSendsWithoutDelay) {
  LoopbackSocket client(port_);
  ASSERT_TRUE(client.connected());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    client.send("GET /word HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n");
    auto answer = client.read_answer(5);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_TRUE(answer.ends_with("kerno")) << answer;
  }
  auto server_end = server_end_of(client.fd());
  ASSERT_TRUE(server_end) << "the server closed a kept-alive connection";
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  ASSERT_EQ(::getsockopt(*server_end, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0);
}

// Unfinished heads wait without a thread each, so they cannot push a request into 503.
TEST_F(GuardedServerTest, ARequestIsAnsweredWhileTwoHundredHeadsHang) {
  std::vector<std::unique_ptr<LoopbackSocket>> hanging;
  for (int i = 0; i < 200; ++i) hanging.push_back(start_slow_request(port_));
  for (const auto& h : hanging) ASSERT_TRUE(h->connected());
  for (const char* header : {"X-Mark: mark-7f3a", "X-Other: 1"}) {
    SCOPED_TRACE(header);
    LoopbackSocket client(port_);
    client.send("GET /word HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" + header + "\r\n\r\n");
    auto answer = client.read_answer(5);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_TRUE(answer.ends_with("kerno")) << answer;
  }
  for (const auto& h : hanging) EXPECT_TRUE(h->open());
}

// Readers that ask for a large script and never read its answer, against a server with
// little capacity and a short write time-out.
class UnreadAnswersTest : public LoopbackServerTest {
 protected:
  static constexpr std::size_t kScriptBytes = 8 * 1024 * 1024;  // more than both socket buffers hold
  static constexpr int kUnreadReaders = 12;

  UnreadAnswersTest()
      : LoopbackServerTest({.max_answering = 4, .reserved_for_marked = 2, .write_timeout = std::chrono::milliseconds(1000)}) {}

  void add_routes() override {
    server_.Get("/entry.js", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kScriptBytes, "text/javascript", [](std::size_t, std::size_t want, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, ';');
        return sink.write(chunk.data(), std::min(want, chunk.size()));
      });
    });
  }

  std::string request(std::string_view path, std::string_view header = "X-Other: 1") const {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n" +
           std::string(header) + "\r\n\r\n";
  }
};

TEST_F(UnreadAnswersTest, PageLoadsAreAnsweredAndTheReadersThatDoNotReadAreDropped) {
  std::vector<std::unique_ptr<LoopbackSocket>> unread;
  for (int i = 0; i < kUnreadReaders; ++i) {
    auto reader = std::make_unique<LoopbackSocket>(port_);
    ASSERT_TRUE(reader->connected());
    int small = 4096;
    ::setsockopt(reader->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    reader->send(request("/entry.js"));
    unread.push_back(std::move(reader));
  }
  // Every reader has its answer coming (or a refusal): the server is sending to all of them.
  for (const auto& reader : unread) {
    pollfd p{reader->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 60000), 1) << "no answer started";
  }

  for (const char* header : {"X-Mark: mark-7f3a", "X-Other: 1"}) {
    SCOPED_TRACE(header);
    LoopbackSocket client(port_);
    client.send(request("/word", header));
    auto answer = client.read_answer(5);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_TRUE(answer.ends_with("kerno")) << answer;
  }

  auto all_dropped = [&] {
    return std::ranges::none_of(unread, [](const auto& reader) { return server_end_of(reader->fd()).has_value(); });
  };
  EXPECT_TRUE(wait_until(all_dropped, std::chrono::seconds(60))) << "a reader that does not read is still served";
}

}  // namespace
}  // namespace kerno::testing
