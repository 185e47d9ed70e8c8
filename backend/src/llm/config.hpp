#pragma once
// The LLM connection: the settings a request carries (or the KERNO_POSTPROCESS_
// environment variables when it carries none) resolved into one checked chat-completions
// connection, with the endpoint rules, the models-list URL and the API-key lookup. Every
// request resolves afresh; nothing is cached. Error texts are the users' messages.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/handle.hpp"
#include "llm/prompt_defaults_cmd.hpp"
#include "utils/json.hpp"
#include "utils/secret_file_store.hpp"

namespace kerno::llm::config {

using prompt_defaults_cmd::PostprocessPromptOverrides;

inline constexpr const char* kDefaultProvider = "openai-compatible";

// The bearer value a loopback server gets when plain HTTP is allowed and no key is typed.
inline constexpr const char* kLoopbackPlaceholderKey = "zevbup";

// The connection settings of one request (key "runtime"); each field also under its
// snake_case name.
struct PostprocessRuntimeBridge {
  std::string provider;
  std::string base_url;
  std::string model;
  std::string api_key;  // typed, not stored; "" when absent
  std::optional<std::string> api_key_id;
  bool allow_insecure_http = false;
  std::optional<PostprocessPromptOverrides> prompt_overrides;
  static std::expected<PostprocessRuntimeBridge, std::string> from_json(const Json& j);
};

// One text of the request's prompt overrides; none when the request has no runtime or no
// overrides.
std::optional<std::string> prompt_override(const std::optional<PostprocessRuntimeBridge>& runtime,
                                           std::optional<std::string> PostprocessPromptOverrides::* member);

// The resolved connection; the key is never logged nor returned.
struct PostprocessConfig {
  std::string provider;
  std::string endpoint;  // the chat-completions URL
  std::string model;
  std::string api_key;
};

// The chat-completions URL for a base URL: https always, http only to a loopback host and
// only when allowed; an empty path or one of slashes becomes "/v1/chat/completions", a path
// ending in "/chat/completions" stays, any other gains that suffix.
std::expected<std::string, std::string> parse_postprocess_endpoint(std::string_view base_url, bool allow_insecure_http);

// The models-list URL beside a chat-completions URL ("/v1/chat/completions" -> "/v1/models").
std::string build_postprocess_models_endpoint(const std::string& chat_url);

// True when the URL parses and its host is a loopback host.
bool is_loopback_endpoint(std::string_view url);

// The stored key of the id ("default" for none, blank or invalid ids), else the
// environment's KERNO_POSTPROCESS_API_KEY, else the missing-key message. A stored key saved for
// another host than the one of `endpoint` is refused; one saved without a host (an earlier
// version, or moved from a legacy id) is bound to that host on this first use.
std::expected<std::string, std::string> load_postprocess_api_key(const std::filesystem::path& root,
                                                                 const std::optional<std::string>& key_id,
                                                                 std::string_view endpoint);

std::expected<PostprocessConfig, std::string> resolve_runtime_postprocess_config(
    const PostprocessRuntimeBridge& bridge, const std::filesystem::path& root);

// The bridge when there is one, otherwise the environment.
std::expected<PostprocessConfig, std::string> resolve_postprocess_config(
    const std::optional<PostprocessRuntimeBridge>& runtime, const std::filesystem::path& root);

// The same on the blocking pool.
std::expected<PostprocessConfig, std::string> resolve_postprocess_config_async(
    base::AppHandle& app, const std::optional<PostprocessRuntimeBridge>& runtime, const std::filesystem::path& root);

}  // namespace kerno::llm::config
