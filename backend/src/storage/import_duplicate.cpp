/*
 * Compares a source file about to be imported with the files a project already holds. The rows are
 * read once and first compared by normalized source path; only when none matches is the source
 * read and hashed and each row checked by content. Content can match in two ways, by the SHA-256
 * of the bytes or by a fingerprint of the parsed segments, which lets text match when the files
 * differ only in format. Both outcomes pass through filter_replace_target_bypass, so a file that
 * is about to be replaced does not count as its own duplicate.
 */
#include "storage/import_duplicate.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "storage/import_provenance.hpp"
#include "storage/media_base/dir.hpp"
#include "storage/queries.hpp"
#include "storage/source_text.hpp"
#include "storage/text_segments.hpp"

namespace kerno::storage::import_duplicate {

namespace fs = std::filesystem;
namespace provenance = storage::import_provenance;

namespace {

struct StoredFileRow {
  std::string id;
  std::string name;
  std::string file_type;
  std::optional<std::string> import_source_path;
  std::optional<std::string> import_content_sha256;
  std::optional<std::int64_t> import_source_size;
  std::optional<std::string> audio_path;
};

std::expected<std::vector<StoredFileRow>, std::string> project_files(storage::Connection& conn,
                                                                     const std::string& project_id) {
  auto stmt = conn.prepare(
      "SELECT id, name, file_type, import_source_path, import_content_sha256, import_source_size, "
      "import_source_modified_ms, audio_path FROM files WHERE project_id = ?1");
  if (!stmt) return std::unexpected(stmt.error().message);
  if (auto b = stmt->bind_all(project_id); !b) return std::unexpected(b.error().message);
  std::vector<StoredFileRow> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) return rows;
    // Column 6, the modification time, is selected but not kept, which is why the audio path is
    // read from index 7. A change to the column list must keep these indexes in step.
    rows.push_back({stmt->get_text(0), stmt->get_text(1), stmt->get_text(2), stmt->get_optional_text(3),
                    stmt->get_optional_text(4), stmt->get_optional_int64(5), stmt->get_optional_text(7)});
  }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Taking unsigned char keeps bytes above 127 from turning negative; they are compared as they
  // are, since only A to Z is folded.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Any failure here fails the whole check, including a text source that cannot be decoded or
// parsed. The file is read once for its hash and, for srt, vtt and txt, again for its segments.
std::expected<IncomingImportCheck, std::string> read_incoming(const fs::path& src) {
  auto meta = provenance::source_file_meta(src);
  if (!meta) return std::unexpected(meta.error());
  auto sha = provenance::file_sha256_hex(src);
  if (!sha) return std::unexpected(sha.error());
  auto fingerprint = text_source_segment_fingerprint(src);
  if (!fingerprint) return std::unexpected(fingerprint.error());
  return IncomingImportCheck{std::move(*sha), std::move(*fingerprint), meta->size, meta->modified_ms};
}

// Rows that cannot hold the same bytes are skipped before any hashing.
bool may_hold_same_content(const StoredFileRow& row, const IncomingImportCheck& incoming) {
  // Only a non-text row without a recorded hash and with a different recorded size is ruled out:
  // for a source of 1000 bytes, an audio row with size 900 is skipped. Text rows pass whatever
  // their size, because equal segments can come from files of different length. A recorded hash is
  // cheap to compare, so such rows pass too.
  return row.file_type == "text" || row.import_content_sha256 || !row.import_source_size ||
         *row.import_source_size == static_cast<std::int64_t>(incoming.size);
}

bool row_matches(storage::Connection& conn, const fs::path& app_data_root, const StoredFileRow& row,
                 const IncomingImportCheck& incoming, AudioHashMemo& memo) {
  // The recorded value may be a file hash or a segment fingerprint; content_hash_matches tries
  // both.
  if (row.import_content_sha256 && content_hash_matches(incoming, *row.import_content_sha256)) return true;
  // A text row is compared by its current segments even when its recorded hash differs, since that
  // hash may be of the file's bytes while the segments still agree. A failed query counts as no
  // match and does not stop the check.
  if (row.file_type == "text") {
    auto stored = provenance::segments_fingerprint_from_db(conn, row.id);
    return stored && *stored && content_hash_matches(incoming, **stored);
  }
  // For a medium, a recorded hash that did not match settles the question; hashing the stored file
  // is only for rows that have none.
  if (row.import_content_sha256 || !row.audio_path) return false;
  // Stored paths are relative to the media base: resolved, never taken as they stand.
  auto medium = media_base::dir::resolve_audio_path(app_data_root, *row.audio_path);
  if (!medium) return false;
  auto hash = hash_audio_copy(*medium, memo);
  return hash && content_hash_matches(incoming, *hash);
}

}  // namespace

