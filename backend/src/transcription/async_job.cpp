/*
 * Drives a local engine job across separate commands. The start checks the audio and the engine,
 * uploads, and parks the run's record and busy unit under the job id the engine returns; progress
 * and failure reports then act on that parked job. The finalize asks the engine for the status,
 * takes the parked job back, and either saves the result or records a failure. It must be called
 * once the job is done, because any other phase closes the run as failed. The last written record
 * can be read back at any time.
 */
#include "transcription/async_job.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "engine/local_token.hpp"
#include "engine/warm.hpp"
#include "storage/queries.hpp"
#include "transcription/active_job.hpp"
#include "transcription/busy_unit.hpp"
#include "transcription/engine_answer.hpp"
#include "transcription/engine_response.hpp"
#include "transcription/error_texts.hpp"
#include "transcription/failure_class.hpp"
#include "transcription/local_gate.hpp"
#include "transcription/multipart_upload.hpp"
#include "transcription/preflight.hpp"
#include "transcription/vocabulary.hpp"
#include "utils/http.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::async_job {

namespace {

namespace http = utils::http;
using base::desktop_log::append_desktop_log_line;

constexpr std::uint64_t kStatusTimeoutSec = 30;

std::expected<Json, std::string> fetch_job_status(const DbState& state, const std::string& base,
                                                  const std::string& job_id) {
  http::HttpRequest request;
  request.url = fmt::format("{}/v1/transcribe/status?job_id={}", base, utils::text::percent_encode(job_id));
  request.total_timeout = std::chrono::seconds(kStatusTimeoutSec);
  // The request may carry the local token, so it goes straight to the engine's address: no proxy
  // in between and no redirect to another host.
  request.no_proxy = true;
  request.follow_redirects = false;
  engine::local_token::apply_local_token_if_asr_loopback(request, request.url);
  auto client = http::http_client();
  if (!client) return std::unexpected(client.error());
  auto answer = engine_response::json_answer((*client)->send(request), {state.app_data_root, "transcribe_status",
                                                                        "ASR status HTTP", kStatusTimeoutSec});
  if (!answer) return std::unexpected(answer.error().message);
  return *answer;
}

// True when the last-run file holds this job, closed as cancelled.
bool last_record_cancelled(const DbState& state, const std::string& job_id) {
  // False as well when no last record can be loaded, so the caller then writes its own.
  auto last = load_last_timeline(state.app_data_root);
  return last && last->job_id == job_id && last->outcome == "cancelled";
}

// Gives a value only for an integer that fits: 4294967295 passes, while 4294967296, -1, 3.0 and
// the text "3" all give none.
std::optional<std::uint32_t> u32_at(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v <= UINT32_MAX) return static_cast<std::uint32_t>(v);
    return std::nullopt;
  }
  auto v = it->get<std::int64_t>();
  if (v < 0 || v > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// The failure message of a status document whose phase is not "done".
std::string unfinished_phase_message(const Json& status, const std::string& phase) {
  // The caller also uses "unknown" when the status has no phase text, so such an answer ends with
  // this message too.
  if (phase == "unknown") return "转写任务不存在（侧车可能已重启）";
  if (phase == "cancelled") return failure_class::kCancelledMessage;
  // The key must be tested first, since operator[] on a const Json requires it to exist. The
  // nested error message wins over the top-level one, and a fixed text covers the case where
  // neither is there.
  if (status.contains("error"))
    if (auto m = string_field(status["error"], "message")) return error_texts::engine_message_snippet(*m);
  return error_texts::engine_message_snippet(string_field(status, "message").value_or("转写未完成"));
}

std::expected<run_outcome::RunTranscribeOutcome, std::string> finish_done_job(
    const DbState& state, const std::string& file_id, const Json& status,
    const run_outcome::AnswerContext& vocab, TranscribeTimelineRecorder& record) {
  // Progress is set only when both numbers are valid; one alone leaves the record as it was.
  auto index = u32_at(status, "window_index"), count = u32_at(status, "window_count");
  if (index && count) record.set_window_progress(*index, *count);
  // The file record and audio are looked up again, as the start was a separate command and passed
  // on nothing but the parked record and unit.
  auto file = preflight::read_file_record(state, file_id);
  if (!file) return std::unexpected(file.error());
  auto audio = preflight::locate_audio(state, *file, nullptr);
  if (!audio) return std::unexpected(audio.error());
  // A copy, so that the measured duration can be added while the caller's context stays as it was.
  run_outcome::AnswerContext context = vocab;
  context.duration_sec = preflight::probe_and_store_duration(state, file_id, *audio);
  return run_outcome::save_engine_answer(state, status, context, record);
}

}  // namespace

void to_json(Json& j, const TranscribeAsyncStartOutcome& o) { j = Json{{"jobId", o.job_id}}; }

