/*
 * Keeps at most one parked job in a process-wide slot guarded by a mutex. Storing, taking and
 * progress updates work on the slot under that lock, while the failure and cancel paths first take
 * the job out and then own its record and unit alone. A job id that does not match the slot counts
 * as success with nothing done, or as no job for a take.
 */
#include "transcription/active_job.hpp"

#include <mutex>
#include <utility>

#include "transcription/failure_class.hpp"

namespace kerno::transcription::active_job {

namespace {

struct Slot {
  std::mutex mutex;
  std::optional<std::pair<std::string, ParkedJob>> job;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void store_active_timeline(const std::string& job_id, ParkedJob job) {
  std::optional<std::pair<std::string, ParkedJob>> replaced;
  {
    std::lock_guard lock(slot().mutex);
    replaced = std::exchange(slot().job, std::make_optional(std::make_pair(job_id, std::move(job))));
  }
  // The replaced job's unit is released here, outside the lock.
}

std::optional<ParkedJob> take_active_timeline(const std::string& job_id) {
  std::lock_guard lock(slot().mutex);
  if (!slot().job || slot().job->first != job_id) return std::nullopt;
  // Moved out first, because reset() destroys what is left in the slot, and a unit still held
  // there would be released.
  ParkedJob job = std::move(slot().job->second);
  slot().job.reset();
  return job;
}

std::expected<void, std::string> update_active_timeline_progress(const std::filesystem::path& app_data_root,
                                                                 const std::string& job_id,
                                                                 std::uint32_t window_index,
                                                                 std::uint32_t window_count) {
  // Held through the file write, so a take of the same job waits and the record its caller writes
  // later cannot be overwritten by this older state.
  std::lock_guard lock(slot().mutex);
  if (!slot().job || slot().job->first != job_id) return {};
  TranscribeTimelineRecorder& record = slot().job->second.record;
  record.set_window_progress(window_index, window_count);
  return record.persist(app_data_root);
}

std::expected<void, std::string> fail_and_persist_active_timeline(const std::filesystem::path& app_data_root,
                                                                  const std::string& job_id,
                                                                  const std::string& message) {
  auto job = take_active_timeline(job_id);
  if (!job) return {};
  // A record that already failed keeps its first stage and code but is still written.
  if (job->record.outcome() != "failed")
    job->record.fail_stage(failure_class::infer_failed_stage_from_message(message),
                           failure_class::infer_transcribe_error_code(message), message);
  auto written = job->record.persist(app_data_root);
  // Released even when the write failed; the write's error is still returned.
  job->unit.release();
  return written;
}

std::expected<void, std::string> cancel_and_persist_active_timeline(const std::filesystem::path& app_data_root,
                                                                    const std::string& job_id) {
  auto job = take_active_timeline(job_id);
  if (!job) return {};
  job->record.finish_cancelled();
  auto written = job->record.persist(app_data_root);
  job->unit.release();
  return written;
}

}  // namespace kerno::transcription::active_job
