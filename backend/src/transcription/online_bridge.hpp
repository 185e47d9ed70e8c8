#pragma once
// The online settings of one transcription run as the front end sends them, the rule for
// which endpoint URLs audio may be sent to, and the run's request time-out.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::transcription::online_bridge {

inline constexpr const char* kUrlNotAllowed =
    "在线转写 URL 须为 https，或 http 且主机为 localhost / 127.0.0.1 / ::1";
inline constexpr std::chrono::seconds kMinTimeout{30};
inline constexpr std::chrono::seconds kMaxTimeout{600};

struct OnlineTranscribeBridge {
  std::string transcribe_url{};
  std::optional<std::string> authorization{};
  std::optional<std::uint64_t> timeout_sec{};
  std::optional<std::string> native_adapter{};
  std::optional<std::string> app_key{};
  std::optional<std::string> api_secret{};
  std::optional<std::string> accent{};
  // Stored secrets used when `authorization` / `apiSecret` are absent; each goes only to the
  // host it was saved for.
  std::optional<std::string> api_key_id{};
  std::optional<std::string> api_secret_id{};

  // An object with camelCase keys (unknown keys ignored, a repeated key refused) or the
  // values as an array in declaration order (seven, or all nine); the decoder's own wording
  // on failure.
  static std::expected<OnlineTranscribeBridge, std::string> from_json(const Json& j);
};

// "timeoutSec" within 30 … 600 s; 600 s when absent.
std::chrono::seconds online_timeout(const OnlineTranscribeBridge& bridge);

// https to any host; http only to localhost, 127.0.0.1 or [::1]; nothing else.
bool is_allowed_stt_transcribe_url(std::string_view url);

}  // namespace kerno::transcription::online_bridge
