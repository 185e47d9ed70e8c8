/*
 * Wires the engine to cpp-httplib: it sets the limits, the token check and the fallback answers,
 * then binds each path to a small handler that calls into Engine and replies in JSON. A request
 * meets the pre-routing check first, then its route; the handler checks its input and either sets
 * an error answer or passes the values on. Error answers carry a detail string, which the error
 * handler supplies where no handler wrote a body. Handlers run on connection threads and share one
 * Engine by reference.
 */
#include "server.hpp"

#include "connections.hpp"
#include "token.hpp"

#include <fmt/format.h>

#include <fstream>
#include <mutex>
#include <set>

namespace kerno::engine {

namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

void reply(Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void detail(Response& res, int status, std::string_view text) { reply(res, status, {{"detail", text}}); }

// Routes that answer without the local token: the probes of the supervision.
bool is_open_path(const std::string& path) {
  return path == "/" || path == "/health" || path == "/v1/models/prepare-status";
}

// The token check lets a path that is absent here go on to the router, so a mistyped address
// answers 404 instead of 401. A new route that needs the token must be added to this set as well
// as to install_routes.
const std::set<std::string>& known_paths() {
  static const std::set<std::string> paths = {
      "/",
      "/health",
      "/v1/transcribe",
      "/v1/transcribe/async",
      "/v1/transcribe/status",
      "/v1/transcribe/cancel",
      "/v1/models/warmup",
      "/v1/models/prepare-status",
      "/v1/models/prepare/async",
      "/v1/models/prepare-cancel",
      "/v1/models/catalog",
      "/v1/models/unload",
  };
  return paths;
}

// An empty body counts as {}, so callers can leave out optional fields altogether. nullopt means
// the 400 answer is already in res and the handler must just return.
std::optional<json> json_body(const Request& req, Response& res) {
  if (req.body.empty()) return json::object();
  // With exceptions off, a syntax error yields a discarded value, which is_object() refuses along
  // with valid JSON of another type, such as [1] or 7.
  auto body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) {
    detail(res, 400, "invalid_json");
    return std::nullopt;
  }
  return body;
}

// The upload of a transcription request, or an error answer already set.
std::optional<TranscribeRequest> upload(const Request& req, Response& res) {
  if (!req.is_multipart_form_data()) {
    detail(res, 400, "multipart_form_required");
    return std::nullopt;
  }
  if (!req.has_file("file")) {
    detail(res, 400, "file_required");
    return std::nullopt;
  }
  TranscribeRequest request;
  request.audio = req.get_file_value("file").content;
  if (req.has_file("hotwords")) request.hotwords = req.get_file_value("hotwords").content;
  return request;
}

// Appends what a transcription request carried (route and hot words) to the test's log.
void log_request(const std::filesystem::path& log, const Request& req, const TranscribeRequest& request) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  std::ofstream out(log, std::ios::app | std::ios::binary);
  // Hot words come straight from the client and may hold broken UTF-8, on which a plain dump()
  // would throw; replace writes U+FFFD instead.
  out << json{{"route", req.path}, {"hotwords", request.hotwords}}.dump(-1, ' ', false, json::error_handler_t::replace)
      << '\n';
}

// Serves both transcription routes: async returns the job id at once, otherwise the connection is
// held until wait_document returns. The scripted failures come first, so they need no valid
// upload.
void transcribe(Engine& engine, const Request& req, Response& res, bool async) {
  const auto& script = engine.config().script;
  if (script.transcribe_http_500) return detail(res, 500, "scripted_transcribe_failure");
  if (async && script.old_engine) return detail(res, 404, "Not Found");
  auto request = upload(req, res);
  if (!request) return;
  // Logged before submit, because the request is moved into the job queue.
  if (script.request_log) log_request(*script.request_log, req, *request);
  const auto job_id = engine.jobs().submit(std::move(*request));
  if (async) return reply(res, 200, {{"job_id", job_id}, {"phase", "queued"}});
  const ClientLink client(req);
  reply(res, 200, engine.jobs().wait_document(job_id, [&client] { return client.gone(); }));
}

// A POST route whose body (JSON or nothing) is small. The handler sees the body read
// in full; a request without Content-Length or chunked encoding has an empty body
// instead of waiting for the connection to close.
void post_small_body(httplib::Server& server, const std::string& path, httplib::Server::Handler handler) {
  server.Post(path, [handler = std::move(handler)](const Request& req, Response& res,
                                                   const httplib::ContentReader& content) {
    // req is const, and with a content reader httplib leaves its body unfilled, so the handler
    // gets a copy with the body gathered piece by piece.
    Request with_body = req;
    if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      const bool read = content([&with_body](const char* data, std::size_t size) {
        with_body.body.append(data, size);
        return true;
      });
      if (!read) return detail(res, 400, "invalid_body");
    }
    handler(with_body, res);
  });
}

}  // namespace

