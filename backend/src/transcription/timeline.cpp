/*
 * Records the stages of one transcription run and stores the result as JSON that can be read back.
 * The recorder holds at most one open stage; beginning another stage or ending the run closes it
 * and appends it to the entries. snapshot() copies that state into a plain structure, persist()
 * writes it through the to_json functions, and load_last_timeline reads it back through
 * snapshot_from_json. Absent optional values are left out when writing and accepted when reading,
 * so both directions must use the same key names.
 */
#include "transcription/timeline.hpp"

#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "storage/queries.hpp"
#include "transcription/failure_class.hpp"
#include "utils/json_input.hpp"
#include "utils/whole_file.hpp"

namespace kerno::transcription {

namespace {

// Returns false both for a missing key and for a value that does not convert, turning the
// library's exception into a plain result the readers can chain.
template <class T>
bool read_required(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return false;
  try {
    out = it->get<T>();
  } catch (const Json::exception&) {
    return false;
  }
  return true;
}

// A missing or null key counts as success and leaves `out` untouched; only a value of the wrong
// type fails.
template <class T>
bool read_optional(const Json& j, const char* key, std::optional<T>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  T value;
  if (!read_required(j, key, value)) return false;
  out = std::move(value);
  return true;
}

// One bad field rejects the whole entry, and snapshot_from_json then rejects the whole snapshot,
// so no partly filled record comes back.
std::optional<TranscribeTimelineEntry> entry_from_json(const Json& j) {
  TranscribeTimelineEntry e;
  if (!j.is_object() || !read_required(j, "stage", e.stage) || !read_required(j, "startedAtMs", e.started_at_ms) ||
      !read_optional(j, "endedAtMs", e.ended_at_ms) || !read_optional(j, "errorCode", e.error_code) ||
      !read_optional(j, "segmentIndex", e.segment_index) || !read_optional(j, "segmentTotal", e.segment_total))
    return std::nullopt;
  return e;
}

}  // namespace

void to_json(Json& j, const TranscribeTimelineEntry& e) {
  j = Json::object();
  j["stage"] = e.stage;
  j["startedAtMs"] = e.started_at_ms;
  put_if_present(j, "endedAtMs", e.ended_at_ms);
  put_if_present(j, "errorCode", e.error_code);
  put_if_present(j, "segmentIndex", e.segment_index);
  put_if_present(j, "segmentTotal", e.segment_total);
}

void to_json(Json& j, const TranscribeTimelineSnapshot& s) {
  j = Json::object();
  j["schemaVersion"] = s.schema_version;
  j["fileId"] = s.file_id;
  j["source"] = s.source;
  put_if_present(j, "jobId", s.job_id);
  j["startedAtMs"] = s.started_at_ms;
  put_if_present(j, "endedAtMs", s.ended_at_ms);
  j["outcome"] = s.outcome;
  put_if_present(j, "failedStage", s.failed_stage);
  put_if_present(j, "errorCode", s.error_code);
  put_if_present(j, "errorMessage", s.error_message);
  put_if_present(j, "suggestedAction", s.suggested_action);
  j["transcribe_timeline"] = s.entries;
  // An empty list is not written; the reader takes the missing key as no warnings.
  if (!s.warnings.empty()) j["warnings"] = s.warnings;
  put_if_present(j, "windowIndex", s.window_index);
  put_if_present(j, "windowCount", s.window_count);
}

std::optional<TranscribeTimelineSnapshot> snapshot_from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  TranscribeTimelineSnapshot s;
  // Read as raw JSON first, so the list type can be checked and each entry converted on its own.
  Json entries;
  if (!read_required(j, "schemaVersion", s.schema_version) || !read_required(j, "fileId", s.file_id) ||
      !read_required(j, "source", s.source) || !read_required(j, "startedAtMs", s.started_at_ms) ||
      !read_required(j, "outcome", s.outcome) || !read_required(j, "transcribe_timeline", entries) ||
      !entries.is_array())
    return std::nullopt;
  for (const Json& item : entries) {
    auto e = entry_from_json(item);
    if (!e) return std::nullopt;
    s.entries.push_back(std::move(*e));
  }
  std::optional<std::vector<std::string>> warnings;
  if (!read_optional(j, "jobId", s.job_id) || !read_optional(j, "endedAtMs", s.ended_at_ms) ||
      !read_optional(j, "failedStage", s.failed_stage) || !read_optional(j, "errorCode", s.error_code) ||
      !read_optional(j, "errorMessage", s.error_message) ||
      !read_optional(j, "suggestedAction", s.suggested_action) || !read_optional(j, "warnings", warnings) ||
      !read_optional(j, "windowIndex", s.window_index) || !read_optional(j, "windowCount", s.window_count))
    return std::nullopt;
  if (warnings) s.warnings = std::move(*warnings);
  return s;
}

// The stage is tested before the code, so a "preflight" failure with code "sidecar_crash" still
// gets the preflight advice. A missing stage counts as "transcribe" and goes on to the codes; a
// code that matches none of them gets the general advice at the end.
std::string suggested_action_for(const std::optional<std::string>& failed_stage,
                                 const std::optional<std::string>& error_code) {
  const std::string stage = failed_stage.value_or("transcribe");
  if (stage == "preflight") return "请到「环境 → 本机 ASR」执行一键准备，或确认所选模型已下载并侧车进程已连接。";
  if (stage == "upload") return "请检查音频文件是否损坏或过长；可在外部转成较短片段后重试。";
  if (stage == "save") return "转写结果解析成功但写库失败；请重试拉取语段，必要时重启应用。";
  const std::string code = error_code.value_or("transcribe_failed");
  if (code == "sidecar_crash" || code == "sidecar_connect" || code == "sidecar_timeout")
    return "侧车可能未启动或已崩溃；请到「环境 → 本机 ASR」重试内置侧车，关闭占内存应用后重试。";
  if (code == "asr_inference") return "长音频易触发内存不足；请关闭其他占内存应用，或把录音分成较短的片段后重试。";
  if (code == "preflight_not_ready") return "请到「环境 → 本机 ASR」完成模型准备后再转写。";
  return "请稍后重试；若反复失败，导出诊断包并检查 transcribe_timeline.json。";
}

