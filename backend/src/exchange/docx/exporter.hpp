#pragma once
// The command "export_docx": its arguments and their normalisation, the save dialog, and the
// build pipeline that writes the document beside the target as "<name>.docx.tmp", patches it
// for tracked changes when the polish is shown that way, and renames it onto the target. The
// document itself is assembled by docx/build.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "exchange/docx/build.hpp"
#include "utils/json.hpp"

namespace kerno::exchange::docx {

using build::DocxExportLayout;
using build::DocxExportRequest;

// A delivery time block as the front end sends it (an object or a three-element array).
struct DocxDeliveryTimeBlockDto {
  double start_sec = 0;
  double end_sec = 0;
  std::uint64_t unit_count = 0;
  static std::expected<DocxDeliveryTimeBlockDto, std::string> from_json(const Json& j);
};

// Keeps, in order, the blocks with a unit count and finite times.
std::vector<body::DocxDeliveryTimeBlock> map_delivery_time_blocks(
    const std::vector<DocxDeliveryTimeBlockDto>& blocks);

// The target with its extension replaced by "docx.tmp".
std::filesystem::path docx_temporary_path(const std::filesystem::path& target);

// Writes the document to the target (an existing file is replaced); nothing is left behind on
// failure. The message is the pipeline's Chinese text.
std::expected<void, std::string> build_docx_to_path(const std::filesystem::path& target,
                                                    const DocxExportRequest& request);

// The chosen path as text, or none when the dialog was cancelled.
std::expected<std::optional<std::string>, std::string> export_docx(
    base::AppHandle& app, const std::string& default_filename, const std::string& title,
    const std::string& export_mode, std::vector<storage::types::SegmentDto> segments,
    const std::optional<std::string>& export_meta_line, std::optional<std::vector<std::string>> appendix_lines,
    std::optional<std::vector<std::string>> polished_paragraphs, const std::optional<std::string>& polish_before_joined,
    std::optional<std::vector<std::string>> polish_corrected_lines, std::optional<bool> polish_track_changes,
    const std::optional<std::string>& polish_track_author,
    const std::optional<std::vector<DocxDeliveryTimeBlockDto>>& delivery_time_blocks,
    std::optional<std::string> recording_file_name, std::optional<std::string> footer_transcriber_name,
    std::optional<std::string> footer_transcribed_at);

}  // namespace kerno::exchange::docx
