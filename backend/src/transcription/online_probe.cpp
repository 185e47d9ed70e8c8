/*
 * Tests whether an online speech-to-text endpoint or a set of Xunfei credentials works, and
 * reports the outcome as a state with optional status, latency and message. A command logs a start
 * line, runs the probe as a blocking task and logs the result. Inside the task stored secrets are
 * filled in first, then the input is checked, then the request is sent. Bad settings, refused keys
 * and network trouble are ordinary responses; the error channel is left for requests that can't be
 * decoded and tasks that don't finish.
 */
#include "transcription/online_probe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "base/desktop_log.hpp"
#include "transcription/online_api_key_cmd.hpp"
#include "transcription/online_bridge.hpp"
#include "transcription/online_secret_store.hpp"
#include "transcription/providers/xunfei_speed_asr/probe.hpp"
#include "utils/arg_decode.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"

namespace kerno::transcription::online_probe {

namespace http = utils::http;
namespace rd = utils::record_decode;
using probe_http::ProbeClients;
using base::desktop_log::append_desktop_log_line;
using std::chrono::steady_clock;

namespace {

// The fields of a record sent as an object (by key) or as an array (in order).
class RecordFields {
 public:
  // An array may leave out the last `optional_tail` fields.
  static std::expected<RecordFields, std::string> of(const Json& j, const char* record,
                                                     std::vector<const char*> keys, std::size_t optional_tail = 0) {
    // With four keys and a tail of one, sizes 3 and 4 pass: 2 + 1 is below 4 and 5 is above it.
    // Adding the tail to the size avoids an unsigned subtraction.
    if (j.is_array() && (j.size() > keys.size() || j.size() + optional_tail < keys.size()))
      return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", j.size(), record,
                                         keys.size()));
    if (!j.is_array() && !j.is_object()) return std::unexpected(utils::arg_decode::invalid_type(j, fmt::format("struct {}", record)));
    return RecordFields(j, std::move(keys));
  }

  // The field's value; none when an object or a short array lacks it.
  const Json* find(std::size_t index) const {
    // The same index serves both forms: a position in the array, or the place of the name in the
    // key list.
    if (json_.is_array()) return index < json_.size() ? &json_[index] : nullptr;
    auto it = json_.find(keys_[index]);
    return it == json_.end() ? nullptr : &*it;
  }

  // Missing means that the field isn't there at all; a null that is present goes to the decoder,
  // which judges it by the type T.
  template <class T>
  std::expected<T, std::string> required(std::size_t index) const {
    const Json* value = find(index);
    if (!value) return std::unexpected(fmt::format("missing field `{}`", keys_[index]));
    return utils::arg_decode::decode_value<T>(*value);
  }

 private:
  // Keeps a reference to the JSON value, not a copy, so the value must outlive this object.
  RecordFields(const Json& j, std::vector<const char*> keys) : json_(j), keys_(std::move(keys)) {}
  const Json& json_;
  std::vector<const char*> keys_;
};

// Only the key id has a second spelling; the other two fields are known by a single name.
constexpr rd::Field<StoredKeyHeader> kStoredKeyFields[] = {
    {"apiKeyId", "api_key_id", rd::read_member<&StoredKeyHeader::api_key_id>, true},
    {"header", nullptr, rd::read_member<&StoredKeyHeader::header>, false},
    {"scheme", nullptr, rd::read_member<&StoredKeyHeader::scheme>, false},
};

// Absent and null both give no header list, while an empty object gives an empty one. A single
// value that isn't a string fails the whole request.
std::expected<std::optional<http::Headers>, std::string> decode_headers(const Json* value) {
  if (!value || value->is_null()) return std::optional<http::Headers>();
  if (!value->is_object()) return std::unexpected(utils::arg_decode::invalid_type(*value, "a map"));
  http::Headers out;
  for (const auto& [name, v] : value->items()) {
    if (!v.is_string()) return std::unexpected(utils::arg_decode::invalid_type(v, "a string"));
    out.emplace_back(name, v.get<std::string>());
  }
  return out;
}

