#pragma once
// Where an online run gets its answer: the adapter chosen by the bridge's "nativeAdapter"
// (one row per named service), or the plain multipart upload to any other endpoint. Every
// failure is recorded in the run record before it is returned.
#include <expected>
#include <string>

#include "transcription/online_bridge.hpp"
#include "transcription/providers/provider_run.hpp"
#include "transcription/vocabulary.hpp"
#include "utils/json.hpp"

namespace kerno::transcription {
class TranscribeTimelineRecorder;
}

namespace kerno::transcription::online_dispatch {

// The vocabulary channel of the bridge's "nativeAdapter".
vocabulary::SttVocabularyChannel vocabulary_channel(const online_bridge::OnlineTranscribeBridge& bridge);

// The normalised transcript document of a named service, or the plain endpoint's answer
// as it came; otherwise the failure message.
std::expected<Json, std::string> fetch_online_transcribe_json(const providers::ProviderRun& run,
                                                              TranscribeTimelineRecorder& record);

}  // namespace kerno::transcription::online_dispatch
