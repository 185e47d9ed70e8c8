/*
 * Turns segments or polished paragraphs into the paragraphs and comments of a Word document. Each
 * layout walks its input with one character budget, cuts the text that crosses it and ends with a
 * notice; with time blocks, a cursor runs on from block to block while start and end lines frame
 * each one. Text passes the sanitiser just before it becomes a run. Comments are opened before the
 * run and closed after it, using the same ids. A separate mapping carries segment annotations over
 * to the polished paragraphs.
 */
#include "exchange/docx/body.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "utils/text.hpp"

namespace kerno::exchange::docx::body {

namespace text = utils::text;
using document::Inline;
using document::Paragraph;
using document::Run;
using document::RunStyle;

namespace {

// XML 1.0 does not admit the low control characters listed here, nor U+FFFE and U+FFFF; the range
// from U+007F to U+009F it merely discourages, and U+0085 is kept out of the drop.
bool dropped_from_docx(char32_t c) {
  return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x84) ||
         (c >= 0x86 && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

// Static, so that comments_of can return a reference in the case without comments as well.
const std::vector<std::string>& no_comments() {
  static const std::vector<std::string> empty;
  return empty;
}

// A null pointer or a list shorter than the paragraphs counts as no comments, so callers need no
// bounds check of their own.
const std::vector<std::string>& comments_of(const CommentLists* comments, std::size_t index) {
  return comments && index < comments->size() ? (*comments)[index] : no_comments();
}

// A segment with blank text but an annotation still counts, because its note needs a paragraph to
// hang on.
bool is_unit(const SegmentDto& segment) {
  return !text::trim(segment.text).empty() || !segment_notes(segment.annotation).empty();
}

// A segment paragraph of the list layouts: its budget-cut text with its notes, then an empty
// paragraph. Returns false when the text had to be cut (the body stops).
bool write_segment(Document& doc, const SegmentDto& segment, std::size_t& budget, bool time_label) {
  // Callers must test for a zero budget first: with nothing left, `take` is 0, the text would be
  // dropped and the call would still return true.
  const std::string t = text::trim(segment.text);
  // The budget counts characters, not bytes, so Chinese text is not charged for the length of its
  // encoding.
  const std::size_t length = text::char_count(t);
  std::size_t take = 0;
  if (!t.empty()) {
    if (time_label)
      add_meta_paragraph(doc, fmt::format("[{} – {}]", format_hms(segment.start_sec), format_hms(segment.end_sec)));
    // With 5 left and a text of 8, 5 characters are written, the budget falls to 0 and the result
    // is false. A text of exactly 5 also leaves 0 but returns true, as nothing was lost. Labels
    // and notes are not charged.
    take = std::min(budget, length);
  }
  add_body_paragraph_with_comments(doc, text::first_chars(t, take), segment_notes(segment.annotation));
  doc.add_empty_paragraph();
  budget -= take;
  return !(take > 0 && take < length);
}

void append_segment_paragraphs(Document& doc, std::span<const SegmentDto> segments, bool verbatim) {
  const std::string_view notice = verbatim ? kNoticeVerbatim : kNoticeLecture;
  std::size_t budget = kBodyBudget;
  for (const SegmentDto& segment : segments) {
    // Skipped before the budget test, so blank segments at the end cannot bring up the notice when
    // all the text fitted.
    if (!is_unit(segment)) continue;
    if (budget == 0 || !write_segment(doc, segment, budget, verbatim)) {
      add_body_paragraph(doc, notice);
      return;
    }
  }
}

}  // namespace

std::string sanitize_docx_text(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    auto [c, len] = text::char_at(input, i);
    // Copies the original bytes of the character rather than encoding it again.
    if (!dropped_from_docx(c)) out.append(input.substr(i, len));
    i += len;
  }
  return out;
}

std::string format_hms(double seconds) {
  if (!std::isfinite(seconds)) return "00:00:00";
  const double floored = std::floor(std::max(seconds, 0.0));
  // The cap lies just below 2^64, about 1.84e19, because converting a larger double to uint64_t is
  // undefined.
  const auto s = floored >= 1.8e19 ? std::uint64_t{18'000'000'000'000'000'000u} : static_cast<std::uint64_t>(floored);
  // 3725.9 is floored to 3725 and gives 01:02:05. The hours are not wrapped at 24, so 360000
  // seconds gives 100:00:00.
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::string local_date_now() {
  return utils::text::local_rfc3339(
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

RunStyle title_style() { return {40, true, std::nullopt, std::nullopt}; }
RunStyle meta_style() { return {20, false, "6B6B6B", std::nullopt}; }
RunStyle body_style() { return {24, false, std::nullopt, std::nullopt}; }
// Differs from body_style in the last field alone, which marks text that carries comments.
RunStyle commented_body_style() { return {24, false, std::nullopt, "yellow"}; }
RunStyle appendix_heading_style() { return {28, true, std::nullopt, std::nullopt}; }
RunStyle comment_text_style() { return {20, false, std::nullopt, std::nullopt}; }

void add_run_paragraph(Document& doc, std::string_view text, const RunStyle& style, bool align_right) {
  Paragraph& paragraph = doc.add_paragraph();
  paragraph.align_right = align_right;
  paragraph.content.push_back(Inline::text(Run{sanitize_docx_text(text), style}));
}

void add_body_paragraph(Document& doc, std::string_view text) { add_run_paragraph(doc, text, body_style()); }

void add_meta_paragraph(Document& doc, std::string_view text) {
  if (!text::trim(text).empty()) add_run_paragraph(doc, text, meta_style());
}

void add_right_meta_paragraph(Document& doc, std::string_view text) {
  if (!text::trim(text).empty()) add_run_paragraph(doc, text, meta_style(), true);
}

void append_block_time_start(Document& doc, double seconds) {
  if (std::isfinite(seconds)) add_meta_paragraph(doc, fmt::format("起始时间：{}", format_hms(seconds)));
}

void append_block_time_end(Document& doc, double seconds) {
  if (std::isfinite(seconds)) add_right_meta_paragraph(doc, fmt::format("结束时间：{}", format_hms(seconds)));
}

// Gives at most one note; it is a list so that it fits the functions that take several comments
// per paragraph.
std::vector<std::string> segment_notes(const std::optional<std::string>& annotation) {
  if (!annotation) return {};
  std::string trimmed = text::trim(*annotation);
  if (trimmed.empty()) return {};
  return {std::move(trimmed)};
}

// The returned ids must go to close_comment_ranges once the commented run has been added;
// otherwise the paragraph holds range starts without ends.
std::vector<std::uint64_t> open_comment_ranges(Document& doc, Paragraph& paragraph,
                                               const std::vector<std::string>& comments) {
  std::vector<std::uint64_t> ids;
  // Returns before the clock is read, so paragraphs without comments cost no date formatting.
  if (comments.empty()) return ids;
  const std::string date = local_date_now();
  for (const std::string& comment : comments) {
    const std::uint64_t id = doc.next_comment_id();
    ids.push_back(id);
    doc.comments.push_back({id, std::string(kCommentAuthor), date, Run{sanitize_docx_text(comment), comment_text_style()}});
    paragraph.content.push_back(Inline::comment_mark(Inline::Kind::comment_start, id));
  }
  return ids;
}

void close_comment_ranges(Paragraph& paragraph, std::span<const std::uint64_t> ids) {
  // Ends in reverse order nest the ranges: ids 4 and 5 give start 4, start 5, the text, end 5, end
  // 4.
  for (auto id = ids.rbegin(); id != ids.rend(); ++id)
    paragraph.content.push_back(Inline::comment_mark(Inline::Kind::comment_end, *id));
}

void add_body_paragraph_with_comments(Document& doc, std::string_view body, const std::vector<std::string>& comments) {
  Paragraph paragraph;
  const std::vector<std::uint64_t> ids = open_comment_ranges(doc, paragraph, comments);
  const RunStyle style = comments.empty() ? body_style() : commented_body_style();
  // The run is added even for an empty body, so a segment with just an annotation still has
  // something between its range marks.
  paragraph.content.push_back(Inline::text(Run{sanitize_docx_text(body), style}));
  close_comment_ranges(paragraph, ids);
  doc.paragraphs.push_back(std::move(paragraph));
}

void append_verbatim_segments(Document& doc, std::span<const SegmentDto> segments) {
  append_segment_paragraphs(doc, segments, true);
}

void append_segment_list(Document& doc, std::span<const SegmentDto> segments) {
  append_segment_paragraphs(doc, segments, false);
}

void append_segment_blocks(Document& doc, std::span<const SegmentDto> segments,
                           std::span<const DocxDeliveryTimeBlock> blocks) {
  std::size_t budget = kBodyBudget;
  // Shared by all blocks: each one goes on where the last stopped. Units beyond the sum of the
  // unit counts are not written, so the counts must cover the list for the full text to appear.
  std::size_t cursor = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const DocxDeliveryTimeBlock& block = blocks[b];
    append_block_time_start(doc, block.start_sec);
    bool stopped = false;
    for (std::uint64_t written = 0; written < block.unit_count; ++written) {
      if (budget == 0) {
        stopped = true;
        break;
      }
      while (cursor < segments.size() && !is_unit(segments[cursor])) ++cursor;
      // When the segments run out early, the block still gets its end line, and the later blocks
      // still get their time lines.
      if (cursor >= segments.size()) break;
      if (!write_segment(doc, segments[cursor++], budget, false)) {
        stopped = true;
        break;
      }
    }
    // Written after a stop as well, so that a started block is closed before the notice follows.
    append_block_time_end(doc, block.end_sec);
    if (b + 1 < blocks.size()) doc.add_empty_paragraph();
    if (stopped) {
      add_body_paragraph(doc, kNoticeLecture);
      return;
    }
  }
}

// Blank entries are treated differently in the two modes. Without blocks they are passed over
// freely; with blocks they use up a position of unit_count, unlike in append_segment_blocks. A
// block of 3 over "a", "", "b" therefore covers all three entries and writes two.
void write_paragraph_units(Document& doc, std::span<const std::string> paragraphs, const CommentLists* comments,
                           bool spacing, std::span<const DocxDeliveryTimeBlock> blocks,
                           const ParagraphRenderer& render) {
  std::size_t budget = kBodyBudget;
  enum class Outcome { skipped, written, cut };
  // Writes one paragraph when it has text or comments; the caller checks the budget first.
  auto write = [&](std::size_t index) {
    const std::string t = text::trim(paragraphs[index]);
    const std::vector<std::string>& notes = comments_of(comments, index);
    if (t.empty() && notes.empty()) return Outcome::skipped;
    const std::size_t length = text::char_count(t);
    const std::size_t take = std::min(budget, length);
    // The renderer gets text that is trimmed and cut but not sanitised, so it has to sanitise what
    // it puts into a run.
    render(doc, index, text::first_chars(t, take), notes);
    if (spacing) doc.add_empty_paragraph();
    budget -= take;
    // `take` is 0 both for an entry with comments alone and for an exhausted budget, and both
    // count as written; this is why the budget is checked before the call.
    return take > 0 && take < length ? Outcome::cut : Outcome::written;
  };
  auto blank = [&](std::size_t index) {
    return text::trim(paragraphs[index]).empty() && comments_of(comments, index).empty();
  };

  if (blocks.empty()) {
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      // Comes before the budget test, so that trailing blanks after an exactly used budget do not
      // count as cut text.
      if (blank(i)) continue;
      if (budget == 0 || write(i) == Outcome::cut) {
        add_body_paragraph(doc, kNoticeLecture);
        return;
      }
    }
    return;
  }

  std::size_t cursor = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const DocxDeliveryTimeBlock& block = blocks[b];
    append_block_time_start(doc, block.start_sec);
    bool stopped = false;
    // The budget is tested before the block's first position and after each written paragraph.
    bool test_budget = true;
    for (std::uint64_t position = 0; position < block.unit_count; ++position) {
      if (test_budget && budget == 0) {
        stopped = true;
        break;
      }
      test_budget = false;
      if (cursor >= paragraphs.size()) break;  // every further position lies beyond the list
      const Outcome outcome = write(cursor++);
      if (outcome == Outcome::cut) {
        stopped = true;
        break;
      }
      // A skipped position leaves the budget as it was, so the test that passed before it still
      // holds.
      test_budget = outcome == Outcome::written;
    }
    append_block_time_end(doc, block.end_sec);
    if (b + 1 < blocks.size()) doc.add_empty_paragraph();
    if (stopped) {
      add_body_paragraph(doc, kNoticeLecture);
      return;
    }
  }
}

void append_polished_paragraph_list(Document& doc, std::span<const std::string> paragraphs,
                                    const CommentLists* comments, bool spacing,
                                    std::span<const DocxDeliveryTimeBlock> blocks) {
  write_paragraph_units(doc, paragraphs, comments, spacing, blocks,
                        [](Document& d, std::size_t, std::string_view cut, const std::vector<std::string>& notes) {
                          add_body_paragraph_with_comments(d, cut, notes);
                        });
}

// Working byte by byte does not split characters, since in UTF-8 the LF and CR bytes never occur
// inside a longer sequence.
std::string flatten_for_annotation_map(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input)
    if (c != '\n' && c != '\r') out += c;
  return out;
}

