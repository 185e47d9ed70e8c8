/*
 * Runs one transcription from start to finish: preflight, one request, a check of the answer, then
 * saving. project_run_transcribe sets up the timeline recorder and the cancel registration, hands
 * both to run_inner and closes the record as a success or a failure. run_inner takes the online
 * route when a bridge is given and the local engine otherwise; both routes yield the same kind of
 * JSON document, so the steps after them are shared. Each step returns its failure as a message,
 * and the first one ends the run.
 */
#include "transcription/sync_run.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/desktop_log.hpp"
#include "engine/warm.hpp"
#include "transcription/busy_unit.hpp"
#include "transcription/engine_answer.hpp"
#include "transcription/error_texts.hpp"
#include "transcription/failure_class.hpp"
#include "transcription/local_gate.hpp"
#include "transcription/multipart_upload.hpp"
#include "transcription/online_dispatch.hpp"
#include "transcription/preflight.hpp"
#include "transcription/segment_normalize/json_pipeline.hpp"
#include "transcription/vocabulary.hpp"
#include "utils/log_redact.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::sync_run {

namespace {

using cancel_cmd::CancelContext;
using base::desktop_log::append_desktop_log_line;

using online_bridge::OnlineTranscribeBridge;
namespace normalize = transcription::segment_normalize;

// The presence of `online` chooses the route; `asr_base_url` is read only on the local one.
struct RunInput {
  std::string file_id;
  std::optional<std::string> asr_base_url;
  std::optional<OnlineTranscribeBridge> online;
};

// The local engine's answer for the audio, or the failure message.
std::expected<Json, std::string> local_answer(const DbState& state, const RunInput& in, const std::string& hotwords,
                                              const std::filesystem::path& audio, std::optional<double> duration,
                                              const CancelContext& cancel, TranscribeTimelineRecorder& record) {
  engine::warm::record_activity_global();
  const std::string base = local_gate::engine_base_url(in.asr_base_url);
  // The gate runs before the upload, so an engine that is not ready fails here with the gate's own
  // message and no audio is posted.
  if (auto gate = local_gate::assert_local_asr_ready_for_transcribe(base, state.app_data_root); !gate)
    return std::unexpected(gate.error());
  // The timeout is worked out from the audio duration, which may be unknown; the log line then
  // shows "None".
  const auto timeout = multipart_upload::local_upload_timeout(duration);
  append_desktop_log_line(state.app_data_root,
                          fmt::format("INFO transcribe local audio_duration_sec={} timeout_s={}",
                                      duration ? fmt::format("Some({})", *duration) : "None", timeout.count()));
  // The cancel context and the recorder are passed as pointers to the caller's objects, which
  // outlive this call because it returns only with the answer or the failure.
  return multipart_upload::post_transcribe_multipart({.url = base + "/v1/transcribe",
                                                      .audio_path = audio,
                                                      .hotwords = hotwords,
                                                      .timeout = timeout,
                                                      .direct = true,
                                                      .cancel = &cancel,
                                                      .app_data_root = state.app_data_root,
                                                      .record = &record});
}

// The online service's document, its segments refined and normalised.
std::expected<Json, std::string> online_answer(const DbState& state, const OnlineTranscribeBridge& bridge,
                                               const vocabulary::SttVocabularyPlan& plan,
                                               const std::filesystem::path& audio, std::optional<double> duration,
                                               const CancelContext& cancel, TranscribeTimelineRecorder& record) {
  auto answer = online_dispatch::fetch_online_transcribe_json({.bridge = bridge,
                                                           .audio_path = audio,
                                                           .vocabulary = plan,
                                                           .audio_duration_sec = duration,
                                                           .cancel = cancel,
                                                           .log_root = state.app_data_root},
                                                          record);
  if (!answer) return answer;
  // The type is checked first because an answer need not be an object; without a text "engine"
  // member the refinement gets an empty name.
  const std::string engine = answer->is_object() ? string_field(*answer, "engine").value_or("") : std::string();
  // Refinement comes before normalisation, so the normalising step works on the segments as
  // refinement leaves them. A line is logged only when refinement returns a count.
  if (auto refined = normalize::json_pipeline::refine_online_transcribe_segments(*answer, engine))
    append_desktop_log_line(state.app_data_root,
                            fmt::format("INFO transcribe online_segment_refine segments={}", *refined));
  auto warnings = normalize::json_pipeline::normalize_online_transcribe_json(*answer, duration,
                                                                            normalize::types::online_default_options());
  if (!warnings.empty()) {
    append_desktop_log_line(state.app_data_root, fmt::format("INFO transcribe online_segment_normalize {}", warnings));
    // Indexing creates a null member when "warnings" is absent. That null, or any other value that
    // is not a list, is replaced by an empty list, while warnings already in a list stay ahead of
    // the new ones.
    Json& list = (*answer)["warnings"];
    if (!list.is_array()) list = Json::array();
    for (auto& w : warnings) list.push_back(std::move(w));
  }
  return answer;
}

// The text of an "error" member that is not null; none otherwise.
std::optional<std::string> payload_error(const DbState& state, const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto it = answer.find("error");
  if (it == answer.end() || it->is_null()) return std::nullopt;
  const Json& error = *it;
  // The message falls back from error.message to a plain text error and then to the dumped JSON.
  // For example, {"error":"busy"} gives "busy" with code "unknown", while {"error":{"code":"x"}}
  // has no message text and gives the whole object as its message, with code "x".
  std::string message, code = "unknown";
  // The contains test must come before the index, since reading a missing key from a const object
  // is undefined.
  if (error.is_object() && error.contains("message") && error["message"].is_string())
    message = error["message"].get<std::string>();
  else if (error.is_string())
    message = error.get<std::string>();
  else
    message = error.dump();
  if (error.is_object() && error.contains("code") && error["code"].is_string()) code = error["code"].get<std::string>();
  // Only the logged copy is redacted; the description returned below is built from the message as
  // received.
  append_desktop_log_line(state.app_data_root, fmt::format("ERROR transcribe asr_payload code={} {}", code,
                                                           utils::log_redact::redact_secrets_for_log(message)));
  return error_texts::describe_transcribe_payload_error(code, message);
}

// Carries one run through its stages in a fixed order: the file and hotwords are loaded first
// because locating the audio needs the file record, and the duration is probed on the located
// audio because both routes and the answer context use it.
std::expected<run_outcome::RunTranscribeOutcome, std::string> run_inner(const DbState& state, const RunInput& in,
                                                                        const CancelContext& cancel,
                                                                        TranscribeTimelineRecorder& record) {
  record.begin_stage("preflight");
  auto loaded = preflight::load_file_and_hotwords(state, in.file_id);
  if (!loaded) return std::unexpected(loaded.error());
  auto audio = preflight::locate_audio(state, loaded->file, &record);
  if (!audio) return std::unexpected(audio.error());
  const auto duration = preflight::probe_and_store_duration(state, in.file_id, *audio);
  append_desktop_log_line(state.app_data_root, "INFO transcribe_stage=preflight");

  // The plan keeps the raw hotword text beside the split terms: the local engine is sent the text,
  // the online route the whole plan.
  const auto plan = vocabulary::SttVocabularyPlan::from_hotwords(loaded->hotwords.hotwords);
  const auto channel = in.online ? online_dispatch::vocabulary_channel(*in.online)
                                 : vocabulary::SttVocabularyChannel::LocalEngine;
  // The vocabulary warnings depend only on the channel and the plan, so they are settled before
  // the request and travel with the context to the saving step.
  run_outcome::AnswerContext context{in.file_id,
                                     vocabulary::vocabulary_support_warnings(channel, plan, loaded->hotwords.truncated),
                                     loaded->hotwords.truncated, duration};
  auto answer = in.online ? online_answer(state, *in.online, plan, *audio, duration, cancel, record)
                          : local_answer(state, in, plan.hotwords, *audio, duration, cancel, record);
  if (!answer) return std::unexpected(answer.error());
  append_desktop_log_line(state.app_data_root, "INFO transcribe_stage=parse");
  // A request can succeed and still carry an error in its document, so this check has to stand
  // before saving; otherwise such an answer would be passed on as a result.
  if (auto error = payload_error(state, *answer)) return std::unexpected(*error);
  return run_outcome::save_engine_answer(state, *answer, context, record);
}

}  // namespace

