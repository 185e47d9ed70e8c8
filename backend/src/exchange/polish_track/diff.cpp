/*
 * Compares a line before and after polishing and yields the pieces to show as kept, deleted or
 * inserted. line_pair_pieces is the main path: it picks between the full character diff and a
 * filtered one by the size of the change. The diff works on code points, first as a list of edit
 * operations, then as merged UTF-8 pieces. The filter regroups those pieces into hunks between
 * unchanged stretches and judges each hunk by itself, with the same distance measure that is used
 * for the whole line.
 */
#include "exchange/polish_track/diff.hpp"

#include <algorithm>

#include "llm/export_polish.hpp"
#include "utils/text.hpp"

namespace kerno::exchange::polish_track::diff {

namespace text = utils::text;

namespace {

// Runs of kStutterRun or more equal characters collapsed to one.
std::u32string collapse_stutter(std::u32string_view chars) {
  std::u32string out;
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t run = 1;
    while (i + run < chars.size() && chars[i + run] == chars[i]) ++run;
    out.push_back(chars[i]);
    // A run below the limit advances by one, so its other characters are still copied: "aab" stays
    // "aab", while "aaab" becomes "ab".
    i += run >= kStutterRun ? run : 1;
  }
  return out;
}

std::u32string stripped_chars(std::string_view s) {
  std::u32string out;
  for (char32_t c : text::to_chars(s))
    if (!text::is_white_space(c) && !is_punctuation_char(c)) out.push_back(c);
  return out;
}

void append_fallback(std::vector<EditOp>& ops, std::u32string_view before, std::u32string_view after) {
  const std::size_t n = before.size(), m = after.size();
  std::size_t k = 0;
  while (k < n && k < m && before[k] == after[k]) ++k;
  // The suffix stops at the prefix so that no character is counted twice. "aa" to "aaa" gives k =
  // 2, s = 0 and one insertion; with s = 2 the unsigned n - s - k would wrap.
  std::size_t s = 0;
  while (n - s > k && m - s > k && before[n - s - 1] == after[m - s - 1]) ++s;
  ops.insert(ops.end(), k, EditOp::Same);
  ops.insert(ops.end(), n - s - k, EditOp::Del);
  ops.insert(ops.end(), m - s - k, EditOp::Ins);
  ops.insert(ops.end(), s, EditOp::Same);
}

// The hunk with deleted text `d` and inserted text `s` of a heavily rewritten line.
void append_filtered_hunk(PieceList& out, const std::string& d, const std::string& s) {
  // Whichever branch is taken, `s` goes out as Same or Ins, so hiding a change cannot lose
  // polished text; only deleted text may disappear.
  const std::size_t d_len = text::char_count(d), s_len = text::char_count(s);
  auto mark = [&] {
    push_del_str(out, d);
    for (char32_t c : text::to_chars(s)) push_ins_char(out, c);
  };
  if (d.empty() && s.empty()) return;
  // Six deleted and five inserted characters make 11, over the limit of 10, so the new text
  // appears unmarked.
  if (d_len + s_len > kHunkLimit) return push_same_str(out, s);
  if (is_oral_stutter_cleanup(d, s)) return mark();
  // Tested before the short limits, so removing four commas is still marked although
  // kShortDeletion is 2.
  if (stripped_chars(d).empty() && stripped_chars(s).empty()) return d == s ? push_same_str(out, s) : mark();
  if (s.empty()) {
    // A longer deletion is dropped without a trace, as there is no new text to carry on.
    if (d_len <= kShortDeletion) push_del_str(out, d);
    return;
  }
  if (d.empty()) return s_len <= kShortInsertion ? mark() : push_same_str(out, s);
  // "ab" to "xy" has distance 4, below the floor of 5, and is marked. "abc" to "xy" has distance 5
  // with core 3, and its new text goes out unmarked.
  auto [distance, core] = han_core_edit_distance(d, s);
  if (is_large_change(distance, core)) return push_same_str(out, s);
  mark();
}

}  // namespace

PieceList filter_revision_hunks(const PieceList& full) {
  PieceList out;
  std::string d, s;
  // Deletions and insertions that touch form one hunk, whatever their order; an unchanged piece
  // ends it.
  auto flush = [&] {
    append_filtered_hunk(out, d, s);
    d.clear();
    s.clear();
  };
  for (const DiffPiece& piece : full) {
    if (piece.kind == EditOp::Same) {
      flush();
      push_same_str(out, piece.text);
    } else {
      (piece.kind == EditOp::Del ? d : s) += piece.text;
    }
  }
  // A change at the end of the line has no unchanged piece after it to flush it.
  flush();
  return out;
}