// Groups line indexes by paragraph first, then replaces each index with the annotation of its
// segment. If the texts differ and the counts differ too, no group is filled and every paragraph
// gets an empty list.
CommentLists annotations_grouped_by_polish_paragraphs(std::span<const SegmentDto> segments,
                                                      std::span<const std::string> paragraphs,
                                                      std::span<const std::string> corrected_lines) {
  std::vector<std::vector<std::size_t>> groups(paragraphs.size());
  std::string all_lines, all_paragraphs;
  for (const std::string& line : corrected_lines) all_lines += flatten_for_annotation_map(line);
  for (const std::string& paragraph : paragraphs) all_paragraphs += flatten_for_annotation_map(paragraph);

  // Equal text apart from line breaks means that polishing only moved the breaks, so lines can be
  // assigned by length.
  if (all_lines == all_paragraphs) {
    std::size_t k = 0;
    for (std::size_t p = 0; p < paragraphs.size() && k < corrected_lines.size(); ++p) {
      const std::size_t target = text::char_count(flatten_for_annotation_map(paragraphs[p]));
      std::size_t sum = 0;
      // Every paragraph takes at least one line while lines remain.
      while (k < corrected_lines.size() && (groups[p].empty() || sum < target)) {
        groups[p].push_back(k);
        sum += text::char_count(corrected_lines[k]);
        ++k;
      }
    }
  } else if (corrected_lines.size() == paragraphs.size()) {
    // The wording changed but the counts agree, so line and paragraph are paired by position.
    for (std::size_t i = 0; i < paragraphs.size(); ++i) groups[i].push_back(i);
  }

  // Line k belongs to the k-th segment with non-blank text.
  std::vector<const SegmentDto*> behind_lines;
  // Blank segments are left out to keep the indexes in step with the lines. The pointers refer to
  // the caller's segments and are used within this call only.
  for (const SegmentDto& segment : segments)
    if (!text::trim(segment.text).empty()) behind_lines.push_back(&segment);
  // Sized to the paragraphs even when no note is found, so the index of a paragraph is also the
  // index of its comments.
  CommentLists lists(paragraphs.size());
  for (std::size_t p = 0; p < groups.size(); ++p)
    for (std::size_t k : groups[p])
      if (k < behind_lines.size())
        for (std::string& note : segment_notes(behind_lines[k]->annotation)) lists[p].push_back(std::move(note));
  return lists;
}

}  // namespace kerno::exchange::docx::body
