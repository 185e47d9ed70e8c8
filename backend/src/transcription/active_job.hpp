#pragma once
// The one asynchronous job that waits between its start and its finalize: its run record
// and its unit of the engine's in-flight count, keyed by the engine's job id. The unit is
// released once: when the job is taken for its finalize (at the finalize's end), at a
// reported poll failure, at a cancel the engine confirmed, or when a newer start replaces it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "transcription/busy_unit.hpp"
#include "transcription/timeline.hpp"

namespace kerno::transcription::active_job {

struct ParkedJob {
  TranscribeTimelineRecorder record;
  BusyUnit unit;
};

// The slot becomes this job; a job already there is dropped unwritten, its unit released.
void store_active_timeline(const std::string& job_id, ParkedJob job);

// This job's record and unit, emptying the slot; none when the slot holds another job.
std::optional<ParkedJob> take_active_timeline(const std::string& job_id);

// For the waiting job: window progress set and the record written. Otherwise nothing.
std::expected<void, std::string> update_active_timeline_progress(const std::filesystem::path& app_data_root,
                                                                 const std::string& job_id,
                                                                 std::uint32_t window_index,
                                                                 std::uint32_t window_count);

// Takes the job, records the failure unless it already failed, writes it and releases
// its unit. Nothing for a job that is not waiting.
std::expected<void, std::string> fail_and_persist_active_timeline(const std::filesystem::path& app_data_root,
                                                                  const std::string& job_id,
                                                                  const std::string& message);

// The engine confirmed that it cancelled this job: it is recorded as cancelled, written and
// its unit released. Nothing for a job that is not waiting.
std::expected<void, std::string> cancel_and_persist_active_timeline(const std::filesystem::path& app_data_root,
                                                                    const std::string& job_id);

}  // namespace kerno::transcription::active_job