// Every failure from run_inner passes through close_as_failure, whose return value is what the
// caller receives, so the steps inside need not close the record themselves.
std::expected<run_outcome::RunTranscribeOutcome, std::string> project_run_transcribe(
    const DbState& state, cancel_cmd::TranscribeCancelState& cancel_state,
    const std::string& file_id, const std::optional<std::string>& asr_base_url,
    const std::optional<OnlineTranscribeBridge>& online, const std::optional<std::string>& request_id) {
  // Held as a local for the whole run. Locals are destroyed in reverse order, so the cancel
  // registration goes first, then the recorder, and this unit last.
  BusyUnit unit = BusyUnit::acquire();
  const bool is_online = online.has_value();
  TranscribeTimelineRecorder record(file_id, is_online ? "online" : "local");
  const std::string id = request_id ? utils::text::trim(*request_id) : std::string();
  // A request id that is missing or blank after trimming leaves the record without a job id.
  if (!id.empty()) record.set_job_id(id);
  cancel_cmd::CancelRegistration registration(cancel_state, request_id);

  RunInput input{file_id, asr_base_url, online};
  auto outcome = run_inner(state, input, registration.context(), record);
  if (!outcome) return std::unexpected(run_outcome::close_as_failure(state, std::move(outcome.error()), record));
  run_outcome::close_as_success(state, *outcome, record);
  return outcome;
}

}  // namespace kerno::transcription::sync_run
