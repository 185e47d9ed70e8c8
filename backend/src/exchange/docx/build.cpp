/*
 * Turns an export request into an in-memory document and then into DOCX bytes.
 * assemble_docx_document first settles whether the polish can be shown as tracked changes, and
 * passes that one answer to both the meta text and the body. The add_ helpers then append to the
 * end of the same Document, so their call order is the reading order: title, meta lines, body,
 * appendix, closing lines. build_docx_into_writer packages the result and hands the bytes to the
 * caller.
 */
#include "exchange/docx/build.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "exchange/polish_track/diff.hpp"
#include "exchange/polish_track/revisions.hpp"
#include "utils/text.hpp"

namespace kerno::exchange::docx::build {

namespace text = utils::text;
namespace body = docx::body;
using body::Document;

namespace {

constexpr std::size_t kTitleChars = 200;
constexpr std::size_t kAuthorChars = 80;
constexpr std::size_t kAppendixEntries = 120;

bool any_non_blank(std::span<const std::string> texts) {
  return std::ranges::any_of(texts, [](const std::string& t) { return !text::trim(t).empty(); });
}

// The request's meta text, with the notice when tracked changes were asked for but cannot be written.
std::optional<std::string> meta_text(const DocxExportRequest& request, bool track_changes) {
  // Needs polished text as well as the request, so an export with nothing polished carries no
  // notice. A typical case is 5 lines before polishing against 4 corrected lines.
  const bool notice = request.polish_track_changes && request.polished_paragraphs &&
                      any_non_blank(*request.polished_paragraphs) && !track_changes;
  if (!notice) return request.export_meta_line;
  if (!request.export_meta_line || text::trim(*request.export_meta_line).empty())
    return std::string(kTrackChangesNotWrittenNotice);
  // The newline puts the notice in a paragraph of its own, because add_meta_lines splits on it.
  return fmt::format("{}\n{}", *request.export_meta_line, kTrackChangesNotWrittenNotice);
}

void add_meta_lines(Document& doc, std::string_view meta) {
  std::size_t start = 0;
  while (start < meta.size()) {
    std::size_t end = meta.find('\n', start);
    if (end == std::string_view::npos) end = meta.size();
    if (std::string line = text::trim(meta.substr(start, end - start)); !line.empty())
      body::add_meta_paragraph(doc, line);
    // Steps past the newline. On the last line end equals meta.size(), so start becomes size + 1
    // and the loop ends. "a\n\n b" gives two paragraphs, "a" and "b".
    start = end + 1;
  }
}

void add_body(Document& doc, const DocxExportRequest& request, bool track_changes) {
  // Verbatim writes segments alone: polished paragraphs, tracked changes and time blocks play no
  // part in its body.
  if (request.mode == ExportMode::verbatim) {
    body::append_verbatim_segments(doc, request.segments);
    return;
  }
  const bool spacing = request.mode == ExportMode::clean;
  const auto& blocks = request.layout.time_blocks;
  std::optional<body::CommentLists> comments;
  // Grouping the comments needs both lists. With either one absent, comment_lists stays null and
  // the polished text is written without them.
  if (request.polished_paragraphs && request.polish_corrected_lines)
    comments = body::annotations_grouped_by_polish_paragraphs(request.segments, *request.polished_paragraphs,
                                                              *request.polish_corrected_lines);
  const body::CommentLists* comment_lists = comments ? &*comments : nullptr;
  // A static empty list gives the conditionals below a const lvalue on both sides, so they bind by
  // reference rather than copying the vectors.
  static const std::vector<std::string> none;
  // Order of preference: tracked changes, then plain polished paragraphs, then segments grouped by
  // time block, then a plain segment list. When should_use_polish_track_changes has said yes, all
  // three optionals below hold values.
  if (track_changes) {
    polish_track::revisions::append_polished_with_track_changes(
        doc, request.polish_before_joined ? std::string_view(*request.polish_before_joined) : std::string_view(),
        request.polish_corrected_lines ? *request.polish_corrected_lines : none,
        request.polished_paragraphs ? *request.polished_paragraphs : none, comment_lists, spacing, blocks,
        revision_author(request));
  } else if (request.polished_paragraphs) {
    body::append_polished_paragraph_list(doc, *request.polished_paragraphs, comment_lists, spacing, blocks);
  } else if (!blocks.empty()) {
    body::append_segment_blocks(doc, request.segments, blocks);
  } else {
    body::append_segment_list(doc, request.segments);
  }
}

void add_appendix(Document& doc, std::span<const std::string> lines) {
  if (lines.empty()) return;
  doc.add_empty_paragraph();
  body::add_run_paragraph(doc, body::kAppendixHeading, body::appendix_heading_style());
  doc.add_empty_paragraph();
  // The limit counts entries before blank ones are skipped: with 10 blanks among the first 120 of
  // 130 lines, 110 paragraphs are written and the last 10 lines are left out.
  for (const std::string& line : lines.first(std::min(lines.size(), kAppendixEntries)))
    if (std::string t = text::trim(line); !t.empty()) body::add_meta_paragraph(doc, t);
}

void add_closing_lines(Document& doc, const DocxExportLayout& layout) {
  std::vector<std::string> lines;
  // Written even without a file name, leaving just the label. The transcriber line depends only on
  // its value being present, while the time line also needs non-blank text.
  lines.push_back(fmt::format("录音文件名称：{}", text::trim(layout.recording_file_name.value_or(""))));
  if (layout.footer_transcriber_name)
    lines.push_back(fmt::format("转录人：{}", text::trim(*layout.footer_transcriber_name)));
  if (layout.footer_transcribed_at && !text::trim(*layout.footer_transcribed_at).empty())
    lines.push_back(fmt::format("转录时间：{}", text::trim(*layout.footer_transcribed_at)));
  doc.add_empty_paragraph();
  for (const std::string& line : lines) body::add_right_meta_paragraph(doc, line);
}

}  // namespace

ExportMode normalize_export_mode(std::string_view mode) {
  const std::string trimmed = text::trim(mode);
  if (trimmed == "clean") return ExportMode::clean;
  if (trimmed == "lecture") return ExportMode::lecture;
  return ExportMode::verbatim;
}

bool should_use_polish_track_changes(bool track_changes, const std::optional<std::vector<std::string>>& polished,
                                     const std::optional<std::string>& before_joined,
                                     const std::optional<std::vector<std::string>>& corrected_lines) {
  if (!track_changes || !polished) return false;
  if (!before_joined || text::trim(*before_joined).empty()) return false;
  if (!corrected_lines || corrected_lines->empty()) return false;
  if (!any_non_blank(*polished)) return false;
  // Each corrected line must have its counterpart before polishing, so unequal counts rule tracked
  // changes out. The text is trimmed first to keep outer whitespace from affecting the count.
  return polish_track::diff::before_lines_from_joined(text::trim(*before_joined)).size() ==
         corrected_lines->size();
}

std::string revision_author(const DocxExportRequest& request) {
  // A blank author that is present yields an empty string, not the default; export_docx turns
  // blank authors into absent ones beforehand.
  if (request.mode == ExportMode::clean && request.polish_track_author)
    return body::sanitize_docx_text(text::first_chars(text::trim(*request.polish_track_author), kAuthorChars));
  return std::string(kDefaultRevisionAuthor);
}

Document assemble_docx_document(const DocxExportRequest& request) {
  const bool track_changes = should_use_polish_track_changes(request.polish_track_changes, request.polished_paragraphs,
                                                             request.polish_before_joined,
                                                             request.polish_corrected_lines);
  const std::optional<std::string> meta = meta_text(request, track_changes);
  const bool any_segment_text = std::ranges::any_of(
      request.segments, [](const SegmentDto& segment) { return !text::trim(segment.text).empty(); });
  const bool any_polished_text = request.polished_paragraphs && any_non_blank(*request.polished_paragraphs);

  Document doc;
  const std::string title = text::first_chars(text::trim(request.title), kTitleChars);
  body::add_run_paragraph(doc, title.empty() ? body::kUntitled : std::string_view(title), body::title_style());
  if (meta) add_meta_lines(doc, *meta);
  doc.add_empty_paragraph();
  add_body(doc, request, track_changes);
  // The placeholder looks at segments and polished paragraphs together, so text in either one
  // suppresses it, whichever the mode wrote.
  if (!any_segment_text && !any_polished_text) body::add_body_paragraph(doc, body::kNoBody);
  add_appendix(doc, request.appendix_lines);
  add_closing_lines(doc, request.layout);
  return doc;
}

std::expected<void, std::string> build_docx_into_writer(std::string& writer, const DocxExportRequest& request) {
  auto package = document::package_docx(assemble_docx_document(request));
  if (!package) return std::unexpected(fmt::format("生成 DOCX 失败: {}", package.error()));
  // Appended only once packaging has succeeded, so on failure the writer keeps exactly what it
  // held.
  writer += *package;
  return {};
}

}  // namespace kerno::exchange::docx::build
