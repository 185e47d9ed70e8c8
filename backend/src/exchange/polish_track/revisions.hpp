#pragma once
// Writing the LLM polish as Word revisions: each polished line is compared with the line it
// came from (diff), its pieces are placed into the output paragraphs, and paragraphs with
// changes become insertions and deletions signed with the author and the revision date. The
// untracked layout this falls back to is docx/body's; the settings part that makes Word show
// the revisions is settings_patch's.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/docx/body.hpp"
#include "exchange/polish_track/diff.hpp"

namespace kerno::exchange::polish_track::revisions {

using docx::body::CommentLists;
using docx::body::DocxDeliveryTimeBlock;
using docx::body::Document;
namespace docx_document = docx::document;

// "%Y-%m-%dT%H:%M:%S%:z" of the local time now.
std::string polish_revision_date();

// The paragraphs the polished text is written in: the given ones when they hold exactly the
// polished text (LF and CR aside), else that text cut to their lengths, else one per line.
std::vector<std::string> polish_paragraph_set(std::span<const std::string> paragraphs,
                                              std::span<const std::string> polished_lines);

// One piece list per paragraph: each line pair's pieces go to the paragraph where its polished
// text begins.
std::vector<diff::PieceList> place_line_pieces(std::span<const std::string> paragraphs,
                                               std::span<const std::string> before_lines,
                                               std::span<const std::string> polished_lines);

// The whole polished body. Without as many before lines as polished lines (and at least one)
// it is written by the untracked polished-paragraph layout instead.
void append_polished_with_track_changes(Document& doc, std::string_view before_joined,
                                        std::span<const std::string> polished_lines,
                                        std::span<const std::string> paragraphs, const CommentLists* paragraph_comments,
                                        bool paragraph_spacing, std::span<const DocxDeliveryTimeBlock> time_blocks,
                                        std::string_view author);

docx_document::Paragraph paragraph_from_diff_pieces_with_comments(Document& doc, const diff::PieceList& pieces,
                                                                  const std::vector<std::string>& comments,
                                                                  std::string_view author, std::string_view date);

}  // namespace kerno::exchange::polish_track::revisions
