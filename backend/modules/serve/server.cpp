// `kerno --serve`: the embedded front end and the command bridge over HTTP on 127.0.0.1, for a
// real browser; the module kerno-serve.so. The bridge (/ipc, /events, /asset/) needs the
// per-launch token, as `bridge::serve::request_policy` says; events travel as server-sent events.
#include <httplib.h>

#include <csignal>
#include <future>
#include <iostream>
#include <semaphore>
#include <thread>

#include "bridge/asset_protocol.hpp"
#include "bridge/frontend_pages.hpp"
#include "bridge/serve/event_stream.hpp"
#include "bridge/serve/request_policy.hpp"
#include "bridge/serve/serve_module.hpp"
#include "bridge/command_bridge.hpp"
#include "utils/crypto.hpp"
#include "utils/json_input.hpp"
#include "guarded_server.hpp"

namespace kerno::bridge::serve {

namespace {

// The facts the request policy looks at.
request_policy::RequestFacts facts_of(const httplib::Request& req) {
  auto header = [&req](std::string_view name) -> std::optional<std::string_view> {
    auto it = req.headers.find(std::string(name));
    if (it == req.headers.end()) return std::nullopt;
    return std::string_view(it->second);
  };
  std::optional<std::string_view> query_token;
  if (auto it = req.params.find(std::string(request_policy::kTokenQuery)); it != req.params.end())
    query_token = it->second;
  return {.method = req.method,
          .path = req.path,
          .host = header("Host"),
          .origin = header("Origin"),
          .content_type = header("Content-Type"),
          .header_token = header(request_policy::kTokenHeader),
          .query_token = query_token,
          .content_length = header("Content-Length"),
          .transfer_encoding = header("Transfer-Encoding")};
}

// A request body this large carries a whole segment list (a save). Such requests take one
// of a few turns before their body is parsed and keep it until their answer is set, so a
// burst of saves holds a few parsed lists at once instead of one per request; the others
// wait holding only their body text.
constexpr std::size_t kLargeBodyBytes = 256 * 1024;
constexpr std::ptrdiff_t kLargeRequestTurns = 4;

class LargeRequestTurn {
 public:
  explicit LargeRequestTurn(std::size_t body_bytes) : taken_(body_bytes >= kLargeBodyBytes) {
    if (taken_) turns_.acquire();
  }
  ~LargeRequestTurn() {
    if (taken_) turns_.release();
  }
  LargeRequestTurn(const LargeRequestTurn&) = delete;
  LargeRequestTurn& operator=(const LargeRequestTurn&) = delete;

