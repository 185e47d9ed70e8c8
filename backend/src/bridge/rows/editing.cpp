/*
 * Binds the commands that save a file's segments, restore them from an edit log entry, and list or
 * record entries in a project's edit log. Saving and restoring are Async and take App{}, while the
 * two log commands are Sync and get just the database state and their own arguments.
 */
#include "storage/db_state.hpp"
#include "bridge/command_table.hpp"
#include "editing/segment_cmd.hpp"

namespace kerno::bridge::rows {

std::vector<CommandRow> editing_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  namespace seg = editing::segment_cmd;
  // For file_save_segments, fileId and segments are plain types and the other six arguments are
  // optional. The handler can therefore tell an absent sentRows from an empty one, so a caller
  // should not send an empty list to mean "not given".
  return {
      make_command("file_save_segments", Async, Project, seg::file_save_segments, App{}, State<DbState>{},
                   Arg<std::string>{"fileId"}, Arg<std::vector<storage::types::SegmentDto>>{"segments"},
                   Arg<std::optional<bool>>{"countHits"},
                   Arg<std::optional<std::vector<seg::CorrectionExplicitPairDto>>>{"explicitPairs"},
                   Arg<std::optional<std::vector<seg::CorrectionLearnBaselineTextDto>>>{"learnBaselineTexts"},
                   Arg<std::optional<std::string>>{"baseRevision"}, Arg<std::optional<std::int64_t>>{"rowCount"},
                   Arg<std::optional<std::vector<std::int64_t>>>{"sentRows"}),
      make_command("file_restore_segments_from_edit_log", Async, Project, seg::file_restore_segments_from_edit_log, App{},
                   State<DbState>{}, Arg<std::string>{"fileId"}, Arg<std::int64_t>{"editLogId"}),
      make_command("project_list_edit_log", Sync, Project, seg::project_list_edit_log, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::optional<std::int64_t>>{"limit"}),
      make_command("project_record_edit_log", Sync, Project, seg::project_record_edit_log, State<DbState>{},
                   Arg<std::string>{"projectId"}, Arg<std::string>{"kind"}, Arg<std::string>{"detail"}),
  };
}

}  // namespace kerno::bridge::rows
