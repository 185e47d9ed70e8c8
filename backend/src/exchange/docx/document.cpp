/*
 * Serialises a Document into WordprocessingML parts and zips them into DOCX bytes. package_docx
 * drives the work: it decides once whether a comments part is needed, has each part's XML built as
 * a string, and adds the parts to an in-memory archive. The body and the comments share append_run
 * for their text, and text and attribute values taken from the document go through
 * append_xml_escaped. Comment marks in the body refer to the comments part by id, so the two must
 * come from the same Document.
 */
#include "exchange/docx/document.hpp"

#include <fmt/format.h>

#include "utils/zip_archive.hpp"

namespace kerno::exchange::docx::document {

namespace {

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kWordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Prefix of the relationship types; relationships_xml adds the last word, such as "styles".
constexpr std::string_view kRelationshipType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The children follow the order the WordprocessingML schema sets for w:rPr: bold, colour, size,
// highlight. Keep that order when adding a property, since strict readers may reject another one.
// Sizes are in half-points, so 24 means 12 pt.
void append_run_properties(std::string& out, const RunStyle& style) {
  out += "<w:rPr>";
  if (style.bold) out += "<w:b/><w:bCs/>";
  if (style.color) {
    out += "<w:color w:val=\"";
    append_xml_escaped(out, *style.color);
    out += "\"/>";
  }
  out += fmt::format("<w:sz w:val=\"{0}\"/><w:szCs w:val=\"{0}\"/>", style.size_half_points);
  if (style.highlight) {
    out += "<w:highlight w:val=\"";
    append_xml_escaped(out, *style.highlight);
    out += "\"/>";
  }
  out += "</w:rPr>";
}

// The caller picks the element that holds the text, "w:t" or "w:delText". xml:space="preserve"
// keeps leading and trailing spaces, which could otherwise be dropped when the file is read.
void append_run(std::string& out, const Run& run, std::string_view text_element) {
  out += "<w:r>";
  append_run_properties(out, run.style);
  out += fmt::format("<{} xml:space=\"preserve\">", text_element);
  append_xml_escaped(out, run.text);
  out += fmt::format("</{}>", text_element);
  out += "</w:r>";
}

// Leaves the element open: the caller writes the run and then the matching end tag.
void append_revision_open(std::string& out, std::string_view element, std::uint64_t id, const Inline& item) {
  out += fmt::format("<{} w:id=\"{}\" w:author=\"", element, id);
  append_xml_escaped(out, item.author);
  out += "\" w:date=\"";
  append_xml_escaped(out, item.date);
  out += "\">";
}

std::string document_xml(const Document& document) {
  std::string out;
  // A rough size guess to cut down on reallocations; longer content still grows the string.
  out.reserve(256 + document.paragraphs.size() * 160);
  out += kXmlDeclaration;
  out += fmt::format("<w:document xmlns:w=\"{}\"><w:body>", kWordNamespace);
  // Revision ids follow the comment ids, so every annotation id is unique in the document.
  std::uint64_t revision_id = document.comment_counter;
  for (const Paragraph& paragraph : document.paragraphs) {
    out += "<w:p>";
    if (paragraph.align_right) out += "<w:pPr><w:jc w:val=\"right\"/></w:pPr>";
    for (const Inline& item : paragraph.content) {
      switch (item.kind) {
        case Inline::Kind::run:
          append_run(out, item.run, "w:t");
          break;
        case Inline::Kind::inserted:
          // Incremented before use: with 3 comments numbered 1 to 3, the first revision gets id 4.
          // Insertions and deletions draw on the same counter.
          append_revision_open(out, "w:ins", ++revision_id, item);
          append_run(out, item.run, "w:t");
          out += "</w:ins>";
          break;
        case Inline::Kind::deleted:
          append_revision_open(out, "w:del", ++revision_id, item);
          // Text inside w:del has to be in w:delText, as w:t is meant for text that is still part
          // of the document.
          append_run(out, item.run, "w:delText");
          out += "</w:del>";
          break;
        case Inline::Kind::comment_start:
          out += fmt::format("<w:commentRangeStart w:id=\"{}\"/>", item.comment_id);
          break;
        case Inline::Kind::comment_end:
          // Closing the range also writes the run with the comment reference, which anchors the
          // comment in the text. All three marks carry the id of the entry in the comments part.
          out += fmt::format("<w:commentRangeEnd w:id=\"{0}\"/><w:r><w:commentReference w:id=\"{0}\"/></w:r>",
                             item.comment_id);
          break;
      }
    }
    out += "</w:p>";
  }
  // The section properties must be the last child of w:body, so they follow the paragraphs.
  // Measures are in twentieths of a point: the page is A4 and the 1440 margins are one inch.
  out +=
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
      "w:left=\"1440\" w:header=\"851\" w:footer=\"992\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
  return out;
}

// Writes the comments in list order with their stored ids, which are the ids the range marks in
// the body must use.
std::string comments_xml(const Document& document) {
  std::string out(kXmlDeclaration);
  out += fmt::format("<w:comments xmlns:w=\"{}\">", kWordNamespace);
  for (const Comment& comment : document.comments) {
    out += fmt::format("<w:comment w:id=\"{}\" w:author=\"", comment.id);
    append_xml_escaped(out, comment.author);
    out += "\" w:date=\"";
    append_xml_escaped(out, comment.date);
    out += "\" w:initials=\"\"><w:p>";
    append_run(out, comment.run, "w:t");
    out += "</w:p></w:comment>";
  }
  out += "</w:comments>";
  return out;
}

// The part names here must match those package_docx adds to the archive. The comments override is
// conditional because it would otherwise name a part that is not in the package.
std::string content_types_xml(bool with_comments) {
  std::string out(kXmlDeclaration);
  out +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "<Override PartName=\"/word/settings.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
  if (with_comments)
    out +=
        "<Override PartName=\"/word/comments.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml\"/>";
  out += "</Types>";
  return out;
}

// Numbers the relationships rId1, rId2 and so on in list order. Types and targets are written
// unescaped, so pass only text that is already valid inside an XML attribute.
std::string relationships_xml(const std::vector<std::pair<std::string_view, std::string_view>>& targets) {
  std::string out(kXmlDeclaration);
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int id = 0;
  for (const auto& [type, target] : targets)
    out += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}{}\" Target=\"{}\"/>", ++id, kRelationshipType, type, target);
  out += "</Relationships>";
  return out;
}