 private:
  static inline std::counting_semaphore<kLargeRequestTurns> turns_{kLargeRequestTurns};
  bool taken_;
};

std::atomic<bool> g_stop_signal{false};

void on_signal(int) { g_stop_signal.store(true); }

std::optional<int> parse_port(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "--port") {
      try {
        int port = std::stoi(args[i + 1]);
        if (port >= 0 && port <= 65535) return port;
      } catch (...) {
      }
      return std::nullopt;
    }
  return 0;
}

void serve_page(const httplib::Request& req, httplib::Response& res, const base::AppContext& context) {
  auto page = frontend_pages::serve(req.path, context);
  res.status = page.status;
  if (page.csp) {
    res.set_header("Content-Security-Policy", *page.csp + "; frame-ancestors 'none'");
    res.set_header("Cache-Control", "no-store");
  }
  res.set_content(std::move(page.body), page.mime);
}

void serve_asset(const httplib::Request& req, httplib::Response& res) {
  std::string encoded = req.target.substr(std::string_view("/asset/").size());
  encoded = encoded.substr(0, encoded.find('?'));
  std::optional<std::string> range;
  if (req.has_header("Range")) range = req.get_header_value("Range");
  auto a = asset_protocol::serve_asset(encoded, range);
  res.status = a.status;
  if (auto content_range = asset_protocol::content_range(a); !content_range.empty())
    res.set_header("Content-Range", content_range);
  if (a.status >= 400) {
    res.set_content(a.error, "text/plain; charset=utf-8");
    return;
  }
  res.set_header("Accept-Ranges", "bytes");
  std::uint64_t length = a.total_size == 0 ? 0 : a.range.last - a.range.first + 1;
  auto file = std::make_shared<std::ifstream>(a.file, std::ios::binary);
  std::uint64_t first = a.range.first;
  res.set_content_provider(length, a.content_type, [file, first](std::size_t offset, std::size_t want,
                                                                 httplib::DataSink& sink) {
    char buf[64 * 1024];
    file->seekg(static_cast<std::streamoff>(first + offset));
    std::size_t n = std::min(want, sizeof buf);
    file->read(buf, static_cast<std::streamsize>(n));
    auto got = file->gcount();
    if (got <= 0) return false;
    return sink.write(buf, static_cast<std::size_t>(got));
  });
}

int serve(const std::vector<std::string>& args, base::AppConfig config, bridge::Lifecycle lifecycle) {
  auto port = parse_port(args);
  if (!port) {
    std::cerr << "invalid --port value\n";
    return 2;
  }
  GuardedServer server;
  EventStream events;
  // Open event streams end first, so that stopping does not wait for their clients.
  auto stop = [&server, &events] {
    events.close_all();
    server.stop();
  };
  auto runtime = bridge::Runtime::start(std::move(config), std::move(lifecycle),
                                        bridge::Hooks{.window_action = [&](const std::string&) { stop(); }});
  if (!runtime) {
    std::cerr << runtime.error().message << std::endl;
    return runtime.error().exit_code;
  }
  bridge::Runtime& rt = **runtime;
  rt.bridge().set_delivery([&events](const Json& message) { events.publish(dump_json(message)); });
  rt.app().set_exit_listener([&stop](int) { stop(); });

  const std::string token = utils::crypto::to_hex(utils::crypto::random_bytes(16));
  int bound = -1;
  // Byte ranges are answered by the asset protocol alone, never applied a second time.
  // Answers go out uncompressed: on loopback any compressor costs more time than it saves.
  server.set_request_setup([](httplib::Request& req) {
    req.ranges.clear();
    req.headers.erase("Accept-Encoding");
  });
  // Requests of the page keep answering capacity while other local clients use theirs up.
  server.reserve_for_heads_with(token);
  server.set_payload_max_length(request_policy::kMaxCallBodyBytes);
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Frame-Options", "DENY");
    const auto facts = facts_of(req);
    if (!request_policy::allowed(facts, bound, token)) {
      res.status = 403;
      res.set_content("forbidden", "text/plain; charset=utf-8");
    } else if (auto refused = request_policy::body_refusal(facts)) {
      res.status = *refused;
      res.set_content("request body refused", "text/plain; charset=utf-8");
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    // The connection closes after this answer (its body is never read): the client must know,
    // or its next request on the kept-alive connection races the close.
    res.set_header("Connection", "close");
    GuardedServer::close_after_answer();
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post("/ipc", [&](const httplib::Request& req, httplib::Response& res) {
    LargeRequestTurn turn(req.body.size());
    auto call = utils::json_input::parse(req.body, utils::json_input::Repeats::Note);
    if (!call) {
      res.status = 400;
      res.set_content(call.error().message, "text/plain; charset=utf-8");
      return;
    }
    std::promise<Json> answered;
    auto future = answered.get_future();
    if (!rt.bridge().invoke_message(std::move(*call), bridge::Caller{},
                                    [&answered](Json envelope) { answered.set_value(std::move(envelope)); })) {
      res.status = 400;
      res.set_content("missing cmd", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(dump_json(future.get()), "application/json");
  });

  server.Get("/events", [&](const httplib::Request&, httplib::Response& res) {
    auto client = events.connect();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&events, client](std::size_t, httplib::DataSink& sink) {
          auto messages = events.wait(client, std::chrono::seconds(10));
          if (client->closed) return false;
          std::string chunk = messages.empty() ? ": keep-alive\n\n" : "";
          for (const auto& m : messages) chunk += "data: " + m + "\n\n";
          return sink.write(chunk.data(), chunk.size());
        },
        [&events, client](bool) { events.disconnect(client); });
  });

  server.Get(R"(/asset/.*)", [](const httplib::Request& req, httplib::Response& res) { serve_asset(req, res); });
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    serve_page(req, res, rt.context());
  });

  bound = server.bind_loopback(*port);
  if (bound < 0) {
    std::cerr << "unable to listen on 127.0.0.1:" << *port << std::endl;
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);
  std::thread watcher([&stop] {
    while (!g_stop_signal.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop();
  });
  std::cout << "http://127.0.0.1:" << bound << "/?token=" << token << std::endl;
  server.listen_after_bind();
  events.close_all();
  g_stop_signal.store(true);
  watcher.join();
  return rt.app().exit_requested().value_or(0);
}

const serve_module::Api kTable{serve};

}  // namespace

}  // namespace kerno::bridge::serve

extern "C" const kerno::bridge::serve::serve_module::Api* kerno_serve_api() { return &kerno::bridge::serve::kTable; }

extern "C" const char* kerno_serve_build() {
  static const std::string build(kerno::bridge::serve::serve_module::kNames.build);
  return build.c_str();
}