std::expected<TranscribeAsyncStartOutcome, std::string> project_transcribe_async_start(
    const DbState& state, const std::string& file_id, const std::optional<std::string>& asr_base_url) {
  TranscribeTimelineRecorder record(file_id, "local");
  record.begin_stage("preflight");
  auto loaded = preflight::load_file_and_hotwords(state, file_id);
  // A failure here returns before `fail` exists, so no record is written for it.
  if (!loaded) return std::unexpected(loaded.error());
  // Closes the record for every later failure. The result of the write is dropped, so a disk error
  // cannot hide the message of the failed run.
  auto fail = [&](std::string message) {
    message = failure_class::record_transcribe_err(record, std::move(message));
    (void)record.persist(state.app_data_root);
    return std::unexpected(std::move(message));
  };
  auto audio = preflight::locate_audio(state, loaded->file, &record);
  if (!audio) return fail(audio.error());
  const auto duration = preflight::probe_and_store_duration(state, file_id, *audio);
  const std::string base = local_gate::engine_base_url(asr_base_url);

  // Taken before the engine check, so the run counts as in flight during the check and the upload.
  // Each failure return below gives it back through the destructor.
  BusyUnit unit = BusyUnit::acquire();
  if (auto gate = local_gate::assert_local_asr_ready_for_transcribe(base, state.app_data_root); !gate)
    return fail(gate.error());
  append_desktop_log_line(state.app_data_root, "INFO transcribe_async_start");
  auto plan = vocabulary::SttVocabularyPlan::from_hotwords(loaded->hotwords.hotwords);
  auto answer = multipart_upload::post_transcribe_multipart({.url = base + "/v1/transcribe/async",
                                                             .audio_path = *audio,
                                                             .hotwords = plan.hotwords,
                                                             .timeout = multipart_upload::local_upload_timeout(duration),
                                                             .direct = true,
                                                             .app_data_root = state.app_data_root,
                                                             .record = &record});
  if (!answer) return fail(answer.error());
  auto job_id = string_field(*answer, "job_id");
  // Without an id the job could be neither polled nor finalized, so the run is closed as failed
  // instead of being parked.
  if (!job_id) return fail("侧车未返回 job_id");

  // Set before the record is moved into the slot, as later failure and cancel paths write the
  // record without setting an id.
  record.set_job_id(*job_id);
  // From here the slot owns both. The local unit no longer holds anything, so returning does not
  // lower the in-flight count while the job is still waiting.
  active_job::store_active_timeline(*job_id, {std::move(record), std::move(unit)});
  append_desktop_log_line(state.app_data_root, fmt::format("INFO transcribe_async job_id={}", *job_id));
  return TranscribeAsyncStartOutcome{*job_id};
}

std::expected<run_outcome::RunTranscribeOutcome, std::string> project_transcribe_async_finalize(
    const DbState& state, const std::string& file_id, const std::string& job_id,
    const std::optional<std::string>& asr_base_url) {
  engine::warm::record_activity_global();
  run_outcome::AnswerContext vocab{file_id, {}, false, std::nullopt};
  {
    // The hotwords are built anew from the current glossary, only to work out the warnings shown
    // with the result; they are not sent again. The connection goes out of scope with this block,
    // before the engine is asked.
    auto conn = storage::queries::open_db(state);
    if (!conn) return std::unexpected(conn.error());
    auto build = glossary_reads::build_glossary_hotwords(**conn);
    if (!build) return std::unexpected(build.error());
    vocab.hotwords_truncated = build->truncated;
    vocab.vocabulary_warnings = vocabulary::vocabulary_support_warnings(
        vocabulary::SttVocabularyChannel::LocalEngine, vocabulary::SttVocabularyPlan::from_hotwords(build->hotwords),
        build->truncated);
  }
  const std::string base_url = local_gate::engine_base_url(asr_base_url);
  // The address comes from the caller, so it is checked before the status request is sent to it.
  if (auto valid = local_gate::validate_local_asr_base_url(base_url); !valid) return std::unexpected(valid.error());
  auto status = fetch_job_status(state, base_url, job_id);
  // Up to this point an error leaves the slot untouched, so the job stays parked and the finalize
  // can be called again.
  if (!status) return std::unexpected(status.error());

  const std::string phase = string_field(*status, "phase").value_or("unknown");
  // The job's unit of the in-flight count goes when this command ends; a job that is not
  // waiting (already finalized, replaced, never started) has none left.
  std::optional<active_job::ParkedJob> parked = active_job::take_active_timeline(job_id);
  // Only the record moves out; the unit stays in `parked` and so covers the saving and closing
  // below.
  TranscribeTimelineRecorder record = parked ? std::move(parked->record) : TranscribeTimelineRecorder(file_id, "local");
  record.set_job_id(job_id);

  // Any phase but "done" becomes a failure, even one reported for a job still at work, and by now
  // the job has already left the slot.
  std::expected<run_outcome::RunTranscribeOutcome, std::string> outcome =
      phase == "done" ? finish_done_job(state, file_id, *status, vocab, record)
                      : std::unexpected(unfinished_phase_message(*status, phase));
  // A confirmed cancel already wrote this job's full record; a fresh one must not replace it.
  if (!outcome && !parked && phase != "done" && last_record_cancelled(state, job_id))
    return std::unexpected(std::move(outcome.error()));
  // The message returned is the one close_as_failure hands back, not necessarily the one that went
  // in.
  if (!outcome) return std::unexpected(run_outcome::close_as_failure(state, std::move(outcome.error()), record));
  run_outcome::close_as_success(state, *outcome, record);
  return outcome;
}

std::expected<void, std::string> record_transcribe_timeline_poll_progress(const DbState& state,
                                                                          const std::string& job_id,
                                                                          std::uint32_t window_index,
                                                                          std::uint32_t window_count) {
  // Noted before the job is looked up, so a report counts as engine activity even when no job with
  // this id is waiting.
  engine::warm::record_activity_global();
  return active_job::update_active_timeline_progress(state.app_data_root, job_id, window_index, window_count);
}

std::expected<void, std::string> record_transcribe_timeline_poll_failure(const DbState& state,
                                                                         const std::string& job_id,
                                                                         const std::string& error_message) {
  // This empties the slot, so a later finalize of the same job finds nothing parked and works with
  // a fresh record.
  return active_job::fail_and_persist_active_timeline(state.app_data_root, job_id, error_message);
}

std::optional<TranscribeTimelineSnapshot> get_last_transcribe_timeline(const DbState& state) {
  return load_last_timeline(state.app_data_root);
}

}  // namespace kerno::transcription::async_job
