/*
 * Gathers what a run needs from storage and disk before transcription starts. The file record
 * supplies the stored audio path, which is resolved to a real file, and that file is then
 * measured. Database and path errors are returned as text, whereas a duration that cannot be found
 * is just an empty optional.
 */
#include "transcription/preflight.hpp"

#include "base/desktop_log.hpp"
#include "storage/duration_probe.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/media_duration_cache.hpp"
#include "storage/queries.hpp"
#include "transcription/timeline.hpp"
#include "utils/text.hpp"

namespace kerno::transcription::preflight {

namespace {

namespace fs = std::filesystem;
using base::desktop_log::append_desktop_log_line;

// The stored path names nothing at all (not even a dangling link) where it points.
bool nothing_on_disk(const fs::path& app_data_root, const std::string& stored) {
  std::string trimmed = utils::text::trim(stored);
  fs::path candidate(trimmed);
  if (!candidate.is_absolute()) {
    auto base = storage::media_base::dir::resolve_media_base(app_data_root);
    // Without a base the question cannot be answered, so the caller reports the resolver's own
    // error and does not claim the file is missing.
    if (!base) return false;
    // Leading separators are dropped because joining a rooted path such as `\audio\a.wav` on
    // Windows would discard the base's directories.
    std::string_view rest = trimmed;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    candidate = *base / rest;
  }
  std::error_code ec;
  // Other failures, such as a denied directory, give a type different from `not_found`, so they do
  // not count as missing either.
  fs::file_status status = fs::symlink_status(candidate, ec);
  return status.type() == fs::file_type::not_found;
}

}  // namespace

std::expected<storage::types::FileDetail, std::string> read_file_record(const DbState& state,
                                                                        const std::string& file_id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return storage::queries::file_detail_from_conn(**conn, file_id);
}

std::expected<FileAndHotwords, std::string> load_file_and_hotwords(const DbState& state, const std::string& file_id) {
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  auto file = storage::queries::file_detail_from_conn(**conn, file_id);
  if (!file) return std::unexpected(file.error());
  auto hotwords = glossary_reads::build_glossary_hotwords(**conn);
  if (!hotwords) return std::unexpected(hotwords.error());
  return FileAndHotwords{std::move(*file), std::move(*hotwords)};
}

std::expected<fs::path, std::string> locate_audio(const DbState& state, const storage::types::FileDetail& file,
                                                  TranscribeTimelineRecorder* record) {
  if (!file.audio_path || utils::text::trim(*file.audio_path).empty()) return std::unexpected(std::string(kNoAudio));
  auto resolved = storage::media_base::dir::resolve_audio_path(state.app_data_root, *file.audio_path);
  if (resolved) return *resolved;
  // The resolver gives one error for several causes; this test separates a path that exists but
  // was refused from one that points at nothing. `record` may be null, in which case only the log
  // line is written.
  if (!nothing_on_disk(state.app_data_root, *file.audio_path)) {
    append_desktop_log_line(state.app_data_root, "ERROR transcribe audio_scope_rejected");
    if (record) record->fail_stage("preflight", "audio_scope_rejected", resolved.error());
    return std::unexpected(resolved.error());
  }
  append_desktop_log_line(state.app_data_root, "ERROR transcribe audio_missing");
  if (record) record->fail_stage("preflight", "audio_missing", kAudioMissing);
  return std::unexpected(std::string(kAudioMissing));
}

std::optional<double> probe_and_store_duration(const DbState& state, const std::string& file_id,
                                               const fs::path& audio) {
  auto conn = storage::queries::open_db(state);
  // A database that cannot be opened costs only the cache and the stored value: the audio is still
  // probed directly.
  if (!conn) return storage::duration_probe::probe_audio_duration_sec(audio);
  auto duration = storage::media_duration_cache::medium_duration(**conn, file_id, audio);
  if (duration) (void)storage::queries::update_file_duration_sec(**conn, file_id, *duration);
  return duration;
}

}  // namespace kerno::transcription::preflight
