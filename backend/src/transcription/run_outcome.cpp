/*
 * Takes an engine answer to a closed run in two steps that share one timeline record.
 * save_engine_answer merges the warnings, hands the segments to save_result and re-reads the file,
 * which gives an outcome still without a timeline. close_as_success then ends the record and fills
 * the timeline in, while close_as_failure ends it for an error message. Both closers write the
 * record and ignore the result of that write.
 */
#include "transcription/run_outcome.hpp"

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "transcription/engine_answer.hpp"
#include "transcription/failure_class.hpp"
#include "transcription/preflight.hpp"
#include "transcription/save_result.hpp"

namespace kerno::transcription::run_outcome {

using base::desktop_log::append_desktop_log_line;

void to_json(Json& j, const RunTranscribeOutcome& o) {
  j = Json::object();
  j["detail"] = o.detail;
  j["engine"] = o.engine;
  j["warnings"] = o.warnings;
  if (o.transcribe_timeline) j["transcribe_timeline"] = *o.transcribe_timeline;
}

std::expected<RunTranscribeOutcome, std::string> save_engine_answer(const DbState& state, const Json& answer,
                                                                    const AnswerContext& context,
                                                                    TranscribeTimelineRecorder& record) {
  auto fields = engine_answer::answer_fields(answer);
  // Only the warnings member is moved out of `fields`, so its mode and engine name stay readable
  // below.
  std::vector<std::string> warnings = engine_answer::merge_transcribe_warnings(
      std::move(fields.warnings), context.vocabulary_warnings, context.hotwords_truncated,
      engine_answer::long_audio_notice(context.duration_sec), fields.segmentation_mode);
  if (fields.segmentation_mode == "transcribe_windowed")
    append_desktop_log_line(state.app_data_root, "INFO transcribe_windowed_path");
  engine_answer::apply_windowed_warning(record, warnings);
  // Only the first warning with this prefix goes to the log; the list itself keeps them all.
  for (const auto& w : warnings)
    if (w.starts_with("transcribe_windowed:")) {
      append_desktop_log_line(state.app_data_root, fmt::format("INFO transcribe {}", w));
      break;
    }

  auto segments = answer.is_object() ? answer.find("segments") : answer.end();
  // An empty array passes, since zero segments count as a valid result; a missing or non-array
  // "segments" stops here, before anything is saved.
  if (!answer.is_object() || segments == answer.end() || !segments->is_array())
    return std::unexpected(std::string("响应缺少 segments 数组"));
  // The save appends its own entries to `warnings`, so the list may be moved into the outcome only
  // after this call.
  if (auto saved = save_result::save_transcribe_result(state, context.file_id, *segments, warnings, &record); !saved)
    return std::unexpected(saved.error());

  auto detail = preflight::read_file_record(state, context.file_id);
  if (!detail) return std::unexpected(detail.error());
  return RunTranscribeOutcome{std::move(*detail), std::move(fields.engine), std::move(warnings), std::nullopt};
}

void close_as_success(const DbState& state, RunTranscribeOutcome& outcome, TranscribeTimelineRecorder& record) {
  // The record must be finished before the snapshot is taken, or the outcome would carry a
  // timeline that still looks open.
  record.finish_success(outcome.warnings);
  outcome.transcribe_timeline = record.snapshot();
  (void)record.persist(state.app_data_root);
}

std::string close_as_failure(const DbState& state, std::string message, TranscribeTimelineRecorder& record) {
  // A cancellation is recognised by its exact message text, so this comparison has to come before
  // the message is moved. A record that already ended as failed or cancelled is not closed a
  // second time.
  if (message == failure_class::kCancelledMessage && !record.ended_failed_or_cancelled()) {
    append_desktop_log_line(state.app_data_root, "INFO transcribe_cancelled");
    record.finish_cancelled();
  }
  message = failure_class::record_transcribe_err(record, std::move(message));
  (void)record.persist(state.app_data_root);
  return message;
}

}  // namespace kerno::transcription::run_outcome
