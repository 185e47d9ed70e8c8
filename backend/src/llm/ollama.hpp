#pragma once
// Command "ollama_detect_status": asks a local Ollama server for its installed models and
// says whether the configured model is among them. Only http(s) URLs on a loopback host are
// fetched, never through a proxy and never following a redirect. Every outcome is an answer.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"

namespace kerno::llm::ollama {

inline constexpr const char* kDefaultTagsUrl = "http://127.0.0.1:11434/api/tags";

// Both optional; null counts as absent.
struct OllamaDetectRequest {
  std::optional<std::string> model;
  std::optional<std::string> tags_url;
  static std::expected<OllamaDetectRequest, std::string> from_json(const Json& j);
};

struct OllamaDetectResponse {
  bool reachable = false;
  std::uint32_t model_count = 0;
  bool has_qwen257b = false;
  std::optional<bool> has_configured_model;
  std::string message;
  // {"reachable", "modelCount", "hasQwen257b", "hasConfiguredModel"?, "message"}
  Json to_json() const;
};

// Byte-exact: equal names, "model:tag" for a bare model, a bare name for "name:tag", or a
// name whose part before ":" is the model.
bool ollama_model_installed(const std::vector<std::string>& names, std::string_view model);

OllamaDetectResponse detect_ollama_tags(const std::optional<std::string>& tags_url,
                                        const std::optional<std::string>& model);

Json ollama_detect_status(const OllamaDetectRequest& req);

}  // namespace kerno::llm::ollama