TranscribeTimelineRecorder::TranscribeTimelineRecorder(std::string file_id, std::string source)
    : file_id_(std::move(file_id)), source_(std::move(source)), started_at_ms_(storage::queries::now_ms()) {}

// Does nothing without an open stage, so the callers need not check first. The entry takes the
// window numbers known at this moment, whatever the stage is called.
void TranscribeTimelineRecorder::close_open_stage(std::optional<std::string> error_code) {
  if (!open_stage_) return;
  const std::int64_t now = storage::queries::now_ms();
  entries_.push_back({*open_stage_, open_stage_started_at_ms_.value_or(now), now, std::move(error_code),
                      window_index_, window_count_});
  open_stage_.reset();
  open_stage_started_at_ms_.reset();
}

void TranscribeTimelineRecorder::begin_stage(const std::string& stage) {
  close_open_stage(std::nullopt);
  open_stage_ = stage;
  open_stage_started_at_ms_ = storage::queries::now_ms();
}

// The failure must land on an entry named `stage`. If "upload" is open and "transcribe" fails,
// "upload" is closed without an error, and "transcribe" is opened and closed at once with the
// code. If `stage` is already open, it keeps its real start time.
void TranscribeTimelineRecorder::fail_stage(const std::string& stage, const std::string& error_code,
                                            const std::string& message) {
  if (open_stage_ != stage) begin_stage(stage);
  close_open_stage(error_code);
  outcome_ = "failed";
  failed_stage_ = stage;
  error_code_ = error_code;
  error_message_ = message;
}

void TranscribeTimelineRecorder::finish_success(const std::vector<std::string>& warnings) {
  close_open_stage(std::nullopt);
  outcome_ = "success";
  warnings_ = warnings;
}

// Clears the failed stage and code of a failure recorded earlier in the run, so the snapshot reads
// as cancelled; entries already closed keep their own error codes.
void TranscribeTimelineRecorder::finish_cancelled() {
  close_open_stage(std::nullopt);
  outcome_ = "cancelled";
  failed_stage_.reset();
  error_code_.reset();
  error_message_ = failure_class::kCancelledMessage;
}

// The pointer leads into entries_, so it must not be kept across a call that appends an entry.
TranscribeTimelineEntry* TranscribeTimelineRecorder::last_transcribe_entry() {
  if (entries_.empty() || entries_.back().stage != "transcribe") return nullptr;
  return &entries_.back();
}

// Stores the numbers for entries closed later and also corrects a "transcribe" entry that was
// closed just before they arrived.
void TranscribeTimelineRecorder::set_window_progress(std::uint32_t index, std::uint32_t count) {
  window_index_ = index;
  window_count_ = count;
  if (auto* e = last_transcribe_entry()) {
    e->segment_index = index;
    e->segment_total = count;
  }
}

void TranscribeTimelineRecorder::set_window_count(std::uint32_t count) {
  window_count_ = count;
  if (auto* e = last_transcribe_entry()) e->segment_total = count;
}

// Lists closed stages only; a stage still open does not appear. Without an outcome the run reads
// "in_progress" and has no end time; with one, the end time is the clock at this call.
TranscribeTimelineSnapshot TranscribeTimelineRecorder::snapshot() const {
  TranscribeTimelineSnapshot s;
  s.file_id = file_id_;
  s.source = source_;
  s.job_id = job_id_;
  s.started_at_ms = started_at_ms_;
  if (outcome_) s.ended_at_ms = storage::queries::now_ms();
  s.outcome = outcome_.value_or("in_progress");
  s.failed_stage = failed_stage_;
  s.error_code = error_code_;
  s.error_message = error_message_;
  // Advice is given for failures only, so a cancelled run has a message but no suggestion.
  if (outcome_ == "failed") s.suggested_action = suggested_action_for(failed_stage_, error_code_);
  s.entries = entries_;
  s.warnings = warnings_;
  s.window_index = window_index_;
  s.window_count = window_count_;
  return s;
}

std::expected<void, std::string> TranscribeTimelineRecorder::persist(const std::filesystem::path& app_data_root) const {
  const std::filesystem::path target = app_data_root / kLastTimelineFile;
  Json j = snapshot();
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  std::string text;
  // dump throws when a text is not valid UTF-8; the exception is returned as a message like the
  // other failures here.
  try {
    text = j.dump(2);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (auto w = utils::whole_file::replace_private_file(target, text); !w)
    return std::unexpected(fmt::format("无法写入转写时间线: {}", w.error()));
  return {};
}

std::optional<TranscribeTimelineSnapshot> load_last_timeline(const std::filesystem::path& app_data_root) {
  auto text = utils::whole_file::read_file(app_data_root / kLastTimelineFile);
  if (!text) return std::nullopt;
  auto parsed = utils::json_input::parse(*text);
  if (!parsed) return std::nullopt;
  try {
    return snapshot_from_json(*parsed);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace kerno::transcription
