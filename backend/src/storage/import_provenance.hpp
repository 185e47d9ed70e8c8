#pragma once
// Where an imported file's content came from (normalised source path, size, modification
// time, SHA-256), the display name imports give a new file, the fingerprint of an ordered
// segment list, and the start-up pass that fills in missing provenance.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "storage/pool.hpp"
#include "storage/types.hpp"

namespace kerno::storage::import_provenance {

struct ImportProvenance {
  std::string source_path;
  std::string content_sha256;
  std::uint64_t source_size = 0;
  std::int64_t source_modified_ms = 0;
};

struct SourceFileMeta {
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;
};

// The canonical absolute path as text, or the input trimmed when it cannot be resolved.
std::string normalize_import_source_path(std::string_view path);

// Size and modification time (Unix ms), following links.
std::expected<SourceFileMeta, std::string> source_file_meta(const std::filesystem::path& path);

// Fails with "源文件不存在: {path}" unless `path` is an existing regular file.
std::expected<ImportProvenance, std::string> import_provenance_for_src(std::string_view path);

// The source's file name without its last extension, trimmed; "未命名文本" / "未命名音频"
// when nothing is left.
std::string import_file_display_name(std::string_view path, bool is_text);

// The extension of the source's file name with A-Z lowered; none when the name has no
// extension (a leading dot does not count) or it is not valid UTF-8.
std::optional<std::string> import_file_extension(std::string_view path);

// Lower-case hex SHA-256 of the file's content, read in 1 MiB chunks.
std::expected<std::string, std::string> file_sha256_hex(const std::filesystem::path& path);

// SHA-256 over "idx|start|end|text\n---\n" per segment (times with six decimals).
std::string segments_content_fingerprint(std::span<const types::SegmentDto> segments);

// The fingerprint of a file's stored segments; none when it has no segments.
std::expected<std::optional<std::string>, std::string> segments_fingerprint_from_db(storage::Connection& conn,
                                                                                   const std::string& file_id);

// One pass over the files that lack a hash or a size. Stored audio paths are resolved
// against the media roots of `app_data_root`.
std::expected<void, std::string> backfill_files_import_provenance(storage::Connection& conn,
                                                                  const std::filesystem::path& app_data_root);

// Takes one pooled connection and, when some file lacks provenance, runs the pass on a
// thread of its own that keeps that connection until it ends. The pass stops between files once
// the program is asked to stop (what is left waits for the next start). Failures go to stderr.
void spawn_import_provenance_backfill(const std::shared_ptr<storage::Pool>& pool,
                                      const std::filesystem::path& app_data_root);

// At the program's end, after its stop request: waits for the passes still running (each ends
// after the file it is hashing), so that none hashes while the process tears its libraries down.
void end_backfills_for_exit();

}  // namespace kerno::storage::import_provenance