std::vector<EditOp> diff_edit_ops(std::u32string_view before, std::u32string_view after) {
  const std::size_t n = before.size(), m = after.size();
  std::vector<EditOp> ops;
  if (n == 0 && m == 0) return ops;
  std::uint64_t cells = 0;
  // An overflowing product counts as too large. 1500 by 1500 characters use the table; 1600 by
  // 1600 exceed the limit and take the fallback.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(m), &cells) ||
      cells > kLcsCellLimit) {
    append_fallback(ops, before, after);
    return ops;
  }
  const std::size_t width = m + 1;
  // Cell (i, j) holds the longest common subsequence of the first i and first j characters; the
  // zero row and column stand for empty prefixes.
  std::vector<std::uint32_t> table((n + 1) * width, 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * width + j]; };
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      at(i, j) = before[i - 1] == after[j - 1] ? at(i - 1, j - 1) + 1 : std::max(at(i - 1, j), at(i, j - 1));
  // The walk starts at the full lengths and collects operations backwards. For "ab" to "ax" it
  // finds Ins, Del, Same, which the reversal turns into Same, Del, Ins.
  std::size_t i = n, j = m;
  ops.reserve(n + m);
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && before[i - 1] == after[j - 1]) {
      ops.push_back(EditOp::Same);
      --i;
      --j;
    } else if (j == 0) {
      // This case comes before the next one because j - 1 would wrap there.
      ops.push_back(EditOp::Del);
      --i;
    } else if (i == 0 || at(i, j - 1) >= at(i - 1, j)) {
      // Preferring insertions while walking back puts each stretch's deletions first.
      ops.push_back(EditOp::Ins);
      --j;
    } else {
      ops.push_back(EditOp::Del);
      --i;
    }
  }
  std::reverse(ops.begin(), ops.end());
  return ops;
}

void push_piece(PieceList& pieces, const DiffPiece& piece) {
  if (piece.text.empty()) return;
  if (!pieces.empty() && pieces.back().kind == piece.kind) pieces.back().text += piece.text;
  else pieces.push_back(piece);
}

void push_same_str(PieceList& pieces, std::string_view t) { push_piece(pieces, {EditOp::Same, std::string(t)}); }
void push_del_str(PieceList& pieces, std::string_view t) { push_piece(pieces, {EditOp::Del, std::string(t)}); }
void push_ins_char(PieceList& pieces, char32_t c) {
  std::string one;
  text::append_char(one, c);
  push_piece(pieces, {EditOp::Ins, std::move(one)});
}

PieceList diff_pieces_char(std::string_view before, std::string_view after) {
  PieceList pieces;
  if (before == after) return pieces;
  const std::u32string b = text::to_chars(before), a = text::to_chars(after);
  // `i` walks the old text and `j` the new; an equal character moves both, or later insertions
  // would be read from the wrong place.
  std::size_t i = 0, j = 0;
  std::string one;
  for (EditOp op : diff_edit_ops(b, a)) {
    one.clear();
    switch (op) {
      case EditOp::Same:
        text::append_char(one, b[i++]);
        ++j;
        push_same_str(pieces, one);
        break;
      case EditOp::Del:
        text::append_char(one, b[i++]);
        push_del_str(pieces, one);
        break;
      case EditOp::Ins:
        push_ins_char(pieces, a[j++]);
        break;
    }
  }
  return pieces;
}

bool is_punctuation_char(char32_t c) {
  // These ASCII ranges leave out digits, letters and space. Marks outside the lists here, such as
  // U+201C, count as text in the distance.
  if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E))
    return true;
  switch (c) {
    case 0x00B7: case 0x2014: case 0x2026: case 0x3001: case 0x3002:
    case 0xFF01: case 0xFF08: case 0xFF09: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
      return true;
    default:
      return c >= 0x300A && c <= 0x300F;
  }
}

std::string strip_for_punct_compare(std::string_view t) { return text::from_chars(stripped_chars(t)); }

std::pair<std::size_t, std::size_t> han_core_edit_distance(std::string_view a, std::string_view b) {
  const std::u32string sa = stripped_chars(a), sb = stripped_chars(b);
  // At least 1, even when both texts hold nothing but punctuation.
  const std::size_t core = std::max({sa.size(), sb.size(), std::size_t{1}});
  if (sa == sb) return {0, core};
  std::size_t distance = 0;
  // A replaced character counts twice, as one deletion and one insertion.
  for (EditOp op : diff_edit_ops(sa, sb))
    if (op != EditOp::Same) ++distance;
  return {distance, core};
}

bool is_large_change(std::size_t distance, std::size_t core) {
  // Both conditions must hold. Distance 5 is large for core 40 (500 > 480) but not for core 50
  // (500 < 600), and distance 4 is small for any core.
  return distance >= kLargeChangeFloor && distance * 100 > core * kLargeChangePercent;
}

bool is_oral_stutter_cleanup(std::string_view before, std::string_view after) {
  return text::from_chars(collapse_stutter(text::to_chars(before))) == after;
}

std::vector<std::string> before_lines_from_joined(std::string_view joined) {
  if (joined.find('\x1e') != std::string_view::npos)
    return llm::export_polish::lines_from_export_polish_body(joined);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= joined.size()) {
    // CR and LF each end a line, so CRLF leaves an empty one between them, dropped below like
    // other blank lines: "a\r\nb" gives "a" and "b".
    std::size_t end = joined.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = joined.size();
    std::string line = text::trim(joined.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

PieceList line_pair_pieces(std::string_view before, std::string_view after) {
  if (before == after) return {};
  // These changes skip the size test. "aaaaaaa" to "a" has distance 6 with core 7 and would count
  // as large, and the filter would then hide the deletion.
  if (is_oral_stutter_cleanup(before, after) || strip_for_punct_compare(before) == strip_for_punct_compare(after))
    return diff_pieces_char(before, after);
  auto [distance, core] = han_core_edit_distance(before, after);
  if (!is_large_change(distance, core)) return diff_pieces_char(before, after);
  return filter_revision_hunks(diff_pieces_char(before, after));
}

}  // namespace kerno::exchange::polish_track::diff
