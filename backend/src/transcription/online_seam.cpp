/*
 * Routes one online transcription to a provider adapter or to the plain multipart upload, and
 * turns both results into the same JSON-or-error answer. The optional adapter name in the bridge
 * is looked up in a constant table; no match leads to the upload. The table also says whether the
 * bridge URL is vetted here before the adapter runs. Both routes end in one helper that notes a
 * failure in the timeline recorder and passes a success through untouched. The recorder belongs to
 * the caller and is the state shared by these steps.
 */
#include "transcription/online_seam.hpp"

#include <array>
#include <string_view>

#include "app/config.hpp"
#include "app/desktop_log.hpp"
#include "transcription/assemblyai_adapter.hpp"
#include "transcription/failure_class.hpp"
#include "transcription/multipart_upload.hpp"
#include "transcription/openai_audio_adapter.hpp"
#include "transcription/providers/dashscope_file_asr.hpp"
#include "transcription/providers/deepgram.hpp"
#include "transcription/providers/xunfei_speed_asr.hpp"
#include "transcription/timeline.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::online_seam {

namespace {

using providers::ProviderRun;
using Adapter = std::expected<Json, std::string> (*)(const ProviderRun&);

// Repacks the run into the parameter struct of this client, so that it fits the common Adapter
// signature. Designated initialisers must keep the order in which that struct declares its fields.
std::expected<Json, std::string> dashscope(const ProviderRun& run) {
  return providers::dashscope_file_asr::transcribe_dashscope_file_asr({.online_timeout = run.timeout(),
                                                                        .audio_path = run.audio_path,
                                                                        .authorization = run.bridge.authorization,
                                                                        .vocabulary = run.vocabulary,
                                                                        .log_root = run.log_root,
                                                                        .cancel = run.cancel,
                                                                        .clients = run.clients,
                                                                        .clock = run.clock});
}

// Unlike the row above it in the table, this client also takes the app key, the API secret and the
// accent from the bridge. The bridge URL is not handed over, which fits its row having no URL
// check. The run's time-out is passed as the polling budget.
std::expected<Json, std::string> xunfei(const ProviderRun& run) {
  return providers::xunfei_speed_asr::transcribe_xunfei_speed_asr({.polling_budget = run.timeout(),
                                                                    .audio_path = run.audio_path,
                                                                    .app_key = run.bridge.app_key,
                                                                    .authorization = run.bridge.authorization,
                                                                    .api_secret = run.bridge.api_secret,
                                                                    .accent = run.bridge.accent,
                                                                    .vocabulary = run.vocabulary,
                                                                    .log_root = run.log_root,
                                                                    .cancel = run.cancel,
                                                                    .clients = run.clients,
                                                                    .clock = run.clock});
}

struct AdapterRow {
  std::string_view native_adapter;  // exact, case-sensitive
  // A plain function pointer, so a row can hold only a free function or a captureless lambda;
  // clients with their own parameter struct need a wrapper such as dashscope.
  Adapter adapter;
  // The provider dispatch checks an http(s) bridge URL before its client runs.
  bool checks_url;
};

// A new named service needs a row here; without one its runs go silently to the multipart upload.
// Names must be unique, because the lookup stops at the first match.
constexpr std::array kAdapters = {
    AdapterRow{"openaiAudio", openai_audio_adapter::transcribe_openai_native, false},
    AdapterRow{"assemblyai", assemblyai_adapter::transcribe_assemblyai_native, false},
    AdapterRow{"deepgramListen", providers::deepgram::transcribe_deepgram, true},
    AdapterRow{"dashscopeAsr", dashscope, true},
    AdapterRow{"xunfeiSpeedAsr", xunfei, false},
};

// Returns a pointer into the constant table, valid for the whole program, or null for an absent or
// unlisted name. For example, "deepgramListen" finds its row, while "DeepgramListen" finds none
// and is treated as a plain endpoint.
const AdapterRow* adapter_for(const std::optional<std::string>& native_adapter) {
  if (!native_adapter) return nullptr;
  for (const auto& row : kAdapters)
    if (row.native_adapter == *native_adapter) return &row;
  return nullptr;
}

// An http or https URL that the rule refuses; an empty, unparsable or other-scheme URL is
// left to the provider's client.
bool refused_provider_url(std::string_view url) {
  const std::string trimmed = utils::text::trim(url);
  if (trimmed.empty()) return false;
  auto parsed = app::parse_url(trimmed);
  if (!parsed) return false;
  const std::string scheme = utils::text::ascii_lower(parsed->scheme);
  if (scheme != "http" && scheme != "https") return false;
  return !online_bridge::is_allowed_stt_transcribe_url(trimmed);
}

// Checks the URL before anything is logged or uploaded. Here an empty URL is an error, whereas
// refused_provider_url lets it pass, since this route has no provider client to deal with it.
std::expected<Json, std::string> plain_multipart(const ProviderRun& run, TranscribeTimelineRecorder& record) {
  const std::string url = utils::text::trim(run.bridge.transcribe_url);
  if (url.empty()) return std::unexpected(std::string("在线转写 URL 为空"));
  if (!online_bridge::is_allowed_stt_transcribe_url(url))
    return std::unexpected(std::string(online_bridge::kUrlNotAllowed));
  app::desktop_log::append_desktop_log_line(run.log_root, "INFO transcribe online_multipart");
  // Stays absent when the bridge has no app key; a key of only white space becomes a present but
  // empty string.
  std::optional<std::string> app_key;
  if (run.bridge.app_key) app_key = utils::text::trim(*run.bridge.app_key);
  // The cancel flag and the recorder go in as addresses, so both must outlive the upload; the
  // caller's references ensure that while this call runs.
  return multipart_upload::post_transcribe_multipart({.url = url,
                                                      .audio_path = run.audio_path,
                                                      .hotwords = run.vocabulary.hotwords,
                                                      .authorization = run.bridge.authorization,
                                                      .app_key = app_key,
                                                      .timeout = run.timeout(),
                                                      .cancel = &run.cancel,
                                                      .app_data_root = run.log_root,
                                                      .record = &record});
}

// Passes the error through record_transcribe_err and returns that function's result as the
// message, so callers must use this return value and not the text they put in.
std::expected<Json, std::string> recorded(std::expected<Json, std::string> answer, TranscribeTimelineRecorder& record) {
  if (!answer) return std::unexpected(failure_class::record_transcribe_err(record, std::move(answer.error())));
  return answer;
}

}  // namespace

// Takes the same adapter name that drives the dispatch, so the choice of channel needs no run and
// no recorder.
vocabulary::SttVocabularyChannel vocabulary_channel(const online_bridge::OnlineTranscribeBridge& bridge) {
  return vocabulary::channel_for_online(bridge.native_adapter);
}

std::expected<Json, std::string> fetch_online_transcribe_json(const ProviderRun& run,
                                                              TranscribeTimelineRecorder& record) {
  const AdapterRow* row = adapter_for(run.bridge.native_adapter);
  // The upload receives the recorder itself, so this branch leaves before the stage is begun
  // below.
  if (!row) return recorded(plain_multipart(run, record), record);
  // The stage begins before the URL check, so a refused URL is recorded as a failure after
  // "transcribe" has started.
  record.begin_stage("transcribe");
  if (row->checks_url && refused_provider_url(run.bridge.transcribe_url))
    return recorded(std::unexpected(std::string(online_bridge::kUrlNotAllowed)), record);
  return recorded(row->adapter(run), record);
}

}  // namespace kerno::transcription::online_seam