// Starts a response with no status or latency, for outcomes known without an answer or to be
// completed by the caller.
SttOnlineProbeResponse verdict(std::string state, const std::string& url, std::optional<std::string> message = {}) {
  return SttOnlineProbeResponse{.state = std::move(state), .endpoint = url, .message = std::move(message)};
}

std::string optional_field(const auto& value) { return value ? fmt::format("{}", *value) : std::string("-"); }

// The level follows availability, so a reachable endpoint that answers 401 is still logged as
// WARN. Values that are absent appear as "-", which keeps the line's layout fixed.
void log_done(const std::filesystem::path& log_root, const char* event, const SttOnlineProbeResponse& r) {
  append_desktop_log_line(log_root, fmt::format("{} {} state={} status={} latency_ms={} message={}",
                                                r.available ? "INFO" : "WARN", event, r.state, optional_field(r.status),
                                                optional_field(r.latency_ms), optional_field(r.message)));
}

// Shared frame of both probes. The done line is written only when the task returned a response; if
// it didn't, the log holds just the start line and the caller gets an error.
template <class Probe>
std::expected<SttOnlineProbeResponse, std::string> run_probe(base::AppHandle& app, const std::filesystem::path& log_root,
                                                             const std::string& start_line, const char* done_event,
                                                             Probe probe) {
  append_desktop_log_line(log_root, start_line);
  auto reply = base::blocking_task::run_blocking_task(app, std::move(probe));
  if (!reply) return std::unexpected(fmt::format("探测任务被取消：{}", reply.error()));
  log_done(log_root, done_event, *reply);
  return std::move(*reply);
}

}  // namespace

std::expected<StoredKeyHeader, std::string> StoredKeyHeader::from_json(const Json& j) {
  return rd::decode_record(j, kStoredKeyFields, "StoredKeyHeader");
}

std::expected<SttOnlineProbeRequest, std::string> SttOnlineProbeRequest::from_json(const Json& j) {
  // The indices used below are positions in this list, so the two must change together. The tail
  // of one allows arrays without the stored key.
  auto fields = RecordFields::of(j, "SttOnlineProbeRequest", {"url", "headers", "timeoutMs", "storedKey"}, 1);
  if (!fields) return std::unexpected(fields.error());
  auto url = fields->required<std::string>(0);
  if (!url) return std::unexpected(url.error());
  auto headers = decode_headers(fields->find(1));
  if (!headers) return std::unexpected(headers.error());
  auto timeout = fields->required<std::uint64_t>(2);
  if (!timeout) return std::unexpected(timeout.error());
  std::optional<StoredKeyHeader> stored_key;
  if (const Json* value = fields->find(3)) {
    // Decoded as an optional, so that an explicit null means the same as leaving the field out.
    auto decoded = utils::arg_decode::decode_value<std::optional<StoredKeyHeader>>(*value);
    if (!decoded) return std::unexpected(decoded.error());
    stored_key = std::move(*decoded);
  }
  return SttOnlineProbeRequest{std::move(*url), std::move(*headers), *timeout, std::move(stored_key)};
}

std::expected<SttXunfeiCredentialProbeRequest, std::string> SttXunfeiCredentialProbeRequest::from_json(const Json& j) {
  // Arrays of four to six values are taken; the two stored-secret ids at the end may be left out.
  auto fields = RecordFields::of(j, "SttXunfeiCredentialProbeRequest",
                                 {"appId", "apiKey", "apiSecret", "timeoutMs", "apiKeyId", "apiSecretId"}, 2);
  if (!fields) return std::unexpected(fields.error());
  SttXunfeiCredentialProbeRequest out;
  // The order has to match the first three keys above, as index i selects both the field and its
  // target.
  std::string* texts[] = {&out.app_id, &out.api_key, &out.api_secret};
  for (std::size_t i = 0; i < 3; ++i) {
    auto text = fields->required<std::string>(i);
    if (!text) return std::unexpected(text.error());
    *texts[i] = std::move(*text);
  }
  auto timeout = fields->required<std::uint64_t>(3);
  if (!timeout) return std::unexpected(timeout.error());
  out.timeout_ms = *timeout;
  std::optional<std::string>* ids[] = {&out.api_key_id, &out.api_secret_id};
  for (std::size_t i = 0; i < 2; ++i) {
    // The ids follow the time-out at index 3, hence the offset of 4. In an array of five only the
    // first id is set.
    const Json* value = fields->find(4 + i);
    if (!value) continue;
    auto id = utils::arg_decode::decode_value<std::optional<std::string>>(*value);
    if (!id) return std::unexpected(id.error());
    *ids[i] = std::move(*id);
  }
  return out;
}

