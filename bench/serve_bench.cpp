// `kerno --serve` as the page sees it: a long file's "load_file" over /ipc when the client
// accepts compression, a second request on a kept-alive connection, and a request with the
// token while 200 slow connections hang on. The server is the built `kerno` (or the one named
// by KERNO_BENCH_SERVE_BINARY, to measure another build the same way).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ab_timer.hpp"
#include "kerno_test_paths.hpp"
#include "segment_lists.hpp"
#include "support/db_fixture.hpp"
#include "support/kerno_serve.hpp"
#include "support/loopback_socket.hpp"
#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace {

using kerno::testing::KernoServe;
using nlohmann::json;

constexpr int kSegments = 5000;
constexpr int kSlowConnections = 200;
// What Chromium sends with every request.
const httplib::Headers kBrowserEncodings = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};

std::string serve_binary() {
  const char* other = std::getenv("KERNO_BENCH_SERVE_BINARY");
  return other && *other ? other : KERNO_BINARY;
}

// A data root with one file of 5,000 segments, served by `kerno --serve`.
struct ServedLibrary {
  kerno::testing::TempDir home;
  std::unique_ptr<KernoServe> server;

  ServedLibrary() {
    if (kerno::testing::invoke(home.path(), "project_list").exit_code != 0)
      throw std::runtime_error("no data root");
    kerno::testing::exec_on(kerno::testing::data_root_for(home.path()) / "kerno.sqlite3",
                            "INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES ('p', 'P', 1, 1);"
                            "INSERT INTO files (id, project_id, name, file_type, created_at_ms, updated_at_ms) "
                            "VALUES ('f', 'p', 'f.txt', 'text', 1, 1);");
    server = std::make_unique<KernoServe>(home.path(), kerno::testing::Env{{"KERNO_SKIP_BUNDLED_ASR", "1"}},
                                          std::nullopt, serve_binary());
    if (server->port() == 0) throw std::runtime_error("kerno --serve did not start");
    const kerno::Json list = kerno::bench::numbered_segments(
        kSegments, 2.0, "seg", "一段长度与真实转写相近的中文语段文本，用于测量桥接应答的速度。");
    const json segments = json::parse(list.dump());
    auto saved = server->call("file_save_segments", {{"fileId", "f"}, {"segments", segments}});
    if (!saved.value("ok", false)) throw std::runtime_error("save failed: " + saved.dump());
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(120, 0);
    // As browsers and curl do: a request's head and body leave at once, so what is timed is
    // the server's answer, not the client's own wait for an acknowledgement.
    c.set_tcp_nodelay(true);
    return c;
  }

  // One /ipc call on `http` with the token and `extra` headers; the answer's size.
  std::size_t call(benchmark::State& st, httplib::Client& http, const json& request,
                   httplib::Headers extra = {}) const {
    extra.emplace("x-kerno-token", server->token());
    auto res = http.Post("/ipc", extra, request.dump(), "application/json");
    if (!res || res->status != 200) {
      st.SkipWithError("no answer");
      return 0;
    }
    return res->body.size();
  }
};

ServedLibrary& library() {
  static ServedLibrary served;
  return served;
}

// Anchor: "load_file" of the 5,000-segment file without Accept-Encoding (sent as it is).
// Program: the same request with Chromium's Accept-Encoding. Each on a fresh connection.
void BM_LoadFileAcceptingCompression(benchmark::State& st) {
  auto& served = library();
  const json request = {{"cmd", "load_file"}, {"args", {{"fileId", "f"}}}};
  std::size_t bytes = 0;
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st)
    timer.iteration(
        st,
        [&] {
          auto http = served.client();
          bytes = served.call(st, http, request);
        },
        [&] {
          auto http = served.client();
          served.call(st, http, request, kBrowserEncodings);
        });
  timer.report(st);
  st.counters["answer_kb"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_LoadFileAcceptingCompression)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// Anchor: "project_list" as the first request of a fresh connection. Program: the same
// request as the second one of a kept-alive connection (the first is not timed).
void BM_SecondRequestOnAKeptAliveConnection(benchmark::State& st) {
  auto& served = library();
  const json request = {{"cmd", "project_list"}};
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    auto kept = served.client();
    kept.set_keep_alive(true);
    served.call(st, kept, request, kBrowserEncodings);
    timer.iteration(
        st,
        [&] {
          auto fresh = served.client();
          served.call(st, fresh, request, kBrowserEncodings);
        },
        [&] { served.call(st, kept, request, kBrowserEncodings); });
  }
  timer.report(st);
}
BENCHMARK(BM_SecondRequestOnAKeptAliveConnection)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// Connections that hold request heads open, a header line each every 300 ms, until destroyed.
class HangingHeads {
 public:
  HangingHeads(int port, int count) {
    for (int i = 0; i < count; ++i) sockets_.push_back(kerno::testing::start_slow_request(port));
    trickle_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        for (const auto& s : sockets_) s->send("X-Slow: 1\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    });
  }

 private:
  std::vector<std::unique_ptr<kerno::testing::LoopbackSocket>> sockets_;
  std::jthread trickle_;
};

// Anchor: "app_version" with the token on an otherwise idle server. Program: the same while
// 200 connections hold request heads open (opened untimed between the two).
void BM_TokenRequestWhileSlowConnectionsHang(benchmark::State& st) {
  auto& served = library();
  const json request = {{"cmd", "app_version"}};
  std::size_t answered = 0;
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    std::unique_ptr<HangingHeads> hanging;
    timer.iteration(
        st,
        [&] {
          auto http = served.client();
          served.call(st, http, request);
        },
        [&] { hanging = std::make_unique<HangingHeads>(served.server->port(), kSlowConnections); },
        [&] {
          auto http = served.client();
          if (served.call(st, http, request) > 0) ++answered;
        });
  }
  timer.report(st);
  st.counters["answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_TokenRequestWhileSlowConnectionsHang)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
