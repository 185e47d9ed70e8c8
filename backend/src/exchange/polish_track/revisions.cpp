/*
 * Lays a polished text out as Word paragraphs whose changes are tracked. The old text is split
 * into lines that pair with the polished ones by index; the paragraph set is fixed next, and each
 * pair's pieces are assigned to a paragraph by their position in the polished text. The body
 * writer then calls back with a paragraph index, which selects the pieces to turn into runs.
 * Positions and lengths are counted in code points throughout, and the same paragraph set must
 * serve both placing and writing, or the indexes would not match.
 */
#include "exchange/polish_track/revisions.hpp"

#include <algorithm>

#include "utils/text.hpp"

namespace kerno::exchange::polish_track::revisions {

namespace text = utils::text;
namespace body = docx::body;
using diff::DiffPiece;
using diff::EditOp;
using diff::PieceList;
using docx_document::Inline;
using docx_document::Paragraph;
using docx_document::Run;

namespace {

std::vector<std::string> one_paragraph_per_line(std::span<const std::string> lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (std::string t = text::trim(line); !t.empty()) out.push_back(std::move(t));
  return out;
}

std::string without_line_breaks(std::string_view s) { return body::flatten_for_annotation_map(s); }

std::string lf_removed(std::string_view s) {
  std::string out;
  // Working on bytes is enough, since in UTF-8 no part of a longer character equals LF.
  for (char c : s)
    if (c != '\n') out += c;
  return out;
}

}  // namespace

std::string polish_revision_date() { return body::local_date_now(); }

std::vector<std::string> polish_paragraph_set(std::span<const std::string> paragraphs,
                                              std::span<const std::string> polished_lines) {
  if (paragraphs.empty()) return one_paragraph_per_line(polished_lines);
  std::string lines_text, lines_flat, paragraphs_flat;
  for (const std::string& line : polished_lines) {
    // The text that gets cut keeps its breaks, while the flattened copies serve just for the
    // comparison.
    lines_text += line;
    lines_flat += without_line_breaks(line);
  }
  for (const std::string& paragraph : paragraphs) paragraphs_flat += without_line_breaks(paragraph);
  if (lines_flat == paragraphs_flat) return {paragraphs.begin(), paragraphs.end()};

  // Cut the polished text to the given paragraphs' lengths.
  const std::u32string chars = text::to_chars(lines_text);
  // Cutting by code points keeps a multi-byte character whole. Paragraphs of 3 and 4 characters
  // split a text of 9 into 3 and 6, and a text of 5 into 3 and 2.
  std::vector<std::string> formed;
  std::size_t at = 0;
  for (const std::string& paragraph : paragraphs) {
    const std::size_t length = text::char_count(without_line_breaks(paragraph));
    // Skipped without an entry, so the result can have fewer paragraphs than were given.
    if (length == 0) continue;
    if (at >= chars.size()) break;
    const std::size_t take = std::min(length, chars.size() - at);
    formed.push_back(text::from_chars(std::u32string_view(chars).substr(at, take)));
    at += take;
  }
  // Text beyond the given lengths joins the last paragraph, so none is lost when polishing made
  // the text longer.
  if (at < chars.size()) {
    std::string rest = text::from_chars(std::u32string_view(chars).substr(at));
    // Reached when each given paragraph has length zero: the whole text becomes one paragraph.
    if (formed.empty()) formed.push_back(std::move(rest));
    else formed.back() += rest;
  }
  if (formed.empty()) return one_paragraph_per_line(polished_lines);
  return formed;
}

std::vector<PieceList> place_line_pieces(std::span<const std::string> paragraphs,
                                         std::span<const std::string> before_lines,
                                         std::span<const std::string> polished_lines) {
  // Entry k is the paragraph holding character k: lengths 3 and 4 give 0,0,0,1,1,1,1, so a line
  // starting at offset 2 goes to paragraph 0 and one starting at 3 to paragraph 1.
  std::vector<std::uint32_t> char_map;
  for (std::size_t p = 0; p < paragraphs.size(); ++p)
    char_map.insert(char_map.end(), text::char_count(paragraphs[p]), static_cast<std::uint32_t>(p));
  // At least one slot, so slots - 1 below cannot wrap and the index stays valid without
  // paragraphs.
  const std::size_t slots = std::max<std::size_t>(paragraphs.size(), 1);
  std::vector<PieceList> placed(slots);
  const std::size_t lines = std::min(before_lines.size(), polished_lines.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t slot =
        offset < char_map.size() ? char_map[offset] : std::min(slots - 1, i * slots / before_lines.size());
    PieceList pieces = diff::line_pair_pieces(before_lines[i], polished_lines[i]);
    // No pieces means an unchanged line; its text must still be placed and counted in the offset.
    if (pieces.empty()) pieces.push_back({EditOp::Same, polished_lines[i]});
    for (const DiffPiece& piece : pieces) {
      diff::push_piece(placed[slot], piece);
      // Deleted text is absent from the polished paragraphs, so counting it would push later lines
      // too far.
      if (piece.kind != EditOp::Del) offset += text::char_count(piece.text);
    }
  }
  return placed;
}

Paragraph paragraph_from_diff_pieces_with_comments(Document& doc, const PieceList& pieces,
                                                   const std::vector<std::string>& comments, std::string_view author,
                                                   std::string_view date) {
  Paragraph paragraph;
  // Opened before the runs are added and closed with the same ids after them, so the comments
  // cover the whole paragraph, deletions included.
  const std::vector<std::uint64_t> ids = body::open_comment_ranges(doc, paragraph, comments);
  // Unchanged runs take the commented style when there are notes; inserted and deleted runs keep
  // the body style either way.
  const auto same_style = comments.empty() ? body::body_style() : body::commented_body_style();
  for (const DiffPiece& piece : pieces) {
    switch (piece.kind) {
      case EditOp::Same:
        if (!piece.text.empty())
          paragraph.content.push_back(Inline::text(Run{body::sanitize_docx_text(piece.text), same_style}));
        break;
      case EditOp::Ins:
        paragraph.content.push_back(Inline::revision(Inline::Kind::inserted,
                                                     Run{body::sanitize_docx_text(piece.text), body::body_style()},
                                                     std::string(author), std::string(date)));
        break;
      case EditOp::Del:
        paragraph.content.push_back(
            Inline::revision(Inline::Kind::deleted, Run{lf_removed(body::sanitize_docx_text(piece.text)), body::body_style()},
                             std::string(author), std::string(date)));
        break;
    }
  }
  body::close_comment_ranges(paragraph, ids);
  return paragraph;
}

void append_polished_with_track_changes(Document& doc, std::string_view before_joined,
                                        std::span<const std::string> polished_lines,
                                        std::span<const std::string> paragraphs, const CommentLists* paragraph_comments,
                                        bool paragraph_spacing, std::span<const DocxDeliveryTimeBlock> time_blocks,
                                        std::string_view author) {
  const std::vector<std::string> before_lines = diff::before_lines_from_joined(before_joined);
  // Lines are compared by index, so unequal counts would set unrelated lines against each other.
  // Blank old lines were dropped before this count.
  if (before_lines.empty() || before_lines.size() != polished_lines.size()) {
    body::append_polished_paragraph_list(doc, paragraphs, paragraph_comments, paragraph_spacing, time_blocks);
    return;
  }
  // Read once, so all revisions of this call carry the same time.
  const std::string date = polish_revision_date();
  const std::vector<std::string> paragraph_set = polish_paragraph_set(paragraphs, polished_lines);
  const std::vector<PieceList> slots = place_line_pieces(paragraph_set, before_lines, polished_lines);
  body::write_paragraph_units(
      doc, paragraph_set, paragraph_comments, paragraph_spacing, time_blocks,
      [&](Document& d, std::size_t index, std::string_view cut, const std::vector<std::string>& notes) {
        const PieceList& pieces = slots[index];
        // With a change, the paragraph is built from the pieces and `cut` is not used; otherwise
        // `cut` is written as ordinary body text with its notes.
        const bool revised =
            std::ranges::any_of(pieces, [](const DiffPiece& piece) { return piece.kind != EditOp::Same; });
        if (revised) d.paragraphs.push_back(paragraph_from_diff_pieces_with_comments(d, pieces, notes, author, date));
        else body::add_body_paragraph_with_comments(d, cut, notes);
      });
}

}  // namespace kerno::exchange::polish_track::revisions