// State and availability are written for each response; the remaining keys go through the helper
// for optional values.
void to_json(Json& j, const SttOnlineProbeResponse& r) {
  j = Json::object();
  j["state"] = r.state;
  j["available"] = r.available;
  put_if_present(j, "endpoint", r.endpoint);
  put_if_present(j, "status", r.status);
  put_if_present(j, "latencyMs", r.latency_ms);
  put_if_present(j, "message", r.message);
}

std::chrono::milliseconds clamp_probe_timeout(std::uint64_t timeout_ms) {
  // Zero asks for the longest wait, not the shortest, and has to be caught before the clamp, which
  // would raise it to the minimum.
  if (timeout_ms == 0) return std::chrono::milliseconds(kMaxTimeoutMs);
  return std::chrono::milliseconds(std::clamp(timeout_ms, kMinTimeoutMs, kMaxTimeoutMs));
}

// Sends one GET and turns whatever happens into a response, never an error. The status can arrive
// in two ways, from the body callback or from a finished transfer, and its absence means that no
// usable answer came.
SttOnlineProbeResponse send_probe_get(const http::HttpClient& client, const std::string& url,
                                      const http::Headers& headers, std::chrono::milliseconds timeout) {
  const auto start = steady_clock::now();
  auto elapsed_ms = [&] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start).count());
  };
  http::HttpRequest request{.method = "GET", .url = url, .headers = {{"accept", "application/json"}},
                            .total_timeout = timeout, .redirects_keep_host = true};
  // The caller's headers follow the default "accept" and don't replace it.
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  // The status is all that counts: the transfer stops at the first byte of the body.
  std::optional<long> status;
  std::uint64_t latency = 0;
  // Returning false stops the transfer, so the send may then report a failure although the server
  // answered. That is why the status and latency are saved here and the code below tests the
  // status, not the send result.
  request.on_body_chunk = [&](const http::HttpResponse& head, std::string_view) {
    status = head.status;
    latency = elapsed_ms();
    return false;
  };
  auto sent = client.send(request);
  // Covers answers that finish without a body, for which the callback isn't called.
  if (sent) {
    status = sent->status;
    latency = elapsed_ms();
  }
  // A successful send has set the status just above, so in this branch the send has failed and
  // reading its error is valid.
  if (!status) {
    SttOnlineProbeResponse out = verdict("network-error", url);
    out.latency_ms = elapsed_ms();
    if (sent.error().kind == http::HttpErrorKind::Timeout) {
      out.state = "timeout";
      out.message = fmt::format("探测超时（{}ms）。", timeout.count());
    } else if (sent.error().kind == http::HttpErrorKind::Connect) {
      out.message = fmt::format("无法连接：{}", sent.error().message);
    } else {
      out.message = sent.error().message;
    }
    return out;
  }
  SttOnlineProbeResponse out = verdict("http-error", url);
  out.status = static_cast<std::uint16_t>(*status);
  out.latency_ms = latency;
  // Only 2xx counts as available. Redirect answers, 404 and 500 keep the state "http-error" with a
  // message such as "HTTP 404".
  if (*status >= 200 && *status < 300) {
    out.state = "available";
    out.available = true;
  } else if (*status == 401) {
    out.state = "unauthorized";
    out.message = "密钥被拒绝 (401)。";
  } else if (*status == 403) {
    out.state = "forbidden";
    out.message = "访问被拒绝 (403)。";
  } else if (*status == 405) {
    // Gets its own state because the server did answer: a transcription endpoint may accept POST
    // only, so this doesn't show that the URL is wrong.
    out.state = "method-not-allowed";
    out.message = "端点可达但不接受 GET；请确认转写 POST URL 正确，或使用厂商默认探测点。";
  } else {
    out.message = fmt::format("HTTP {}", *status);
  }
  return out;
}

