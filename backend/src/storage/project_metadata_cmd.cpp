/*
 * Edits the descriptive columns of a project and answers with the project as it then stands. Both
 * commands clean their texts first and then share one helper that runs the UPDATE, stamps the
 * change time and reads the detail back on the same connection.
 */
#include "storage/project_metadata_cmd.hpp"

#include "storage/queries.hpp"
#include "utils/text.hpp"

namespace kerno::storage::project_metadata_cmd {

using base::command_error::CommandError;
using types::ProjectDetail;

namespace {

// Runs one UPDATE of the project row and answers with the re-read detail.
template <class... A>
std::expected<ProjectDetail, CommandError> update_and_reload(const DbState& state, const std::string& project_id,
                                                             std::string_view sql, const A&... args) {
  auto conn = queries::open_db(state);
  if (!conn) return std::unexpected(CommandError::db_pool(conn.error()));
  // The binding order is fixed: the caller's values, then the time, then the id. SQL passed in
  // must number its parameters to match, so one value gives ?2 and ?3 for the last two, and five
  // values give ?6 and ?7.
  auto changed = (*conn)->execute(sql, args..., queries::now_ms(), project_id);
  if (!changed) return std::unexpected(CommandError::db(changed.error().message));
  // SQLite counts matched rows even when the values stay the same, so zero means that the id does
  // not exist.
  if (*changed == 0) return std::unexpected(CommandError::project_not_found_by_id(project_id));
  // Without a state the reload does not look at the disk: a file with a stored path is reported as
  // present.
  auto detail = queries::project_detail_inner(**conn, project_id, nullptr);
  if (!detail) return std::unexpected(CommandError::project_detail_load(detail.error()));
  return std::move(*detail);
}

}  // namespace

std::optional<std::string> normalize_optional_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed = utils::text::trim(*value);
  // A text of spaces ends as absent, just like one left out.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::expected<ProjectDetail, CommandError> rename_project(const DbState& state, const std::string& project_id,
                                                          const std::string& name) {
  std::string trimmed = utils::text::trim(name);
  if (trimmed.empty()) return std::unexpected(CommandError::empty_project_name());
  return update_and_reload(state, project_id, "UPDATE projects SET name = ?1, updated_at_ms = ?2 WHERE id = ?3",
                           trimmed);
}

std::expected<ProjectDetail, CommandError> update_project_metadata(
    const DbState& state, const std::string& project_id, const std::optional<std::string>& narrator,
    const std::optional<std::string>& recorded_at, const std::optional<std::string>& location,
    const std::optional<std::string>& subject, const std::optional<std::string>& transcriber) {
  // The order of the values must follow ?1 to ?5 in the SQL; all are optional texts, so the
  // compiler would not notice a swap.
  return update_and_reload(state, project_id,
                           "UPDATE projects SET narrator = ?1, recorded_at = ?2, location = ?3, subject = ?4, "
                           "transcriber = ?5, updated_at_ms = ?6 WHERE id = ?7",
                           normalize_optional_text(narrator), normalize_optional_text(recorded_at),
                           normalize_optional_text(location), normalize_optional_text(subject),
                           normalize_optional_text(transcriber));
}

}  // namespace kerno::storage::project_metadata_cmd
