#pragma once
// The assembly of an exported Word document from a normalised request: title, meta lines, the
// body of the export mode (segments, polished paragraphs, or the polish as tracked changes),
// the no-body line, the revision appendix and the closing lines, packaged as DOCX bytes. The
// command, its dialog and the temporary file are docx/exporter's.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/docx/body.hpp"

namespace kerno::exchange::docx::build {

using body::DocxDeliveryTimeBlock;
using body::SegmentDto;

enum class ExportMode { verbatim, lecture, clean };

// Trimmed, then exactly "clean" or "lecture"; anything else is "verbatim".
ExportMode normalize_export_mode(std::string_view mode);

struct DocxExportLayout {
  std::vector<DocxDeliveryTimeBlock> time_blocks;
  std::optional<std::string> recording_file_name;
  std::optional<std::string> footer_transcriber_name;
  std::optional<std::string> footer_transcribed_at;
};

struct DocxExportRequest {
  std::string title;
  ExportMode mode = ExportMode::verbatim;
  std::vector<SegmentDto> segments;
  std::optional<std::string> export_meta_line;
  std::vector<std::string> appendix_lines;
  std::optional<std::vector<std::string>> polished_paragraphs;
  std::optional<std::string> polish_before_joined;
  std::optional<std::vector<std::string>> polish_corrected_lines;
  bool polish_track_changes = false;
  std::optional<std::string> polish_track_author;
  DocxExportLayout layout;
};

inline constexpr std::string_view kDefaultRevisionAuthor = "Kerno";
inline constexpr std::string_view kTrackChangesNotWrittenNotice =
    "（未写入 Word 修订轨：语段行数与润色前未对齐，正文为润色定稿。）";

// Whether the polish is written as tracked changes (and the package patched for them).
bool should_use_polish_track_changes(bool track_changes, const std::optional<std::vector<std::string>>& polished,
                                     const std::optional<std::string>& before_joined,
                                     const std::optional<std::vector<std::string>>& corrected_lines);

// "clean" with an author: its first 80 characters, trimmed and sanitised; else "Kerno".
std::string revision_author(const DocxExportRequest& request);

// The whole document.
body::Document assemble_docx_document(const DocxExportRequest& request);

// Appends the package's bytes to `writer`; fails with "生成 DOCX 失败: {}".
std::expected<void, std::string> build_docx_into_writer(std::string& writer, const DocxExportRequest& request);

}  // namespace kerno::exchange::docx::build
