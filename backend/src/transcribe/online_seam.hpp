#pragma once
// Where an online run gets its answer. No online adapter is wired in yet: an online run
// goes through the preflight and then fails with one sentence.
#include <expected>
#include <string>

#include "app/json.hpp"
#include "transcribe/vocabulary.hpp"

namespace kerno::transcribe::online_seam {

inline constexpr const char* kOnlineUnavailable = "在线转写暂不可用。";

// The vocabulary channel of the bridge's "nativeAdapter".
vocabulary::SttVocabularyChannel vocabulary_channel(const Json& bridge);

// The normalised transcript document of the online service, or the failure message.
std::expected<Json, std::string> fetch_online_transcribe_json(const Json& bridge);

}  // namespace kerno::transcribe::online_seam
