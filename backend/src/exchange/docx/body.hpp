#pragma once
// The building blocks of the exported Word document: the text sanitiser, the time text, the
// paragraph functions (title, meta, body, right-aligned meta, commented body, delivery time
// lines) and the body layouts of the three export modes with their character budget. The
// document's assembly is docx/build's; the polish as tracked changes is
// polish_track's, which falls back to the polished-paragraph layout here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/docx/document.hpp"
#include "storage/types.hpp"

namespace kerno::exchange::docx::body {

using document::Document;
using storage::types::SegmentDto;

// One continuous stretch of the delivery; both times finite, unit_count not 0.
struct DocxDeliveryTimeBlock {
  double start_sec = 0;
  double end_sec = 0;
  std::uint64_t unit_count = 0;
};

// Per polished paragraph, the texts of its comments.
using CommentLists = std::vector<std::vector<std::string>>;

inline constexpr std::size_t kBodyBudget = 2'000'000;
inline constexpr std::string_view kNoticeVerbatim = "…（正文过长已截断，请分批导出）";
inline constexpr std::string_view kNoticeLecture = "…（正文过长已截断，请改用「逐字稿」导出或分批导出）";
inline constexpr std::string_view kUntitled = "未命名";
inline constexpr std::string_view kNoBody = "（无正文）";
inline constexpr std::string_view kAppendixHeading = "附录：修订摘要";
inline constexpr std::string_view kCommentAuthor = "备注";

// Drops the control characters and non-characters a document part may not hold; keeps TAB,
// LF, CR and U+0085.
std::string sanitize_docx_text(std::string_view text);

// HH:MM:SS, each part at least two digits; NaN, infinities and negatives count as 0.
std::string format_hms(double seconds);

// Local time with its UTC offset, "%Y-%m-%dT%H:%M:%S%:z".
std::string local_date_now();

// Run kinds.
document::RunStyle title_style();
document::RunStyle meta_style();
document::RunStyle body_style();
document::RunStyle commented_body_style();
document::RunStyle appendix_heading_style();
document::RunStyle comment_text_style();

// A paragraph with one run of `style` holding the sanitised text.
void add_run_paragraph(Document& doc, std::string_view text, const document::RunStyle& style,
                       bool align_right = false);
// A blank text still gives the paragraph.
void add_body_paragraph(Document& doc, std::string_view text);
// Nothing when the text is blank.
void add_meta_paragraph(Document& doc, std::string_view text);
void add_right_meta_paragraph(Document& doc, std::string_view text);
// Nothing when the seconds are not finite.
void append_block_time_start(Document& doc, double seconds);
void append_block_time_end(Document& doc, double seconds);

// The trimmed annotation when present and not blank.
std::vector<std::string> segment_notes(const std::optional<std::string>& annotation);

// Adds a comment for each text (ids from the document's counter, one date read now for all)
// and its range start to `paragraph`; gives the ids.
std::vector<std::uint64_t> open_comment_ranges(Document& doc, document::Paragraph& paragraph,
                                               const std::vector<std::string>& comments);
// The range ends, in reverse id order.
void close_comment_ranges(document::Paragraph& paragraph, std::span<const std::uint64_t> ids);
// A body run of the text; with comments a commented-body run inside their ranges.
void add_body_paragraph_with_comments(Document& doc, std::string_view text, const std::vector<std::string>& comments);

// Segment layouts: "verbatim" (a time label before each segment with text, notice V), and the
// plain segment list of "lecture" and "clean" (notice L).
void append_verbatim_segments(Document& doc, std::span<const SegmentDto> segments);
void append_segment_list(Document& doc, std::span<const SegmentDto> segments);
// "lecture" and "clean" with delivery time blocks; a unit is a segment with text or annotation.
void append_segment_blocks(Document& doc, std::span<const SegmentDto> segments,
                           std::span<const DocxDeliveryTimeBlock> blocks);

// Writes paragraph `index`: its budget-cut text and its comments (none: an empty list).
using ParagraphRenderer =
    std::function<void(Document& doc, std::size_t index, std::string_view cut_text, const std::vector<std::string>& comments)>;

// The walk of the polished-paragraph layouts: budget, blank paragraphs, spacing, time blocks
// (a unit is a paragraph position) and the cut-off notice L; `render` writes each paragraph.
void write_paragraph_units(Document& doc, std::span<const std::string> paragraphs, const CommentLists* comments,
                           bool spacing, std::span<const DocxDeliveryTimeBlock> blocks, const ParagraphRenderer& render);

// The polished paragraphs as body paragraphs with their comments.
void append_polished_paragraph_list(Document& doc, std::span<const std::string> paragraphs,
                                    const CommentLists* comments, bool spacing,
                                    std::span<const DocxDeliveryTimeBlock> blocks);

// The text without LF and CR.
std::string flatten_for_annotation_map(std::string_view text);

// Maps the annotations of the segments behind the corrected lines onto the polished paragraphs.
CommentLists annotations_grouped_by_polish_paragraphs(std::span<const SegmentDto> segments,
                                                      std::span<const std::string> paragraphs,
                                                      std::span<const std::string> corrected_lines);

}  // namespace kerno::exchange::docx::body
