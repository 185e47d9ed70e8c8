/*
 * Runs one online transcription from a provider run to its JSON answer. The adapter name selects a
 * table row, stored secrets are then filled into a copy of the run, and that copy goes to the
 * row's adapter or, without a row, to the multipart upload. The secrets must be in place before
 * either is called, since both read them from the bridge. The row also decides how a stored key is
 * written and whether the URL is checked here. Each failure passes through one recording step on
 * its way out.
 */
#include "transcription/online_dispatch.hpp"

#include <array>
#include <string_view>

#include "base/desktop_log.hpp"
#include "base/url_origin.hpp"
#include "transcription/assemblyai_adapter.hpp"
#include "transcription/failure_class.hpp"
#include "transcription/multipart_upload.hpp"
#include "transcription/online_api_key_cmd.hpp"
#include "transcription/online_secret_store.hpp"
#include "transcription/openai_audio_adapter.hpp"
#include "transcription/providers/dashscope_file_asr.hpp"
#include "transcription/providers/dashscope_upload.hpp"
#include "transcription/providers/deepgram.hpp"
#include "transcription/providers/xunfei_speed_asr.hpp"
#include "transcription/providers/xunfei_speed_asr/auth.hpp"
#include "transcription/timeline.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::online_dispatch {

namespace {

using providers::ProviderRun;
using Adapter = std::expected<Json, std::string> (*)(const ProviderRun&);

// Unpacks the common run into this provider's own argument struct, so that it fits the Adapter
// signature; of the credentials only the authorization is handed on.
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

// Unlike the wrapper above, this one hands on three credentials and the accent, and the run's
// time-out serves as the budget for polling.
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

// One named service: how its bridge value is matched, what runs for it, and the two ways in which
// services differ before that, the URL check and the form of a stored key.
struct AdapterRow {
  std::string_view native_adapter;  // exact, case-sensitive
  Adapter adapter;
  // The provider dispatch checks an http(s) bridge URL before its client runs.
  bool checks_url;
  // A stored key is sent as "Bearer <key>" (else bare), to the bridge URL's host or, without
  // one, to this URL's.
  bool bearer;
  // Null where a stored key may be looked up only for a URL given in the bridge.
  const char* url_without_bridge_url;
};

constexpr std::array kAdapters = {
    AdapterRow{"openaiAudio", openai_audio_adapter::transcribe_openai_native, false, true, nullptr},
    AdapterRow{"assemblyai", assemblyai_adapter::transcribe_assemblyai_native, false, false, nullptr},
    AdapterRow{"deepgramListen", providers::deepgram::transcribe_deepgram, true, true,
               providers::deepgram::kDefaultListenUrl},
    AdapterRow{"dashscopeAsr", dashscope, true, true, providers::dashscope_upload::kDashscopeApiOrigin},
    AdapterRow{"xunfeiSpeedAsr", xunfei, false, false, providers::xunfei_speed_asr::auth::kOstApiOrigin},
};

// An absent name and an unknown one both give null, which sends the run to the plain multipart
// upload; "OpenAIAudio" is unknown because case counts.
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
  auto parsed = base::parse_url(trimmed);
  if (!parsed) return false;
  const std::string scheme = utils::text::ascii_lower(parsed->scheme);
  // Only http and https reach the rule, and as it accepts https to any host, what gets refused in
  // the end is http to a host other than this machine.
  if (scheme != "http" && scheme != "https") return false;
  return !online_bridge::is_allowed_stt_transcribe_url(trimmed);
}