std::string styles_xml() {
  // The default size of 24 half-points equals RunStyle's own default.
  return fmt::format(
      "{}<w:styles xmlns:w=\"{}\"><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>"
      "<w:lang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/></w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
      "</w:styles>",
      kXmlDeclaration, kWordNamespace);
}

// Start and end tags (not an empty element), so that elements can be added before the end.
std::string settings_xml() {
  return fmt::format("{}<w:settings xmlns:w=\"{}\"><w:zoom w:percent=\"100\"/></w:settings>", kXmlDeclaration,
                     kWordNamespace);
}

}  // namespace

// Copies unescaped stretches in one go, with `plain` marking where the current stretch starts. For
// "a<b", the '<' at index 1 flushes "a", adds "&lt;" and sets plain to 2; the final append adds
// "b". Working by bytes is fine for UTF-8, whose multi-byte sequences contain no ASCII bytes.
void append_xml_escaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\r': entity = "&#xD;"; break;
      // Continues the for loop, not the switch, so an ordinary byte just lengthens the pending
      // stretch.
      default: continue;
    }
    out.append(text.substr(plain, i - plain));
    out += entity;
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

std::expected<std::string, std::string> package_docx(const Document& document) {
  namespace zip = utils::zip;
  // One flag governs the content type, the relationship and the part itself; these three have to
  // agree or the package is inconsistent.
  const bool with_comments = !document.comments.empty();
  std::vector<std::pair<std::string_view, std::string_view>> word_targets = {{"styles", "styles.xml"},
                                                                             {"settings", "settings.xml"}};
  if (with_comments) word_targets.emplace_back("comments", "comments.xml");

  auto writer = zip::ArchiveWriter::create_in_memory();
  if (!writer) return std::unexpected(writer.error().detail);
  std::vector<std::pair<std::string_view, std::string>> parts;
  parts.emplace_back("[Content_Types].xml", content_types_xml(with_comments));
  // Targets resolve from the folder that owns the .rels file: the package root here, hence
  // "word/document.xml", but word/ for the next part, hence plain "styles.xml".
  parts.emplace_back("_rels/.rels", relationships_xml({{"officeDocument", "word/document.xml"}}));
  parts.emplace_back("word/_rels/document.xml.rels", relationships_xml(word_targets));
  parts.emplace_back("word/document.xml", document_xml(document));
  parts.emplace_back("word/styles.xml", styles_xml());
  parts.emplace_back("word/settings.xml", settings_xml());
  if (with_comments) parts.emplace_back("word/comments.xml", comments_xml(document));
  // Stops at the first part the archive refuses. Each part's bytes are moved out, so `parts` must
  // not be read after this loop.
  for (auto& [name, bytes] : parts)
    if (auto added = writer->add_bytes(name, std::move(bytes)); !added) return std::unexpected(added.error().detail);
  auto bytes = writer->commit_to_bytes();
  if (!bytes) return std::unexpected(bytes.error().detail);
  return std::move(*bytes);
}

}  // namespace kerno::exchange::docx::document
