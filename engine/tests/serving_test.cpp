// The server under pressure: one listener per port, probes answered while uploads and
// waiting transcriptions hold connections, jobs of clients that hung up, bodiless POSTs.

#include "engine_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace kerno::engine::testing {
namespace {

using namespace std::chrono_literals;

// A raw TCP connection to the engine, for requests no HTTP client would send.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(std::string_view text) { return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }
  // Everything up to the end of the headers (or what came within two seconds).
  std::string read_head() {
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[1024];
    while (got.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
  bool connected_ = false;
};

nlohmann::json health_counts(const EngineProcess& engine) {
  auto client = engine.client(false);
  return json_of(client.Get("/health"));
}

TEST(ServingTest, SecondEngineOnATakenPortExitsWithItsBindError) {
  EngineProcess first(Env{});
  ASSERT_TRUE(first.running());
  EXPECT_EQ(run_engine_to_exit(Env{{"ASR_PORT", std::to_string(first.port())}}), 3);
  EXPECT_EQ(health_counts(first)["service"], "kerno-asr");
}

TEST(ServingTest, ProbesAnswerWhileUploadsAndWaitingTranscriptionsHoldConnections) {
  WindowHold hold;  // never released: the transcriptions wait until their clients stop
  EngineProcess engine(Env{{"KERNO_LOCAL_TOKEN", kToken}, {"KERNO_ASR_SCRIPT_SEGMENTS", "1"}, hold.env()});
  ASSERT_TRUE(engine.running());
  // Eight uploads that announce a large body and send only its first bytes.
  std::vector<std::unique_ptr<RawConnection>> uploads;
  for (int i = 0; i < 8; ++i) {
    auto conn = std::make_unique<RawConnection>(engine.port());
    ASSERT_TRUE(conn->connected());
    ASSERT_TRUE(conn->send(std::string("POST /v1/transcribe HTTP/1.1\r\nHost: 127.0.0.1\r\nx-kerno-local-token: ") +
                           kToken +
                           "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 10000000\r\n\r\n--b\r\n"));
    uploads.push_back(std::move(conn));
  }
  // Eight synchronous transcriptions waiting behind one another.
  const auto audio = placeholder_audio(engine.dir());
  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int i = 0; i < 8; ++i) clients.push_back(std::make_unique<httplib::Client>(engine.client()));
  std::vector<std::future<void>> waiting;
  for (auto& client : clients) waiting.push_back(std::async(std::launch::async, [&] { post_audio(*client, "/v1/transcribe", audio); }));
  nlohmann::json health;
  EXPECT_TRUE(eventually([&] {
    health = health_counts(engine);
    return health["inference_queue_running"] == 1 && health["inference_queue_pending"] == 7;
  })) << health.dump();

  // Nothing above ever lets go of its connection, so a probe that waits behind them is never answered.
  auto probe = engine.client();
  auto answered = probe.Get("/health");
  ASSERT_TRUE(answered) << "no /health answer";
  EXPECT_EQ(answered->status, 200);
  auto status = probe.Get("/v1/transcribe/status?job_id=job-none");
  ASSERT_TRUE(status);
  EXPECT_EQ(json_of(status)["phase"], "unknown");
  auto cancel = probe.Post("/v1/transcribe/cancel", R"({"job_id":"job-none"})", "application/json");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->status, 200);
  for (auto& client : clients) client->stop();
  for (auto& w : waiting) w.wait();
}

TEST(ServingTest, ClientThatHangsUpEndsItsJob) {
  WindowHold hold;  // never released: only a cancel ends a window
  EngineProcess engine(Env{{"KERNO_ASR_SCRIPT_SEGMENTS", "1"}, hold.env()});
  ASSERT_TRUE(engine.running());
  const auto audio = placeholder_audio(engine.dir());
  for (int i = 0; i < 2; ++i) {
    auto client = engine.client(false);
    client.set_read_timeout(0, 500'000);
    EXPECT_FALSE(post_audio(client, "/v1/transcribe", audio)) << "the transcription should still be running";
  }
  // Both clients are gone: the running job and the queued one end.
  nlohmann::json health;
  EXPECT_TRUE(eventually([&] {
    health = health_counts(engine);
    return health["inference_queue_running"] == 0 && health["inference_queue_pending"] == 0;
  })) << health.dump();
  EXPECT_NE(engine.log().find("client disconnected"), std::string::npos) << engine.log();
}

TEST(ServingTest, PostWithoutContentLengthIsAnEmptyBody) {
  EngineProcess engine(Env{});
  ASSERT_TRUE(engine.running());
  RawConnection conn(engine.port());
  ASSERT_TRUE(conn.connected());
  ASSERT_TRUE(conn.send("POST /v1/models/unload HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const auto head = conn.read_head();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
}

}  // namespace
}  // namespace kerno::engine::testing
