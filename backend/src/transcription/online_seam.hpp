#pragma once
// Where an online run gets its answer: the adapter chosen by the bridge's "nativeAdapter"
// (one row per named service), or the plain multipart upload to any other endpoint. Every
// failure is recorded in the run record before it is returned.
#include <expected>
#include <string>

#include "app/json.hpp"
#include "online_stt_bridge.hpp"
#include "stt_native/provider_run.hpp"
#include "transcribe/vocabulary.hpp"

namespace kerno::transcribe {
class TranscribeTimelineRecorder;
}

namespace kerno::transcribe::online_seam {

// The vocabulary channel of the bridge's "nativeAdapter".
vocabulary::SttVocabularyChannel vocabulary_channel(const online_stt_bridge::OnlineTranscribeBridge& bridge);

// The normalised transcript document of a named service, or the plain endpoint's answer
// as it came; otherwise the failure message.
std::expected<Json, std::string> fetch_online_transcribe_json(const stt_native::ProviderRun& run,
                                                              TranscribeTimelineRecorder& record);

}  // namespace kerno::transcribe::online_seam
