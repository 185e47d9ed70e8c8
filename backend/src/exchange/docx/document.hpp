#pragma once
// A WordprocessingML document held in memory (paragraphs of runs, comment ranges, tracked
// insertions and deletions, the comments themselves) and its packaging into a DOCX zip. What
// goes into the paragraphs is decided by the export's layouts, not here.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kerno::exchange::docx::document {

struct RunStyle {
  unsigned size_half_points = 24;  // w:sz and w:szCs
  bool bold = false;               // w:b and w:bCs
  std::optional<std::string> color;
  std::optional<std::string> highlight;
};

struct Run {
  std::string text;
  RunStyle style;
};

// One item of a paragraph's content, in document order.
struct Inline {
  enum class Kind : std::uint8_t { run, inserted, deleted, comment_start, comment_end };
  Kind kind = Kind::run;
  Run run;                       // run, inserted, deleted
  std::uint64_t comment_id = 0;  // comment_start, comment_end
  std::string author;            // inserted, deleted
  std::string date;              // inserted, deleted

  static Inline text(Run run) { return make(Kind::run, std::move(run), 0, {}, {}); }
  static Inline revision(Kind kind, Run run, std::string author, std::string date) {
    return make(kind, std::move(run), 0, std::move(author), std::move(date));
  }
  static Inline comment_mark(Kind kind, std::uint64_t id) { return make(kind, {}, id, {}, {}); }

 private:
  static Inline make(Kind kind, Run run, std::uint64_t id, std::string author, std::string date) {
    Inline item;
    item.kind = kind;
    item.run = std::move(run);
    item.comment_id = id;
    item.author = std::move(author);
    item.date = std::move(date);
    return item;
  }
};

struct Paragraph {
  bool align_right = false;
  std::vector<Inline> content;
};

struct Comment {
  std::uint64_t id = 0;
  std::string author;
  std::string date;
  Run run;  // the comment's one paragraph holds this run
};

struct Document {
  std::vector<Paragraph> paragraphs;
  std::vector<Comment> comments;
  // The document's comment ids: incremented before each use, so the first comment is 1.
  std::uint64_t comment_counter = 0;

  std::uint64_t next_comment_id() { return ++comment_counter; }
  Paragraph& add_paragraph() { return paragraphs.emplace_back(); }
  void add_empty_paragraph() { paragraphs.emplace_back(); }
};

// The package's bytes (content types, relationships, document, styles, settings and, when
// there are comments, the comments part), or the zip writer's error text.
std::expected<std::string, std::string> package_docx(const Document& document);

// `text` with &, <, > and " escaped, and CR as a character reference so it survives parsing.
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace kerno::exchange::docx::document