void to_json(Json& j, const ImportDuplicateFileMatch& v) {
  j = Json::object();
  j["fileId"] = v.file_id;
  j["fileName"] = v.file_name;
}

void to_json(Json& j, const ImportDuplicateCheck& v) {
  j = Json::object();
  j["bySourcePath"] = v.by_source_path;
  j["byContentHash"] = v.by_content_hash;
}

std::expected<ImportDuplicateCheck, std::string> check_project_import_duplicate(
    const DbState& state, const std::string& project_id, const std::string& src_path,
    const std::optional<std::string>& replace_target_file_id) {
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return check_import_duplicate_inner(**conn, state.app_data_root, project_id, src_path, replace_target_file_id);
}

std::expected<ImportDuplicateCheck, std::string> check_import_duplicate_inner(
    storage::Connection& conn, const fs::path& app_data_root, const std::string& project_id, const std::string& src_path,
    const std::optional<std::string>& replace_target_file_id) {
  std::error_code ec;
  if (!fs::is_regular_file(src_path, ec)) return std::unexpected(fmt::format("源文件不存在: {}", src_path));
  std::string normalized = provenance::normalize_import_source_path(src_path);
  auto rows = project_files(conn, project_id);
  if (!rows) return std::unexpected(rows.error());

  ImportDuplicateCheck check;
  for (const auto& row : *rows)
    if (row.import_source_path == normalized) check.by_source_path.push_back({row.id, row.name});
  // A match by path ends the check before the source is hashed, so by_content_hash is empty in
  // this case.
  if (!check.by_source_path.empty()) return filter_replace_target_bypass(std::move(check), replace_target_file_id);

  auto incoming = read_incoming(src_path);
  if (!incoming) return std::unexpected(incoming.error());
  // Lives for one check only, so a medium that changes on disk is hashed afresh by the next check.
  AudioHashMemo memo;
  for (const auto& row : *rows) {
    if (may_hold_same_content(row, *incoming) && row_matches(conn, app_data_root, row, *incoming, memo))
      check.by_content_hash.push_back({row.id, row.name});
  }
  return filter_replace_target_bypass(std::move(check), replace_target_file_id);
}

ImportDuplicateCheck filter_replace_target_bypass(ImportDuplicateCheck check,
                                                  const std::optional<std::string>& replace_target_file_id) {
  if (!replace_target_file_id) return check;
  auto is_target = [&](const ImportDuplicateFileMatch& m) { return m.file_id == *replace_target_file_id; };
  std::erase_if(check.by_source_path, is_target);
  std::erase_if(check.by_content_hash, is_target);
  return check;
}

std::expected<std::optional<std::string>, std::string> text_source_segment_fingerprint(const fs::path& path) {
  auto ext = provenance::import_file_extension(path.native());
  // import_file_extension has already lowered the case, so "SRT" is accepted. No extension at all
  // also gives none, not an error.
  if (!ext || (*ext != "srt" && *ext != "vtt" && *ext != "txt")) return std::nullopt;
  auto text = source_text::read_utf8_source(path);
  if (!text) return std::unexpected(text.error());
  std::vector<types::SegmentDto> segments;
  if (*ext == "txt") {
    segments = text_segments::parse_txt(*text);
  } else {
    // Both srt and vtt go through parse_srt.
    auto parsed = text_segments::parse_srt(*text);
    if (!parsed) return std::unexpected(parsed.error());
    segments = std::move(*parsed);
  }
  return provenance::segments_content_fingerprint(segments);
}

std::optional<std::string> hash_audio_copy(const fs::path& path, AudioHashMemo& memo) {
  // try_emplace inserts an empty string only for a path not seen before. If hashing fails the
  // empty string stays, so other rows with the same medium get none without another attempt.
  auto [it, fresh] = memo.try_emplace(path.native());
  if (fresh) {
    auto hash = provenance::file_sha256_hex(path);
    if (hash) it->second = std::move(*hash);
  }
  if (it->second.empty()) return std::nullopt;
  return it->second;
}

bool content_hash_matches(const IncomingImportCheck& incoming, const std::string& stored_hash) {
  // The fingerprint is compared only when the source is a text file that has one; for other
  // sources the SHA-256 alone decides.
  return equals_ignoring_ascii_case(stored_hash, incoming.content_sha256) ||
         (incoming.text_fingerprint && equals_ignoring_ascii_case(stored_hash, *incoming.text_fingerprint));
}

}  // namespace kerno::storage::import_duplicate