// The handlers keep a reference to engine, so it must outlive the server's last request.
void install_routes(httplib::Server& server, Engine& engine) {
  server.set_payload_max_length(kMaxUploadBytes);
  server.new_task_queue = [] { return new_connection_threads(); };
  server.set_socket_options(listening_socket_options);

  // Runs before the router and before the body is read, so a refused upload is not taken into
  // memory. An empty configured token turns the check off; open and unknown paths skip it too.
  server.set_pre_routing_handler([&engine](const Request& req, Response& res) {
    const auto& token = engine.config().token;
    if (token.empty() || is_open_path(req.path) || !known_paths().contains(req.path))
      return httplib::Server::HandlerResponse::Unhandled;
    if (token_matches(req.get_header_value(kTokenHeader), token)) return httplib::Server::HandlerResponse::Unhandled;
    detail(res, 401, "invalid_local_token");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_error_handler([](const Request&, Response& res) {
    // httplib calls this for statuses from 400 up; the body test keeps the more exact detail a
    // handler has already written.
    if (res.body.empty()) detail(res, res.status, res.status == 404 ? "Not Found" : "error");
  });
  // The caller gets only internal_error; the exception text goes to stderr, with the method and
  // path but not the headers.
  server.set_exception_handler([](const Request& req, Response& res, std::exception_ptr error) {
    std::string what = "unknown";
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    fmt::print(stderr, "[kerno-asr-sidecar] {} {} failed: {}\n", req.method, req.path, what);
    detail(res, 500, "internal_error");
  });

  server.Get("/health", [&engine](const Request&, Response& res) {
    reply(res, engine.config().script.health_http_status.value_or(200), engine.health());
  });
  server.Get("/", [&engine](const Request&, Response& res) { reply(res, 200, engine.capabilities()); });

  server.Post("/v1/transcribe",
              [&engine](const Request& req, Response& res) { transcribe(engine, req, res, false); });
  server.Post("/v1/transcribe/async",
              [&engine](const Request& req, Response& res) { transcribe(engine, req, res, true); });
  server.Get("/v1/transcribe/status", [&engine](const Request& req, Response& res) {
    const auto job_id = req.get_param_value("job_id");
    if (job_id.empty()) return detail(res, 400, "job_id_required");
    reply(res, 200, engine.jobs().status(job_id));
  });
  post_small_body(server, "/v1/transcribe/cancel", [&engine](const Request& req, Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    // A missing job_id defaults to null and fails the string test, as does a number, so {} and
    // {"job_id": 7} both end in the 400 below.
    const auto job_id = body->value("job_id", json()).is_string() ? (*body)["job_id"].get<std::string>() : "";
    if (job_id.empty()) return detail(res, 400, "job_id_required");
    auto outcome = engine.jobs().cancel(job_id);
    if (outcome.is_null()) outcome = {{"cancelled", false}, {"job_id", job_id}, {"phase", "unknown"}};
    reply(res, 200, outcome);
  });

  post_small_body(server, "/v1/models/warmup", [&engine](const Request&, Response& res) {
    if (auto warmed = engine.model().warm(); !warmed)
      return reply(res, 503, {{"detail", "model_unavailable"}, {"message", warmed.error()}});
    reply(res, 200, {{"status", "ok"}, {"funasr_loaded_model_id", engine.model().loaded_model_id().value_or("")}});
  });
  post_small_body(server, "/v1/models/unload", [&engine](const Request&, Response& res) {
    const bool unloaded = engine.model().unload();
    // Read after unload(), so the answer shows the state it left: null when nothing is loaded.
    const auto loaded = engine.model().loaded_model_id();
    reply(res, 200, {{"status", unloaded ? "unloaded" : "busy"},
                     {"funasr_loaded_model_id", loaded ? json(*loaded) : json()},
                     {"funasr_model_id", engine.config().model.hub_id}});
  });
  server.Get("/v1/models/catalog", [&engine](const Request&, Response& res) { reply(res, 200, engine.catalog()); });
  server.Get("/v1/models/prepare-status",
             [&engine](const Request&, Response& res) { reply(res, 200, engine.prepare().status()); });
  post_small_body(server, "/v1/models/prepare/async", [&engine](const Request& req, Response& res) {
    auto body = json_body(req, res);
    if (!body) return;
    const auto& model_id = body->value("model_id", json());
    const auto& force = body->value("force", json());
    // Absent and explicit null are both accepted and mean the default; {"force": "yes"} is refused
    // instead of being taken as true.
    if ((!model_id.is_null() && !model_id.is_string()) || (!force.is_null() && !force.is_boolean()))
      return detail(res, 400, "invalid_prepare_request");
    auto id = trim(model_id.is_string() ? model_id.get<std::string>() : "");
    // An id that is missing or trimmed to nothing falls back to the configured model; the check
    // below then covers either source.
    if (id.empty()) id = engine.config().model.hub_id;
    if (hub_model_id_problem(id)) return detail(res, 400, "invalid_model_id");
    reply(res, 200, engine.prepare().start(id, force.is_boolean() && force.get<bool>()));
  });
  post_small_body(server, "/v1/models/prepare-cancel",
              [&engine](const Request&, Response& res) { reply(res, 200, engine.prepare().cancel()); });
}

}  // namespace kerno::engine
