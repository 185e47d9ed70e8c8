#pragma once
// Whether a project already holds a file imported from the same source path or with the
// same content, checked before an import.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/db_state.hpp"
#include "storage/sqlite.hpp"
#include "utils/json.hpp"

namespace kerno::storage::import_duplicate {

struct ImportDuplicateFileMatch {
  std::string file_id;
  std::string file_name;
};

struct ImportDuplicateCheck {
  std::vector<ImportDuplicateFileMatch> by_source_path;
  std::vector<ImportDuplicateFileMatch> by_content_hash;
};

// {"fileId", "fileName"} and {"bySourcePath", "byContentHash"}.
void to_json(Json& j, const ImportDuplicateFileMatch& v);
void to_json(Json& j, const ImportDuplicateCheck& v);

// What is compared of the source under check.
struct IncomingImportCheck {
  std::string content_sha256;
  std::optional<std::string> text_fingerprint;
  std::uint64_t size = 0;
  std::int64_t modified_ms = 0;
};

// Stored audio path -> its hash; "" for a medium that could not be hashed.
using AudioHashMemo = std::unordered_map<std::string, std::string>;

// "check_project_import_duplicate".
std::expected<ImportDuplicateCheck, std::string> check_project_import_duplicate(
    const DbState& state, const std::string& project_id, const std::string& src_path,
    const std::optional<std::string>& replace_target_file_id);

// The check on one connection; stored audio paths resolve against the media roots of
// `app_data_root`.
std::expected<ImportDuplicateCheck, std::string> check_import_duplicate_inner(
    storage::Connection& conn, const std::filesystem::path& app_data_root, const std::string& project_id,
    const std::string& src_path, const std::optional<std::string>& replace_target_file_id);

// Drops the replace target from both lists.
ImportDuplicateCheck filter_replace_target_bypass(ImportDuplicateCheck check,
                                                  const std::optional<std::string>& replace_target_file_id);

// The segment fingerprint of an srt, vtt or txt source; none for other extensions.
std::expected<std::optional<std::string>, std::string> text_source_segment_fingerprint(
    const std::filesystem::path& path);

// The hash of a stored medium, computed once per path and check.
std::optional<std::string> hash_audio_copy(const std::filesystem::path& path, AudioHashMemo& memo);

// A stored hash equals the source's SHA-256 or its text fingerprint (ASCII case ignored).
bool content_hash_matches(const IncomingImportCheck& incoming, const std::string& stored_hash);

}  // namespace kerno::storage::import_duplicate
