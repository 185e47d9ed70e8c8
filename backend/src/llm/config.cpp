/*
 * Produces the provider, model, endpoint and API key that an LLM request needs, either from the
 * settings sent by the front end or from environment variables. Both routes first turn the base
 * URL into a full chat endpoint and only then look for a key, because a stored key is read for the
 * origin of that endpoint. The model-list address is derived from the finished chat address in the
 * same way. Errors are returned as user messages, and nothing is cached here.
 */
#include "llm/config.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "llm/secret_store.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"
#include "utils/url.hpp"

namespace kerno::llm::config {

namespace {

namespace rd = utils::record_decode;
using Bridge = PostprocessRuntimeBridge;

constexpr const char* kInvalidUrl = "自动标点服务地址无效，请检查 API 基址。";
constexpr const char* kHttpsOnly = "自动标点服务地址必须为 HTTPS；本地开发仅允许 loopback HTTP。";
constexpr std::string_view kChatSuffix = "/chat/completions";

constexpr rd::Field<Bridge> kBridgeFields[] = {
    {"provider", nullptr, rd::read_member<&Bridge::provider>, true},
    {"baseUrl", "base_url", rd::read_member<&Bridge::base_url>, true},
    {"model", nullptr, rd::read_member<&Bridge::model>, true},
    {"apiKey", "api_key", rd::read_member<&Bridge::api_key>, false},
    {"apiKeyId", "api_key_id", rd::read_member<&Bridge::api_key_id>, false},
    {"allowInsecureHttp", "allow_insecure_http", rd::read_member<&Bridge::allow_insecure_http>, false},
    {"promptOverrides", "prompt_overrides", rd::read_member<&Bridge::prompt_overrides>, false},
};

// Turns "/v1//" into "/v1" and "/" into an empty view. The result points into the caller's string,
// which must outlive it.
std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> env_value(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  std::string value(raw);
  // The repair function serves as the test: text that it would change was not valid.
  if (utils::text::to_valid_utf8(value) != value) return std::nullopt;
  return value;
}

// Accepts exactly "1", or "true" in any letter case. Everything else, such as "yes" or " 1",
// leaves the switch off, as does an unset variable.
bool insecure_http_switch_on(const std::optional<std::string>& value) {
  return value && (*value == "1" || utils::text::ascii_lower(*value) == "true");
}

// The base URL and the model must be set, while the provider has a default. The key comes last
// because its lookup needs the parsed endpoint.
std::expected<PostprocessConfig, std::string> resolve_from_environment(const std::filesystem::path& root) {
  PostprocessConfig config;
  config.provider = env_value("KERNO_POSTPROCESS_PROVIDER").value_or(kDefaultProvider);
  const auto base_url = env_value("KERNO_POSTPROCESS_BASE_URL");
  if (!base_url)
    return std::unexpected(
        std::string("未配置 LLM：请在「环境 → LLM 配置」填写连接信息，或设置 KERNO_POSTPROCESS_BASE_URL。"));
  auto model = env_value("KERNO_POSTPROCESS_MODEL");
  if (!model) return std::unexpected(std::string("未配置自动标点模型：请设置 KERNO_POSTPROCESS_MODEL。"));
  config.model = std::move(*model);
  std::optional<std::string> key_id = env_value("KERNO_POSTPROCESS_API_KEY_ID");
  if (key_id) key_id = utils::text::trim(*key_id);
  // A blank id counts as no id, so the key lookup falls back to the default one.
  if (key_id && key_id->empty()) key_id.reset();
  auto endpoint =
      parse_postprocess_endpoint(*base_url, insecure_http_switch_on(env_value("KERNO_POSTPROCESS_ALLOW_INSECURE_HTTP")));
  if (!endpoint) return std::unexpected(endpoint.error());
  config.endpoint = std::move(*endpoint);
  auto key = load_postprocess_api_key(root, key_id, config.endpoint);
  if (!key) return std::unexpected(key.error());
  config.api_key = std::move(*key);
  return config;
}

}  // namespace

std::expected<Bridge, std::string> Bridge::from_json(const Json& j) {
  return rd::decode_record(j, kBridgeFields, "PostprocessRuntimeBridge");
}

// Completes the path of a base URL: an empty path or "/" becomes "/v1/chat/completions", "/v2/"
// becomes "/v2/chat/completions", and a path that already ends in the suffix is not extended
// again.
std::expected<std::string, std::string> parse_postprocess_endpoint(std::string_view base_url, bool allow_insecure_http) {
  auto url = utils::url::Url::parse(utils::text::trim(base_url));
  if (!url) return std::unexpected(std::string(kInvalidUrl));
  const std::string scheme = url->scheme();
  // HTTPS may go to any host. Plain HTTP needs both the switch and a loopback host, so turning the
  // switch on does not open it for remote servers.
  const bool allowed =
      scheme == "https" || (scheme == "http" && allow_insecure_http && utils::url::is_loopback_host(url->host()));
  if (!allowed) return std::unexpected(std::string(kHttpsOnly));
  // Kept as a separate string because the trimmed view points into it while set_path changes the
  // URL.
  const std::string path = url->path();
  const std::string_view trimmed = without_trailing_slashes(path);
  if (trimmed.empty()) url->set_path("/v1/chat/completions");
  else if (!trimmed.ends_with(kChatSuffix)) url->set_path(std::string(trimmed) + std::string(kChatSuffix));
  return url->href();
}

// Replaces the chat suffix by "/models": "/v1/chat/completions" gives "/v1/models", and a bare
// "/chat/completions" also gives "/v1/models". A path already ending in "/models" stays, "/api"
// becomes "/api/models", and text that is no URL is returned unchanged.
std::string build_postprocess_models_endpoint(const std::string& chat_url) {
  auto url = utils::url::Url::parse(chat_url);
  if (!url) return chat_url;
  const std::string path = url->path();
  std::string_view p = without_trailing_slashes(path);
  if (p.empty()) {
    url->set_path("/v1/models");
  } else if (p.ends_with(kChatSuffix)) {
    // Trimmed a second time since cutting the suffix can expose another slash, as in
    // "/v1//chat/completions".
    p = without_trailing_slashes(p.substr(0, p.size() - kChatSuffix.size()));
    url->set_path(p.empty() ? std::string("/v1/models") : std::string(p) + "/models");
  } else if (p.ends_with("/models")) {
    url->set_path(std::string(p));
  } else {
    url->set_path(std::string(p) + "/models");
  }
  return url->href();
}

// Text that does not parse as a URL counts as not loopback.
bool is_loopback_endpoint(std::string_view text) {
  auto url = utils::url::Url::parse(text);
  return url && utils::url::is_loopback_host(url->host());
}

// Looks in the secret store first and in the environment second. The final message names the id
// that was really searched, which may be the default instead of the one passed in.
std::expected<std::string, std::string> load_postprocess_api_key(const std::filesystem::path& root,
                                                                 const std::optional<std::string>& key_id,
                                                                 std::string_view endpoint) {
  const std::string id = utils::secret_file_store::valid_key_id_or_default(key_id);
  const auto origin = secret_store::key_origin_of(endpoint);
  if (!origin) return std::unexpected(std::string(kInvalidUrl));
  auto stored = secret_store::llm_secret_store().read_for_host(root, id, *origin);
  if (!stored) return std::unexpected(stored.error());
  // A key saved for another address ends the lookup here. It is neither sent nor replaced by the
  // one from the environment; the user is told both addresses and asked to save a key for the
  // current one.
  if (stored->saved_for)
    return std::unexpected(fmt::format(
        "已保存的 API Key 只用于 {}，不会发送到 {}。请在「环境 → LLM 配置」为当前地址重新填写并保存。", *stored->saved_for,
        *origin));
  if (stored->key) return std::move(*stored->key);
  if (auto from_env = utils::text::trimmed_env("KERNO_POSTPROCESS_API_KEY")) return std::move(*from_env);
  return std::unexpected(
      fmt::format("本地未找到 API Key（标识：{}）。请在「环境 → LLM 配置」重新填写并保存。", id));
}

// Base URL, model and typed key are trimmed before they are tested, so values of spaces alone
// count as missing.
std::expected<PostprocessConfig, std::string> resolve_runtime_postprocess_config(const Bridge& bridge,
                                                                                 const std::filesystem::path& root) {
  const std::string base_url = utils::text::trim(bridge.base_url);
  const std::string model = utils::text::trim(bridge.model);
  const std::string typed_key = utils::text::trim(bridge.api_key);
  if (base_url.empty()) return std::unexpected(std::string("未配置自动标点服务地址。"));
  if (model.empty()) return std::unexpected(std::string("未配置自动标点模型。"));
  auto endpoint = parse_postprocess_endpoint(base_url, bridge.allow_insecure_http);
  if (!endpoint) return std::unexpected(endpoint.error());
  PostprocessConfig config;
  config.provider = utils::text::trim(bridge.provider);
  if (config.provider.empty()) config.provider = kDefaultProvider;
  // The key is chosen in this order: one typed into the request, then the placeholder for a local
  // server, then the stored one. A typed key wins even for a loopback address.
  if (!typed_key.empty()) {
    config.api_key = typed_key;
  } else if (bridge.allow_insecure_http && is_loopback_endpoint(*endpoint)) {
    // A loopback server with the switch on works without any saved key; the store is not read in
    // this case.
    config.api_key = kLoopbackPlaceholderKey;
  } else {
    auto key = load_postprocess_api_key(root, bridge.api_key_id, *endpoint);
    if (!key) return std::unexpected(key.error());
    config.api_key = std::move(*key);
  }
  // Moved only now because the loopback test and the key lookup above still read it.
  config.endpoint = std::move(*endpoint);
  config.model = model;
  return config;
}

// Empty in three cases: no runtime, no overrides in it, or the chosen override not set. Callers
// treat them alike and use their default prompt.
std::optional<std::string> prompt_override(const std::optional<Bridge>& runtime,
                                           std::optional<std::string> PostprocessPromptOverrides::* member) {
  if (!runtime || !runtime->prompt_overrides) return std::nullopt;
  return (*runtime->prompt_overrides).*member;
}

// A runtime from the request is used instead of the environment settings, not merged with them: if
// its model is blank, the result is an error even when the model variable is set.
std::expected<PostprocessConfig, std::string> resolve_postprocess_config(const std::optional<Bridge>& runtime,
                                                                         const std::filesystem::path& root) {
  if (runtime) return resolve_runtime_postprocess_config(*runtime, root);
  return resolve_from_environment(root);
}

std::expected<PostprocessConfig, std::string> resolve_postprocess_config_async(base::AppHandle& app,
                                                                               const std::optional<Bridge>& runtime,
                                                                               const std::filesystem::path& root) {
  // The task borrows both arguments by reference, so they must stay alive until it has finished;
  // the result is taken right here, before the function returns.
  auto resolved = base::blocking_task::run_blocking_task(app, [&] { return resolve_postprocess_config(runtime, root); });
  if (!resolved) return std::unexpected(fmt::format("无法解析 LLM 配置：{}", resolved.error()));
  return std::move(*resolved);
}

}  // namespace kerno::llm::config