// Checks the URL, cleans the headers and probes through the proxied client, with a second try on
// the direct one. Blocks for up to two time-outs in a row, one for each try.
SttOnlineProbeResponse probe_stt_online_health_blocking(const SttOnlineProbeRequest& request,
                                                        const ProbeClients& clients) {
  const std::string url = utils::text::trim(request.url);
  if (url.empty()) return SttOnlineProbeResponse{.state = "unconfigured", .message = "未配置在线 STT URL。"};
  // Tested before any header is prepared, so a refused URL causes no traffic.
  if (!online_bridge::is_allowed_stt_transcribe_url(url))
    return verdict("unconfigured", url, "在线 STT 端点须使用 HTTPS；仅 localhost / 127.0.0.1 / ::1 允许 HTTP。");
  const auto timeout = clamp_probe_timeout(request.timeout_ms);
  http::Headers headers;
  for (const auto& [name, value] : request.headers.value_or(http::Headers{})) {
    std::string trimmed = utils::text::trim(name);
    // A header with an invalid name or value is left out and the probe goes on without it; names
    // are trimmed first, values are not.
    if (http::is_valid_header_name(trimmed) && http::is_valid_header_value(value))
      headers.emplace_back(std::move(trimmed), value);
  }
  auto first = send_probe_get(*clients.proxied, url, headers, timeout);
  // Any HTTP answer is final, even 401 or 500: the endpoint was reached, so a second route would
  // add nothing.
  if (first.state != "network-error" && first.state != "timeout") return first;
  auto second = send_probe_get(*clients.direct, url, headers, timeout);
  // When the direct try can't reach the host either, the first result is the one shown. A first
  // time-out followed by a direct connection error thus stays "timeout", while a direct time-out
  // or HTTP answer replaces the first result.
  if (second.state == "network-error" && !second.status && !second.available) return first;
  return second;
}

SttOnlineProbeResponse probe_xunfei_credentials_blocking(const SttXunfeiCredentialProbeRequest& request,
                                                         const http::HttpClient& client) {
  namespace probe = providers::xunfei_speed_asr::probe;
  const std::string app_id = utils::text::trim(request.app_id);
  const std::string api_key = utils::text::trim(request.api_key);
  const std::string api_secret = utils::text::trim(request.api_secret);
  // All three values are needed, so a blank one gives "unconfigured" without a request.
  if (app_id.empty() || api_key.empty() || api_secret.empty())
    return verdict("unconfigured", probe::probe_url(), "请填写 AppID、APISecret、APIKey。");
  return probe::probe_credentials_blocking(app_id, api_key, api_secret, clamp_probe_timeout(request.timeout_ms),
                                           client);
}

// Builds the value of the key header. Without a scheme the key is used exactly as stored,
// untrimmed; with one, a prefix already typed into the key is removed so that it doesn't appear
// twice.
std::string key_header_value(const std::optional<std::string>& scheme, std::string_view key) {
  const std::string name = scheme ? utils::text::trim(*scheme) : std::string();
  if (name.empty()) return std::string(key);
  std::string bare = utils::text::trim(key);
  // The prefix is matched in any case and cut from the original text, which keeps the key's own
  // case: scheme "Token" with key "bearer aBc" gives "Token aBc".
  for (std::string_view typed : {"bearer ", "token "})
    if (utils::text::ascii_lower(bare).starts_with(typed)) bare = utils::text::trim(std::string_view(bare).substr(typed.size()));
  return name + " " + bare;
}