// Enters no stage itself, because the upload it ends in begins "upload" and "transcribe" on the
// same recorder. The URL is checked before the log line and the upload, so a refused endpoint
// leaves neither.
std::expected<Json, std::string> plain_multipart(const ProviderRun& run, TranscribeTimelineRecorder& record) {
  const std::string url = utils::text::trim(run.bridge.transcribe_url);
  if (url.empty()) return std::unexpected(std::string("在线转写 URL 为空"));
  if (!online_bridge::is_allowed_stt_transcribe_url(url))
    return std::unexpected(std::string(online_bridge::kUrlNotAllowed));
  base::desktop_log::append_desktop_log_line(run.log_root, "INFO transcribe online_multipart");
  std::optional<std::string> app_key;
  if (run.bridge.app_key) app_key = utils::text::trim(*run.bridge.app_key);
  // The direct flag keeps its default of false, so the upload isn't told to bypass a proxy. The
  // cancel context and recorder go in as pointers and have to live until the call returns.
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

// The run with the stored secrets its bridge names filled in where it carries none, each only
// for the host it was saved for.
std::expected<ProviderRun, std::string> with_stored_secrets(const ProviderRun& run, const AdapterRow* row) {
  const auto& bridge = run.bridge;
  // A value typed into the bridge wins over a stored one; blank text counts as absent. The id
  // alone asks for nothing when the authorization is filled.
  const bool needs_key = bridge.api_key_id && utils::text::trim(bridge.authorization.value_or("")).empty();
  const bool needs_secret = bridge.api_secret_id && utils::text::trim(bridge.api_secret.value_or("")).empty();
  if (!needs_key && !needs_secret) return run;
  std::string url = utils::text::trim(bridge.transcribe_url);
  // This URL serves only to find the secret and isn't written back to the bridge. With
  // "deepgramListen" and no URL the key is looked up for the default listen URL; with
  // "openaiAudio" it stays empty and the run goes on unchanged.
  if (url.empty() && row && row->url_without_bridge_url) url = row->url_without_bridge_url;
  // The provider's own check refuses a missing or disallowed URL; no key is bound to it.
  if (url.empty() || !online_bridge::is_allowed_stt_transcribe_url(url)) return run;
  auto stored = [&](const std::string& id) {
    return online_secret_store::stt_secret_for_url(run.log_root, online_api_key_cmd::effective_key_id(id), url);
  };
  // Filled in on a copy, so the caller's run never holds the stored secrets.
  ProviderRun keyed = run;
  if (needs_key) {
    auto key = stored(*bridge.api_key_id);
    if (!key) return std::unexpected(key.error());
    // For a stored key abc, "dashscopeAsr" and the plain upload get "Bearer abc", while
    // "assemblyai" gets just "abc".
    keyed.bridge.authorization = (!row || row->bearer) ? "Bearer " + *key : *key;
  }
  if (needs_secret) {
    auto secret = stored(*bridge.api_secret_id);
    if (!secret) return std::unexpected(secret.error());
    keyed.bridge.api_secret = std::move(*secret);
  }
  return keyed;
}

// Passes a success through untouched. On failure the message returned is the one that the
// recording step hands back, not necessarily the text that came in.
std::expected<Json, std::string> recorded(std::expected<Json, std::string> answer, TranscribeTimelineRecorder& record) {
  if (!answer) return std::unexpected(failure_class::record_transcribe_err(record, std::move(answer.error())));
  return answer;
}

}  // namespace

vocabulary::SttVocabularyChannel vocabulary_channel(const online_bridge::OnlineTranscribeBridge& bridge) {
  return vocabulary::channel_for_online(bridge.native_adapter);
}

std::expected<Json, std::string> fetch_online_transcribe_json(const ProviderRun& run,
                                                              TranscribeTimelineRecorder& record) {
  const AdapterRow* row = adapter_for(run.bridge.native_adapter);
  auto keyed = with_stored_secrets(run, row);
  // A failed lookup ends the run here: going on would send a request without the key its settings
  // name.
  if (!keyed) return recorded(std::unexpected(std::move(keyed.error())), record);
  if (!row) return recorded(plain_multipart(*keyed, record), record);
  record.begin_stage("transcribe");
  // Applies to the two rows with the flag set. It comes after the stage has begun, so a refusal is
  // recorded under "transcribe".
  if (row->checks_url && refused_provider_url(keyed->bridge.transcribe_url))
    return recorded(std::unexpected(std::string(online_bridge::kUrlNotAllowed)), record);
  return recorded(row->adapter(*keyed), record);
}

}  // namespace kerno::transcription::online_dispatch
