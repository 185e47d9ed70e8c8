/*
 * Checks a local Ollama server with a single request and turns the result into flags, a model
 * count and a sentence for the user. The address is settled and checked before a client is built.
 * Failures up to and including a bad HTTP status leave `reachable` false; after that it stays
 * true, even when the body is not readable JSON. The installed names then feed the count, the two
 * model flags and the choice of message.
 */
#include "llm/ollama.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "utils/http.hpp"
#include "utils/json_input.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"

namespace kerno::llm::ollama {

namespace {

namespace http = utils::http;
namespace rd = utils::record_decode;
using namespace std::chrono_literals;
using utils::text::trim;

constexpr std::string_view kQwen = "qwen2.5:7b";

constexpr rd::Field<OllamaDetectRequest> kFields[] = {
    {"model", nullptr, rd::read_member<&OllamaDetectRequest::model>, false},
    {"tags_url", nullptr, rd::read_member<&OllamaDetectRequest::tags_url>, false},
};

// Text that does not parse as a URL is refused along with other schemes and hosts.
bool is_loopback_http_url(const std::string& text) {
  auto url = utils::url::Url::parse(text);
  if (!url) return false;
  const std::string scheme = url->scheme();
  return (scheme == "http" || scheme == "https") && utils::url::is_loopback_host(url->host());
}

// The other fields keep their defaults, so the configured-model flag stays absent instead of
// claiming the model is missing.
OllamaDetectResponse unreachable(std::string message) {
  OllamaDetectResponse r;
  r.message = std::move(message);
  return r;
}

// Expects {"models": [{"name": "..."}]}. Another shape gives an empty list, and entries without a
// string name are skipped, so the model count is of usable names, not of array entries.
std::vector<std::string> installed_names(const Json& doc) {
  std::vector<std::string> names;
  if (!doc.is_object()) return names;
  auto models = doc.find("models");
  if (models == doc.end() || !models->is_array()) return names;
  for (const auto& item : *models)
    if (item.is_object())
      if (auto name = string_field(item, "name")) names.push_back(std::move(*name));
  return names;
}

}  // namespace

std::expected<OllamaDetectRequest, std::string> OllamaDetectRequest::from_json(const Json& j) {
  return rd::decode_record(j, kFields, "OllamaDetectRequest");
}

Json OllamaDetectResponse::to_json() const {
  Json j = Json::object();
  j["reachable"] = reachable;
  j["modelCount"] = model_count;
  j["hasQwen257b"] = has_qwen257b;
  put_if_present(j, "hasConfiguredModel", has_configured_model);
  j["message"] = message;
  return j;
}

bool ollama_model_installed(const std::vector<std::string>& names, std::string_view model_text) {
  const std::string model = trim(model_text);
  if (model.empty()) return false;
  return std::ranges::any_of(names, [&](const std::string& name) {
    const std::string_view base = std::string_view(name).substr(0, name.find(':'));
    // The added ":" makes the match stop at a whole name: "qwen2.5" matches "qwen2.5:7b", but
    // "qwen2" does not. An installed "llama3" also satisfies "llama3:8b", while two different tags
    // of one model do not match.
    return name == model || name.starts_with(model + ":") || model.starts_with(name + ":") || base == model;
  });
}

OllamaDetectResponse detect_ollama_tags(const std::optional<std::string>& tags_url_in,
                                        const std::optional<std::string>& model_in) {
  std::string tags_url = tags_url_in ? trim(*tags_url_in) : std::string();
  // A blank address counts as none given.
  if (tags_url.empty()) tags_url = kDefaultTagsUrl;
  const std::string model = model_in ? trim(*model_in) : std::string();
  if (!is_loopback_http_url(tags_url))
    return unreachable("Ollama 检测地址必须是本机（127.0.0.1、localhost 或 [::1]）上的 http(s) 地址。");

  auto client = http::build_http_client(false, {.connect = 4s, .total = 4s, .idle = std::nullopt});
  if (!client) return unreachable(fmt::format("无法创建 HTTP 客户端：{}", client.error()));
  http::HttpRequest request;
  request.url = tags_url;
  // The loopback check covered only this URL; a followed redirect could lead to another host.
  request.follow_redirects = false;
  auto response = (*client)->send(request);
  if (!response) {
    // A body error means the server was reached but its reply could not be read, so the advice to
    // install or start Ollama would mislead.
    if (response.error().kind == http::HttpErrorKind::Body)
      return unreachable(fmt::format("读取 Ollama 响应失败：{}", response.error().message));
    return unreachable(fmt::format("未检测到 Ollama 服务（{}）。请安装并启动 Ollama，或执行 ollama serve。详情：{}",
                                   tags_url, response.error().message));
  }
  if (!response->ok()) return unreachable(fmt::format("Ollama 返回 HTTP {}。", response->status));

  OllamaDetectResponse r;
  r.reachable = true;
  auto doc = utils::json_input::parse(utils::text::to_valid_utf8(response->body));
  if (!doc) {
    if (model_in) r.has_configured_model = false;
    r.message = "Ollama 已响应，但模型列表解析失败。";
    return r;
  }
  const auto names = installed_names(*doc);
  r.model_count = static_cast<std::uint32_t>(names.size());
  // A prefix test, so longer tags that begin with qwen2.5:7b count too.
  r.has_qwen257b = std::ranges::any_of(names, [](const std::string& n) { return n.starts_with(kQwen); });
  // Set whenever `model` is not empty, which is what lets the message branch below dereference it
  // after testing for an empty model.
  if (!model.empty()) r.has_configured_model = ollama_model_installed(names, model);
  // Tested first, so a server without models gets the pull advice even when a model is configured.
  if (names.empty()) {
    r.message = "Ollama 已运行，尚未 pull 模型。建议：ollama pull qwen2.5:7b";
  } else if (model.empty()) {
    r.message = r.has_qwen257b ? fmt::format("Ollama 就绪，已安装 {} 个模型（含 qwen2.5:7b）。", names.size())
                               : fmt::format("Ollama 就绪（{} 个模型）。建议 pull qwen2.5:7b 或填写已安装的模型 ID。",
                                             names.size());
  } else if (*r.has_configured_model) {
    r.message = fmt::format("Ollama 就绪，已安装 {} 个模型（含当前模型 {}）。", names.size(), model);
  } else {
    r.message = fmt::format("Ollama 已运行（{} 个模型），但未找到模型「{}」。请 ollama pull 或修改模型 ID。",
                            names.size(), model);
  }
  return r;
}

Json ollama_detect_status(const OllamaDetectRequest& req) { return detect_ollama_tags(req.tags_url, req.model).to_json(); }

}  // namespace kerno::llm::ollama
