#pragma once
// The record of one transcription run: its stages, how it ended and, for a failure, the
// stage, code, message and a suggested action. The last record is kept on disk as
// "transcribe_timeline_last.json" in the application data root.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace kerno::transcription {

inline constexpr const char* kLastTimelineFile = "transcribe_timeline_last.json";

struct TranscribeTimelineEntry {
  std::string stage;
  std::int64_t started_at_ms = 0;
  std::optional<std::int64_t> ended_at_ms;
  std::optional<std::string> error_code;
  std::optional<std::uint32_t> segment_index;
  std::optional<std::uint32_t> segment_total;
};

struct TranscribeTimelineSnapshot {
  std::int64_t schema_version = 1;
  std::string file_id;
  std::string source;
  std::optional<std::string> job_id;
  std::int64_t started_at_ms = 0;
  std::optional<std::int64_t> ended_at_ms;
  std::string outcome;
  std::optional<std::string> failed_stage;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::string> suggested_action;
  std::vector<TranscribeTimelineEntry> entries;
  std::vector<std::string> warnings;
  std::optional<std::uint32_t> window_index;
  std::optional<std::uint32_t> window_count;
};

void to_json(Json& j, const TranscribeTimelineEntry& e);
void to_json(Json& j, const TranscribeTimelineSnapshot& s);
// None when a required key is missing or has the wrong type.
std::optional<TranscribeTimelineSnapshot> snapshot_from_json(const Json& j);

// The suggestion for a failed run, by failed stage, then by error code.
std::string suggested_action_for(const std::optional<std::string>& failed_stage,
                                 const std::optional<std::string>& error_code);

class TranscribeTimelineRecorder {
 public:
  TranscribeTimelineRecorder(std::string file_id, std::string source);

  void begin_stage(const std::string& stage);
  void fail_stage(const std::string& stage, const std::string& error_code, const std::string& message);
  void finish_success(const std::vector<std::string>& warnings);
  void finish_cancelled();

  void set_job_id(std::string job_id) { job_id_ = std::move(job_id); }
  // Window progress; also on the last closed entry when that is "transcribe".
  void set_window_progress(std::uint32_t index, std::uint32_t count);
  void set_window_count(std::uint32_t count);

  bool ended_failed_or_cancelled() const { return outcome_ == "failed" || outcome_ == "cancelled"; }
  const std::optional<std::string>& outcome() const { return outcome_; }

  TranscribeTimelineSnapshot snapshot() const;
  // Writes the snapshot to the last-run file (0600, replaced in one step).
  std::expected<void, std::string> persist(const std::filesystem::path& app_data_root) const;

 private:
  void close_open_stage(std::optional<std::string> error_code);
  TranscribeTimelineEntry* last_transcribe_entry();

  std::string file_id_;
  std::string source_;
  std::int64_t started_at_ms_;
  std::vector<TranscribeTimelineEntry> entries_;
  std::vector<std::string> warnings_;
  std::optional<std::string> job_id_;
  std::optional<std::string> open_stage_;
  std::optional<std::int64_t> open_stage_started_at_ms_;
  std::optional<std::string> outcome_;
  std::optional<std::string> failed_stage_;
  std::optional<std::string> error_code_;
  std::optional<std::string> error_message_;
  std::optional<std::uint32_t> window_index_;
  std::optional<std::uint32_t> window_count_;
};

// The last-run file; none when missing, unreadable or not a snapshot.
std::optional<TranscribeTimelineSnapshot> load_last_timeline(const std::filesystem::path& app_data_root);

}  // namespace kerno::transcription
