/*
 * Stores the segments of a transcription answer, with a recovery file covering the time until the
 * database has them. The file record is looked up and the answer parsed, then correction hints are
 * gathered, the recovery file is written, the segments are saved and the recovery file is removed.
 * If the save fails, the recovery file stays and the error names its path. Trouble with the hints
 * is only logged, and the hints reach the caller's warnings only after a successful save.
 */
#include "transcribe/save_result.hpp"

#include <fmt/format.h>

#include "project/desktop_log.hpp"
#include "project/segment_cmd.hpp"
#include "project/utils.hpp"
#include "transcribe/engine_answer.hpp"
#include "transcribe/glossary_reads.hpp"
#include "transcribe/preflight.hpp"
#include "utils/whole_file.hpp"
#include "transcribe/timeline.hpp"
#include "utils/uuid.hpp"

namespace kerno::transcribe::save_result {

namespace {

namespace fs = std::filesystem;
using project::types::SegmentDto;
using project::utils::append_desktop_log_line;

std::string recovery_text(const std::string& file_id, const std::string& project_id,
                          const std::vector<SegmentDto>& segments) {
  SortedJson list = SortedJson::array();
  // Each segment passes through text to get from Json to SortedJson, so that objects nested in it
  // are converted as well.
  for (const auto& s : segments) list.push_back(SortedJson::parse(Json(s).dump()));
  SortedJson doc = {{"file_id", file_id},
                    {"kind", "transcribe_segments_recovery"},
                    {"project_id", project_id},
                    {"saved_at_ms", project::utils::now_ms()},
                    {"segments", std::move(list)}};
  return doc.dump(2);
}

// Hints are optional: a failure here is logged and gives an empty list, so it does not cost the
// run its segments.
std::vector<std::string> rule_hints(const DbState& state, const std::string& file_id,
                                    const std::vector<SegmentDto>& segments) {
  auto conn = project::utils::open_db(state);
  if (!conn) {
    append_desktop_log_line(state.app_data_root, fmt::format("WARN transcribe correction hints open_db failed "
                                                             "file_id={} err={}",
                                                             file_id, conn.error()));
    return {};
  }
  auto hints = glossary_reads::collect_correction_rule_hints(**conn, segments);
  if (!hints) {
    append_desktop_log_line(state.app_data_root,
                            fmt::format("WARN transcribe correction hints collect failed file_id={}", file_id));
    return {};
  }
  return std::move(*hints);
}

}  // namespace

// The id becomes part of the file name, so anything but a canonical UUID is refused before a path
// is built. The path depends on the id alone, so a later run of the same file replaces an earlier
// recovery file.
std::expected<fs::path, std::string> recovery_file_path(const fs::path& app_data_root, const std::string& file_id) {
  if (!utils::uuid::is_canonical(file_id)) return std::unexpected(std::string("file id is not a UUID"));
  return app_data_root / "logs" / fmt::format("transcribe_recovery_{}.json", file_id);
}

std::expected<void, std::string> save_transcribe_result(const DbState& state, const std::string& file_id,
                                                        const Json& segments_json,
                                                        std::vector<std::string>& warnings,
                                                        TranscribeTimelineRecorder* record) {
  auto file = preflight::read_file_record(state, file_id);
  if (!file) return std::unexpected(file.error());
  const std::string project_id = file->project_id;
  auto segments = engine_answer::parse_transcribe_segments_from_json(segments_json);
  if (!segments) return std::unexpected(segments.error());
  // An answer without segments is no error; it is logged and saved like the others.
  if (segments->empty()) append_desktop_log_line(state.app_data_root, "INFO transcribe zero_segments_ok");
  // Must come before save_segments, which is handed the segments by move.
  std::vector<std::string> hints = rule_hints(state, file_id, *segments);

  if (record) record->begin_stage("save");
  append_desktop_log_line(state.app_data_root, "INFO transcribe_stage=save");
  std::error_code ec;
  fs::create_directories(state.app_data_root / "logs", ec);
  if (ec) return std::unexpected(ec.message());
  auto recovery = recovery_file_path(state.app_data_root, file_id);
  if (!recovery) return std::unexpected(fmt::format("无法写入转写恢复文件: {}", recovery.error()));
  // Written before the database is touched, so a failed save cannot lose the segments. If this
  // write fails, the run stops with the stored segments as they were.
  if (auto w = utils::whole_file::replace_private_file(*recovery, recovery_text(file_id, project_id, *segments)); !w)
    return std::unexpected(fmt::format("无法写入转写恢复文件: {}", w.error()));

  // After this call `segments` is moved from; the recovery text was already built from it above.
  auto saved = project::segment_cmd::save_segments(state, file_id, std::move(*segments),
                                                   project::segment_cmd::SaveSegmentsLearnOpts{},
                                                   {.trim_overlaps = true, .text_stage = "auto_transcribe"});
  if (!saved) {
    const std::string path = recovery->string();
    append_desktop_log_line(state.app_data_root, fmt::format("ERROR transcribe_save_failed recovery={}", path));
    // The message joins the save error and the recovery path, and the same text goes to the
    // recorder, when there is one, and to the caller.
    std::string message = fmt::format("{}（未落库语段已写入 {}）", saved.error(), path);
    if (record) record->fail_stage("save", "save_failed", message);
    return std::unexpected(message);
  }
  // The result in ec is not looked at: the segments are stored by now, so a recovery file that
  // cannot be deleted does not turn success into failure.
  fs::remove(*recovery, ec);
  if (saved->dominant_spans_removed > 0) {
    // The count is part of the warning, so two removed spans give
    // "segments_dominant_span_filtered:2".
    warnings.push_back(fmt::format("segments_dominant_span_filtered:{}", saved->dominant_spans_removed));
    append_desktop_log_line(state.app_data_root,
                            fmt::format("INFO transcribe filtered dominant spans removed={} file_id={}",
                                        saved->dominant_spans_removed, file_id));
  }
  // Appended at the end, so warnings the caller had already collected stay, followed by the span
  // warning and then the hints.
  warnings.insert(warnings.end(), hints.begin(), hints.end());
  return {};
}

}  // namespace kerno::transcribe::save_result
