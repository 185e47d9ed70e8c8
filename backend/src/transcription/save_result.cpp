/*
 * Saves an engine's segments to a file and keeps a JSON copy on disk for as long as the save is
 * unproven. The segments are parsed, checked against the correction rules for hints, written to
 * the recovery file and then handed to save_segments. A good save deletes the copy and extends the
 * caller's warnings; a failed one leaves the copy and names its path in the error. Hints and the
 * recovery file are extras: when either fails, a WARN line is logged and the save goes on.
 */
#include "transcription/save_result.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "base/desktop_log.hpp"
#include "editing/segment_cmd.hpp"
#include "storage/queries.hpp"
#include "transcription/engine_answer.hpp"
#include "transcription/glossary_reads.hpp"
#include "transcription/preflight.hpp"
#include "transcription/timeline.hpp"
#include "utils/uuid.hpp"
#include "utils/whole_file.hpp"

namespace kerno::transcription::save_result {

namespace {

namespace fs = std::filesystem;
using storage::types::SegmentDto;
using base::desktop_log::append_desktop_log_line;

std::string recovery_text(const std::string& file_id, const std::string& project_id,
                          const std::vector<SegmentDto>& segments) {
  SortedJson list = SortedJson::array();
  // Each segment is dumped and parsed again to turn it into SortedJson, so its keys come out in
  // byte order like those of the document around it.
  for (const auto& s : segments) list.push_back(SortedJson::parse(Json(s).dump()));
  SortedJson doc = {{"file_id", file_id},
                    {"kind", "transcribe_segments_recovery"},
                    {"project_id", project_id},
                    {"saved_at_ms", storage::queries::now_ms()},
                    {"segments", std::move(list)}};
  return doc.dump(2);
}

// None when written; else the system's error text.
std::optional<std::string> write_recovery_file(const fs::path& recovery, const std::string& text) {
  std::error_code ec;
  // The error_code form reports a failure as text instead of throwing, and a directory that
  // already exists is no error.
  fs::create_directories(recovery.parent_path(), ec);
  if (ec) return ec.message();
  if (auto w = utils::whole_file::replace_private_file(recovery, text); !w) return w.error();
  return std::nullopt;
}

// Hints are advice only, so a database that won't open or a failed lookup gives an empty list and
// a log line, not an error that would stop the save.
std::vector<std::string> rule_hints(const DbState& state, const std::string& file_id,
                                    const std::vector<SegmentDto>& segments) {
  auto conn = storage::queries::open_db(state);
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

// A canonical UUID as it is; any other id as its letters, digits and dashes (others become
// "_", at most 64) followed by a hash of the whole id, so distinct ids stay apart.
std::string recovery_name_part(const std::string& file_id) {
  if (utils::uuid::is_canonical(file_id)) return file_id;
  std::string safe;
  for (char c : file_id) {
    // The limit counts bytes, and each byte outside the plain set becomes its own "_": "a/b" gives
    // "a_b", and a three-byte Chinese character gives "___".
    if (safe.size() == 64) break;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    safe += plain ? c : '_';
  }
  // The hash covers the whole id, including what the 64-byte cut drops, so "a/b" and "a_b" share
  // the readable part but differ in the hash. Unsigned overflow wraps by definition, and reading
  // the bytes as unsigned char keeps those above 127 from being sign-extended.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : file_id) hash = (hash ^ c) * 1099511628211ull;
  // The hash is padded to 16 hex digits, so this form is at most 64 + 1 + 16 = 81 characters long.
  return fmt::format("{}-{:016x}", safe, hash);
}

}  // namespace

fs::path recovery_file_path(const fs::path& app_data_root, const std::string& file_id) {
  return app_data_root / "logs" / fmt::format("transcribe_recovery_{}.json", recovery_name_part(file_id));
}

// An unknown file or segments that don't parse return before the "save" stage begins, so those
// errors leave neither a failed stage nor a recovery file. `warnings` is extended only after a
// good save.
std::expected<void, std::string> save_transcribe_result(const DbState& state, const std::string& file_id,
                                                        const Json& segments_json,
                                                        std::vector<std::string>& warnings,
                                                        TranscribeTimelineRecorder* record) {
  auto file = preflight::read_file_record(state, file_id);
  if (!file) return std::unexpected(file.error());
  const std::string project_id = file->project_id;
  auto segments = engine_answer::parse_transcribe_segments_from_json(segments_json);
  if (!segments) return std::unexpected(segments.error());
  if (segments->empty()) append_desktop_log_line(state.app_data_root, "INFO transcribe zero_segments_ok");
  // The hints are collected now because the segments are moved away into the save below; they join
  // the warnings only at the end.
  std::vector<std::string> hints = rule_hints(state, file_id, *segments);

  // `record` may be null, so each use of it is guarded.
  if (record) record->begin_stage("save");
  append_desktop_log_line(state.app_data_root, "INFO transcribe_stage=save");
  // A recovery file that cannot be written never keeps the result from the save.
  const fs::path recovery = recovery_file_path(state.app_data_root, file_id);
  // The copy has to be written before save_segments takes the segments over. It holds them as
  // parsed, before the overlap trimming that the save asks for.
  std::optional<std::string> unwritten = write_recovery_file(recovery, recovery_text(file_id, project_id, *segments));
  if (unwritten)
    append_desktop_log_line(state.app_data_root,
                            fmt::format("WARN transcribe recovery file not written path={} err={}", recovery.string(),
                                        *unwritten));

  auto saved = editing::segment_cmd::save_segments(state, file_id, std::move(*segments),
                                                   editing::segment_cmd::SaveSegmentsLearnOpts{},
                                                   {.trim_overlaps = true, .text_stage = "auto_transcribe"});
  if (!saved) {
    const std::string path = recovery.string();
    append_desktop_log_line(state.app_data_root, fmt::format("ERROR transcribe_save_failed recovery={}", path));
    // The message names the recovery path only when the copy was really written; otherwise it
    // carries the reason for the failed write next to the save error.
    std::string message = unwritten ? fmt::format("{}（且无法写入转写恢复文件: {}）", saved.error(), *unwritten)
                                    : fmt::format("{}（未落库语段已写入 {}）", saved.error(), path);
    if (record) record->fail_stage("save", "save_failed", message);
    return std::unexpected(message);
  }
  std::error_code ec;
  // A copy that can't be deleted doesn't undo the good save, so `ec` is ignored. If this run wrote
  // no copy, whatever lies at that path is left alone.
  if (!unwritten) fs::remove(recovery, ec);
  // With 2 spans removed the warning reads "segments_dominant_span_filtered:2"; with none removed
  // nothing is added.
  if (saved->dominant_spans_removed > 0) {
    warnings.push_back(fmt::format("segments_dominant_span_filtered:{}", saved->dominant_spans_removed));
    append_desktop_log_line(state.app_data_root,
                            fmt::format("INFO transcribe filtered dominant spans removed={} file_id={}",
                                        saved->dominant_spans_removed, file_id));
  }
  warnings.insert(warnings.end(), hints.begin(), hints.end());
  return {};
}

}  // namespace kerno::transcription::save_result
