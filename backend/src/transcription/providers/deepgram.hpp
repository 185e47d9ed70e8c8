#pragma once
// Deepgram's listen endpoint: the audio posted in one request as a raw body with its media
// type, the glossary's terms as "keywords" parameters, and the first alternative of the
// first channel turned into the normalised transcript document through its word timings.
#include <expected>
#include <string>
#include <string_view>

#include "transcription/providers/provider_run.hpp"
#include "utils/json.hpp"

namespace kerno::transcription::providers::deepgram {

inline constexpr const char* kDeepgramApiOrigin = "https://api.deepgram.com";
inline constexpr const char* kDefaultListenUrl = "https://api.deepgram.com/v1/listen?model=nova-2&smart_format=true";
inline constexpr const char* kEngine = "deepgram:listen";

// "Bearer x" (any letter case) becomes "Token x"; "Token x" stays; a bare key gets "Token ".
std::string deepgram_authorization(std::string_view authorization);

// The bridge's URL (or the default listen endpoint) with the keyword parameters.
std::string listen_url(const ProviderRun& run);

std::expected<Json, std::string> transcribe_deepgram(const ProviderRun& run);

}  // namespace kerno::transcription::providers::deepgram
