/*
 * Chooses the vocabulary channel from the bridge document, and answers a fetch with the fixed
 * unavailable message without looking at its argument.
 */
#include "transcribe/online_seam.hpp"

namespace kerno::transcribe::online_seam {

vocabulary::SttVocabularyChannel vocabulary_channel(const Json& bridge) {
  std::optional<std::string> adapter;
  // Anything but a string here leaves the adapter empty, and channel_for_online decides what that
  // means.
  if (bridge.is_object() && bridge.contains("nativeAdapter") && bridge["nativeAdapter"].is_string())
    adapter = bridge["nativeAdapter"].get<std::string>();
  return vocabulary::channel_for_online(adapter);
}

std::expected<Json, std::string> fetch_online_transcribe_json(const Json&) {
  return std::unexpected(std::string(kOnlineUnavailable));
}

}  // namespace kerno::transcribe::online_seam
