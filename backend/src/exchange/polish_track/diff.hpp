#pragma once
// The character diff behind the polish's tracked changes: the edit script of two lines (an LCS
// table up to a cell limit, a prefix-and-suffix fallback beyond it), the piece lists it gives,
// and the rules that decide which differences of a line pair are shown as revisions. Writing
// the revisions into the document is the revisions module's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerno::exchange::polish_track::diff {

enum class EditOp : std::uint8_t { Same = 0, Del = 1, Ins = 2 };

struct DiffPiece {
  EditOp kind = EditOp::Same;
  std::string text;
  bool operator==(const DiffPiece&) const = default;
};

// Neighbouring pieces never share a kind: every append extends the last piece when it can.
using PieceList = std::vector<DiffPiece>;

inline constexpr std::uint64_t kLcsCellLimit = 2'500'000;
inline constexpr std::size_t kLargeChangeFloor = 5;
inline constexpr std::size_t kLargeChangePercent = 12;
inline constexpr std::size_t kHunkLimit = 10;
inline constexpr std::size_t kShortDeletion = 2;
inline constexpr std::size_t kShortInsertion = 2;
inline constexpr std::size_t kStutterRun = 3;

std::vector<EditOp> diff_edit_ops(std::u32string_view before, std::u32string_view after);

// Empty when the texts are byte-identical.
PieceList diff_pieces_char(std::string_view before, std::string_view after);

void push_same_str(PieceList& pieces, std::string_view text);  // ignores an empty text
void push_del_str(PieceList& pieces, std::string_view text);   // ignores an empty text
void push_ins_char(PieceList& pieces, char32_t c);
// Appends `piece` with merging (an empty text is ignored).
void push_piece(PieceList& pieces, const DiffPiece& piece);

bool is_punctuation_char(char32_t c);
// The text without white space and punctuation.
std::string strip_for_punct_compare(std::string_view text);

// (distance, core): the insertion-deletion distance of the stripped texts and the longer
// stripped length (at least 1).
std::pair<std::size_t, std::size_t> han_core_edit_distance(std::string_view a, std::string_view b);
bool is_large_change(std::size_t distance, std::size_t core);

// True when collapsing every run of three or more equal characters of `before` gives `after`.
bool is_oral_stutter_cleanup(std::string_view before, std::string_view after);

// The before lines of the joined unpolished body.
std::vector<std::string> before_lines_from_joined(std::string_view joined);

// The hunk filter of a heavily rewritten line: only short, local edits stay marked; the Same
// and Ins texts still give the polished line.
PieceList filter_revision_hunks(const PieceList& full);

// The pieces of one line pair under the revision rules; empty when the line is unchanged.
PieceList line_pair_pieces(std::string_view before, std::string_view after);

}  // namespace kerno::exchange::polish_track::diff
