#pragma once
// Importing a transcript into a project: attached to a recording of the same name (or to
// a chosen file), or added as a new text file.
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/handle.hpp"
#include "storage/db_state.hpp"
#include "storage/sqlite.hpp"
#include "storage/types.hpp"
#include "utils/json.hpp"

namespace kerno::library::file_import_cmd {

struct TranscriptAttached {
  storage::types::ProjectDetail project;
  std::string file_id;
};

struct TranscriptCreatedText {
  storage::types::ProjectDetail project;
  std::string file_id;
};

// Several recordings carry the transcript's stem; nothing was written.
struct TranscriptNeedTarget {
  std::vector<storage::types::FileSummary> candidates;
  std::string transcript_stem;
};

using TranscriptImportOutcome = std::variant<TranscriptAttached, TranscriptCreatedText, TranscriptNeedTarget>;

// {"outcome": "attached" | "created_text" | "need_target", ...}.
void to_json(Json& j, const TranscriptImportOutcome& v);

// The edit-log kind of the entry that keeps the segments an attach replaced.
inline constexpr const char* kReplacedByTranscriptKind = "import_transcript_replace";

std::expected<TranscriptImportOutcome, std::string> import_transcript_to_project_inner(
    const DbState& state, const std::string& project_id, const std::string& src_path,
    const std::optional<std::string>& target_file_id);

// Replaces the file's segments with the parsed transcript in one transaction. Segments
// it replaces are first kept in an edit-log entry with a snapshot, so they can be restored.
std::expected<storage::types::FileSummary, std::string> import_transcript_to_file_inner(const DbState& state,
                                                                               const std::string& target_file_id,
                                                                               const std::string& src_path,
                                                                               const std::string& project_id);

// "import_transcript_to_project": the import on the blocking pool.
std::expected<TranscriptImportOutcome, std::string> import_transcript_to_project(
    base::AppHandle& app, const DbState& state, const std::string& project_id, const std::string& src_path,
    const std::optional<std::string>& target_file_id);

}  // namespace kerno::library::file_import_cmd