// Adds the stored key as a header to a copy of the request. The failure side is a ready probe
// response, so a key that can't be used shows up as "unconfigured" instead of a command error.
std::expected<SttOnlineProbeRequest, SttOnlineProbeResponse> with_stored_key(const SttOnlineProbeRequest& request,
                                                                              const std::filesystem::path& root) {
  if (!request.stored_key) return request;
  const std::string url = utils::text::trim(request.url);
  // The request goes back unchanged because the probe repeats this test and words the answer; the
  // store isn't asked for such a URL.
  if (url.empty() || !online_bridge::is_allowed_stt_transcribe_url(url)) return request;
  const auto& stored = *request.stored_key;
  const std::string id = online_api_key_cmd::effective_key_id(stored.api_key_id);
  auto key = online_secret_store::stt_secret_for_url(root, id, url);
  if (!key) return std::unexpected(verdict("unconfigured", url, key.error()));
  SttOnlineProbeRequest keyed = request;
  // The request may come without a header list, so one is created before the key is appended.
  if (!keyed.headers) keyed.headers.emplace();
  keyed.headers->emplace_back(stored.header, key_header_value(stored.scheme, *key));
  return keyed;
}

std::expected<SttOnlineProbeResponse, std::string> run_online_health_probe(base::AppHandle& app,
                                                                           const std::filesystem::path& log_root,
                                                                           const SttOnlineProbeRequest& request,
                                                                           const ProbeClients& clients) {
  // Scheme, host, port and path only: a query may carry a key.
  return run_probe(app, log_root, fmt::format("INFO stt_probe_start url={}", utils::url::endpoint_for_log(request.url)),
                   "stt_probe_done", [request, clients, log_root] {
                     // The store is read inside the task, not by the calling thread. Request,
                     // clients and root are captured by value, so the task doesn't depend on the
                     // caller's references.
                     auto keyed = with_stored_key(request, log_root);
                     if (!keyed) return keyed.error();
                     return probe_stt_online_health_blocking(*keyed, clients);
                   });
}

// Fills a blank API key or secret from the store, in a copy. The lookup uses the probe's fixed
// URL, since this request carries none; the app id has no stored counterpart and must be typed.
std::expected<SttXunfeiCredentialProbeRequest, SttOnlineProbeResponse> with_stored_credentials(
    const SttXunfeiCredentialProbeRequest& request, const std::filesystem::path& root) {
  const std::string url = providers::xunfei_speed_asr::probe::probe_url();
  SttXunfeiCredentialProbeRequest filled = request;
  const std::pair<std::string*, const std::optional<std::string>*> slots[] = {
      {&filled.api_key, &request.api_key_id}, {&filled.api_secret, &request.api_secret_id}};
  for (const auto& [secret, id] : slots) {
    // A typed value wins. A blank one without an id is left blank, and the probe then answers
    // "unconfigured".
    if (!utils::text::trim(*secret).empty() || !*id) continue;
    auto stored = online_secret_store::stt_secret_for_url(root, online_api_key_cmd::effective_key_id(**id), url);
    if (!stored) return std::unexpected(verdict("unconfigured", url, stored.error()));
    *secret = std::move(*stored);
  }
  return filled;
}

std::expected<SttOnlineProbeResponse, std::string> run_xunfei_credentials_probe(
    base::AppHandle& app, const std::filesystem::path& log_root, const SttXunfeiCredentialProbeRequest& request,
    const ProbeClients& clients) {
  // The start line names no credentials. Only the proxied client is passed on, so this probe has
  // no second try over a direct connection.
  return run_probe(app, log_root, "INFO stt_probe_xunfei_start", "stt_probe_xunfei_done",
                   [request, client = clients.proxied, log_root] {
                     auto filled = with_stored_credentials(request, log_root);
                     if (!filled) return filled.error();
                     return probe_xunfei_credentials_blocking(*filled, *client);
                   });
}

std::expected<SttOnlineProbeResponse, std::string> stt_probe_online_health(base::AppHandle& app, const DbState& state,
                                                                           const SttOnlineProbeRequest& req) {
  // The app data root serves both as the place for the log and as the root of the secret store.
  return run_online_health_probe(app, state.app_data_root, req, probe_http::shared_probe_clients());
}

std::expected<SttOnlineProbeResponse, std::string> stt_probe_xunfei_credentials(
    base::AppHandle& app, const DbState& state, const SttXunfeiCredentialProbeRequest& req) {
  return run_xunfei_credentials_probe(app, state.app_data_root, req, probe_http::shared_probe_clients());
}

}  // namespace kerno::transcription::online_probe
