/*
 * Runs the DOCX export from raw command arguments to a finished file on disk. export_docx
 * normalises the arguments into a request, asks for a target in a save dialog, and runs
 * build_docx_to_path as a second blocking task. That function writes a temporary file next to the
 * target, patches its settings when tracked changes are used, and only then renames it into place.
 * Errors travel back as text.
 */
#include "exchange/docx/exporter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/blocking_task.hpp"
#include "exchange/polish_track/settings_patch.hpp"
#include "platform/dialogs.hpp"
#include "utils/record_decode.hpp"
#include "utils/text.hpp"
#include "utils/whole_file.hpp"

namespace kerno::exchange::docx {

namespace fs = std::filesystem;
namespace rd = utils::record_decode;
namespace text = utils::text;

namespace {

constexpr rd::Field<DocxDeliveryTimeBlockDto> kTimeBlockFields[] = {
    {"startSec", nullptr, rd::read_member<&DocxDeliveryTimeBlockDto::start_sec>, true},
    {"endSec", nullptr, rd::read_member<&DocxDeliveryTimeBlockDto::end_sec>, true},
    {"unitCount", nullptr, rd::read_member<&DocxDeliveryTimeBlockDto::unit_count>, true},
};

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Absent when the text trims to nothing; otherwise kept as given.
std::optional<std::string> unless_blank(const std::optional<std::string>& value) {
  if (!value || text::trim(*value).empty()) return std::nullopt;
  return value;
}

// Turns an empty list into an absent one, so a list present in the request has at least one entry.
// Entries that are themselves blank are kept.
std::optional<std::vector<std::string>> unless_empty(std::optional<std::vector<std::string>> list) {
  if (list && list->empty()) return std::nullopt;
  return list;
}

std::expected<void, std::string> write_temporary(const fs::path& tmp, const DocxExportRequest& request) {
  // Opened before the document is built, so a folder that can't be written to fails early. O_TRUNC
  // clears a temporary file left from an earlier run, and the umask narrows the 0666 mode.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(fmt::format("创建 DOCX 临时文件失败: {}", errno_text(errno)));
  std::string package;
  auto built = build::build_docx_into_writer(package, request);
  if (built) {
    if (auto written = utils::whole_file::write_all(fd, package); !written)
      built = std::unexpected(fmt::format("写入 DOCX 失败: {}", written.error()));
  }
  // close comes first in the condition so that it runs on failure too. Its result matters because
  // some file systems report write errors only at this point; an earlier error is kept over this
  // one.
  if (::close(fd) != 0 && built) built = std::unexpected(fmt::format("写入 DOCX 失败: {}", errno_text(errno)));
  return built;
}

}  // namespace

std::expected<DocxDeliveryTimeBlockDto, std::string> DocxDeliveryTimeBlockDto::from_json(const Json& j) {
  return rd::decode_record(j, kTimeBlockFields, "DocxDeliveryTimeBlockDto");
}

std::vector<body::DocxDeliveryTimeBlock> map_delivery_time_blocks(
    const std::vector<DocxDeliveryTimeBlockDto>& blocks) {
  std::vector<body::DocxDeliveryTimeBlock> out;
  // The order of the times isn't checked: start 30, end 10 with 2 units is kept, while 0 units or
  // a NaN time drops the block.
  for (const DocxDeliveryTimeBlockDto& block : blocks)
    if (block.unit_count != 0 && std::isfinite(block.start_sec) && std::isfinite(block.end_sec))
      out.push_back({block.start_sec, block.end_sec, block.unit_count});
  return out;
}

// Only the last extension is replaced: "notes.docx" and "notes" both give "notes.docx.tmp", and
// "a.b" gives "a.docx.tmp". Staying in the target's folder keeps both names on one file system,
// which rename requires.
fs::path docx_temporary_path(const fs::path& target) {
  fs::path tmp = target;
  tmp.replace_extension("docx.tmp");
  return tmp;
}

std::expected<void, std::string> build_docx_to_path(const fs::path& target, const DocxExportRequest& request) {
  const fs::path tmp = docx_temporary_path(target);
  auto result = write_temporary(tmp, request);
  // The same test on the same request as in assemble_docx_document, so both reach the same answer.
  // The patch must come before the rename, so that the target never appears with unpatched
  // settings.
  if (result && build::should_use_polish_track_changes(request.polish_track_changes,
                                                                   request.polished_paragraphs,
                                                                   request.polish_before_joined,
                                                                   request.polish_corrected_lines))
    result = polish_track::settings_patch::patch_settings_track_and_markup(tmp);
  // On POSIX, rename replaces an existing target in one step. Until then the old file is
  // untouched, so a failed build or patch doesn't damage it.
  if (result && std::rename(tmp.c_str(), target.c_str()) != 0)
    result = std::unexpected(fmt::format("重命名 DOCX 文件失败: {}", errno_text(errno)));
  if (!result) {
    std::error_code ec;
    // The error_code overload doesn't throw, and its outcome is ignored so that the caller gets
    // the original error. The temporary file may not exist if opening it failed.
    fs::remove(tmp, ec);
  }
  return result;
}

std::expected<std::optional<std::string>, std::string> export_docx(
    base::AppHandle& app, const std::string& default_filename, const std::string& title,
    const std::string& export_mode, std::vector<storage::types::SegmentDto> segments,
    const std::optional<std::string>& export_meta_line, std::optional<std::vector<std::string>> appendix_lines,
    std::optional<std::vector<std::string>> polished_paragraphs, const std::optional<std::string>& polish_before_joined,
    std::optional<std::vector<std::string>> polish_corrected_lines, std::optional<bool> polish_track_changes,
    const std::optional<std::string>& polish_track_author,
    const std::optional<std::vector<DocxDeliveryTimeBlockDto>>& delivery_time_blocks,
    std::optional<std::string> recording_file_name, std::optional<std::string> footer_transcriber_name,
    std::optional<std::string> footer_transcribed_at) {
  DocxExportRequest request;
  request.title = title;
  request.mode = build::normalize_export_mode(export_mode);
  request.segments = std::move(segments);
  // Blank text becomes absent here, so the build code can mostly test for presence alone. For
  // example, a blank author falls back to the default revision author.
  request.export_meta_line = unless_blank(export_meta_line);
  request.appendix_lines = std::move(appendix_lines).value_or(std::vector<std::string>{});
  request.polished_paragraphs = unless_empty(std::move(polished_paragraphs));
  request.polish_before_joined = unless_blank(polish_before_joined);
  request.polish_corrected_lines = unless_empty(std::move(polish_corrected_lines));
  request.polish_track_changes = polish_track_changes.value_or(false);
  request.polish_track_author = unless_blank(polish_track_author);
  request.layout = DocxExportLayout{
      .time_blocks = delivery_time_blocks ? map_delivery_time_blocks(*delivery_time_blocks)
                                          : std::vector<body::DocxDeliveryTimeBlock>{},
      .recording_file_name = std::move(recording_file_name),
      .footer_transcriber_name = std::move(footer_transcriber_name),
      .footer_transcribed_at = std::move(footer_transcribed_at)};

  // The result has two layers: the outer one says whether the task ran, the inner one holds the
  // chosen path or nothing.
  auto chosen = base::blocking_task::run_blocking_task(app, [&] {
    return platform::dialogs::show_save({.title = std::nullopt,
                                         .filters = {},
                                         .default_name = default_filename,
                                         .kind = platform::dialogs::DialogKind::export_file});
  });
  if (!chosen) return std::unexpected(fmt::format("导出任务失败: {}", chosen.error()));
  // Cancelling counts as success with no path, and no file has been created by then.
  if (!*chosen) return std::optional<std::string>();
  const fs::path target = **chosen;
  // The lambda borrows target and request from this frame, so it must finish before export_docx
  // returns.
  auto built = base::blocking_task::run_blocking_task(app, [&] { return build_docx_to_path(target, request); });
  if (!built) return std::unexpected(fmt::format("导出任务失败: {}", built.error()));
  // The build's own message is passed on unchanged; only a failure of the task itself gets the
  // prefix above.
  if (!*built) return std::unexpected(built->error());
  return std::optional<std::string>(utils::text::path_text(target));
}

}  // namespace kerno::exchange::docx
