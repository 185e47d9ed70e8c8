/*
 * Serves stored quality reports to the caller as JSON and exports correction memory rows as one
 * JSON object per line. The report commands work out their paths from the data root in DbState and
 * leave reading, checking and writing to the report functions. Import and export begin with a file
 * dialog, and a dialog that yields no path ends the command with an empty result, not an error.
 * The export reads its rows first and creates the target file only afterwards.
 */
#include "maintenance/quality/report_cmd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "glossary/correction/store.hpp"
#include "maintenance/quality/report.hpp"
#include "platform/dialogs.hpp"
#include "storage/queries.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::maintenance::quality {
namespace fs = std::filesystem;
namespace {

// Keeps two cases apart: no file gives a JSON null, while a file that is there but fails its
// checks gives the error.
std::expected<Json, std::string> report_or_null(const fs::path& path) {
  if (!regular_file_at(path)) return Json(nullptr);
  auto report = read_report_file(path);
  if (!report) return std::unexpected(report.error());
  return report->to_json();
}

// "[len:N]" with N the text's Unicode characters.
std::string length_marker(const std::string& text) { return fmt::format("[len:{}]", utils::text::char_count(text)); }

}  // namespace

std::expected<Json, std::string> quality_get_last_report(const DbState& state) {
  return report_or_null(last_report_path(state.app_data_root));
}

std::expected<Json, std::string> quality_get_baseline_report(const DbState& state) {
  return report_or_null(baseline_report_path(state.app_data_root));
}

std::expected<Json, std::string> quality_import_report_file(const DbState& state) {
  auto picked = platform::dialogs::show_open({.filters = {{"JSON", {"json"}}}});
  if (picked.empty()) return Json(nullptr);
  // The picked file is fully checked before the last report is touched, so a bad choice leaves the
  // stored one in place.
  auto report = read_report_file(picked.front());
  if (!report) return std::unexpected(report.error());
  // Stores the decoded report rather than the picked bytes, so the stored file has the writer's
  // key names and layout. The report it replaces is not copied to the previous one here.
  if (auto stored = write_report_file(last_report_path(state.app_data_root), *report); !stored)
    return std::unexpected(stored.error());
  return report->to_json();
}

std::string quality_last_report_path_cmd(const DbState& state) {
  // A Linux path may hold arbitrary bytes, but the returned text has to be valid UTF-8.
  return utils::text::to_valid_utf8(last_report_path(state.app_data_root).string());
}

std::expected<void, std::string> quality_set_baseline_from_last(const DbState& state) {
  const fs::path last = last_report_path(state.app_data_root);
  // Tested here because copy_report_if_exists reports success when its source is missing.
  if (!regular_file_at(last)) return std::unexpected(std::string("尚无最近一次评测报告，请先运行评测。"));
  return copy_report_if_exists(last, baseline_report_path(state.app_data_root));
}

std::expected<std::optional<std::string>, std::string> quality_export_correction_memory_jsonl(const DbState& state,
                                                                                              bool redact_text) {
  auto path = platform::dialogs::show_save(
      {.filters = {{"JSONL", {"jsonl"}}}, .default_name = std::string("correction-memory.jsonl")});
  if (!path) return std::optional<std::string>{};
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link counts as an existing target.
  if (fs::exists(fs::symlink_status(*path, ec))) return std::unexpected(std::string("目标文件已存在，请另选文件名。"));
  std::vector<glossary::correction::types::CorrectionMemoryEntryRow> rows;
  {
    // The connection lives only in this block; the rows are moved out and it is released before
    // file writing starts.
    auto conn = storage::queries::open_db(state);
    if (!conn) return std::unexpected(conn.error());
    auto listed = glossary::correction::store::list_correction_memory_entries(**conn);
    if (!listed) return std::unexpected(listed.error());
    rows = std::move(*listed);
  }
  // O_EXCL: a file that appeared since the check is not replaced either.
  int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::unexpected(std::string("目标文件已存在，请另选文件名。"));
    return std::unexpected(fmt::format("创建导出文件失败: {}", std::strerror(errno)));
  }
  for (const auto& row : rows) {
    // Redaction replaces only the two text fields and keeps the counters and flags: "abc" becomes
    // "[len:3]". The "redacted" member lets a reader tell such a marker from real text.
    SortedJson line{{"accepted_as_rule", row.accepted_as_rule},
                    {"hit_count", row.hit_count},
                    {"is_stable", row.is_stable},
                    {"redacted", redact_text},
                    {"right", redact_text ? length_marker(row.right) : row.right},
                    {"updated_at_ms", row.updated_at_ms},
                    {"wrong", redact_text ? length_marker(row.wrong) : row.wrong}};
    // dump escapes line breaks inside strings, so the appended newline is the only one and each
    // row stays on one line.
    if (auto written = utils::whole_file::write_all(fd, line.dump() + "\n"); !written) {
      ::close(fd);
      return std::unexpected(fmt::format("写入 JSONL 失败: {}", written.error()));
    }
  }
  // close can report a delayed write error, so the export counts as done only after it returns 0.
  if (::close(fd) != 0) return std::unexpected(fmt::format("写入 JSONL 失败: {}", std::strerror(errno)));
  return std::optional<std::string>{utils::text::to_valid_utf8(path->string())};
}

}  // namespace kerno::maintenance::quality
