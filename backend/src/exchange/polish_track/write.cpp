/*
 * Writes polished text into a DOCX document as tracked changes, and switches revision tracking on
 * in a finished package. The old and polished lines are compared pair by pair, the resulting
 * pieces are assigned to the paragraph in which each line starts, and paragraphs with a change are
 * built from inserted, deleted and unchanged runs. When the line counts do not match, the
 * paragraphs are written without revisions. Separately, the settings part is streamed from an XML
 * reader to an XML writer that adds the missing elements on the way, and the package is repacked
 * around the result.
 */
#include "exchange/polish_track/write.hpp"

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "utils/text.hpp"
#include "utils/whole_file.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::exchange::polish_track::write {

namespace text = utils::text;
namespace body = docx::body;
using diff::DiffPiece;
using diff::EditOp;
using diff::PieceList;
using docx_document::Inline;
using docx_document::Paragraph;
using docx_document::Run;

namespace {

// The limit holds for one entry at a time, 2^30 bytes, which also fits the int length that the XML
// reader takes.
constexpr std::uint64_t kPackagePartLimit = std::uint64_t{1} << 30;
constexpr std::string_view kSettingsPart = "word/settings.xml";

// Lines that are empty after trimming give no paragraph, so the result can be shorter than the
// input or empty.
std::vector<std::string> one_paragraph_per_line(std::span<const std::string> lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (std::string t = text::trim(line); !t.empty()) out.push_back(std::move(t));
  return out;
}

std::string without_line_breaks(std::string_view s) { return body::flatten_for_annotation_map(s); }

// Going byte by byte is enough for UTF-8, where the LF byte never occurs inside a multibyte
// character.
std::string lf_removed(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\n') out += c;
  return out;
}

// ---- the settings patch ----

// The settings that the schema's sequence puts after w:trackRevisions (w:revisionView comes
// right before it); the two are written before the first of these.
constexpr auto kSettingsAfterTracking = std::to_array<std::string_view>({
    "w:doNotTrackMoves", "w:doNotTrackFormatting", "w:documentProtection", "w:autoFormatOverride",
    "w:styleLockTheme", "w:styleLockQFSet", "w:defaultTabStop", "w:autoHyphenation", "w:consecutiveHyphenLimit",
    "w:hyphenationZone", "w:doNotHyphenateCaps", "w:showEnvelope", "w:summaryLength", "w:clickAndTypeStyle",
    "w:defaultTableStyle", "w:evenAndOddHeaders", "w:bookFoldRevPrinting", "w:bookFoldPrinting",
    "w:bookFoldPrintingSheets", "w:drawingGridHorizontalSpacing", "w:drawingGridVerticalSpacing",
    "w:displayHorizontalDrawingGridEvery", "w:displayVerticalDrawingGridEvery",
    "w:doNotUseMarginsForDrawingGridOrigin", "w:drawingGridHorizontalOrigin", "w:drawingGridVerticalOrigin",
    "w:doNotShadeFormData", "w:noPunctuationKerning", "w:characterSpacingControl", "w:printTwoOnOne",
    "w:strictFirstAndLastChars", "w:noLineBreaksAfter", "w:noLineBreaksBefore", "w:savePreviewPicture",
    "w:doNotValidateAgainstSchema", "w:saveInvalidXml", "w:ignoreMixedContent", "w:alwaysShowPlaceholderText",
    "w:doNotDemarcateInvalidXml", "w:saveXmlDataOnly", "w:useXSLTWhenSaving", "w:saveThroughXslt",
    "w:showXMLTags", "w:alwaysMergeEmptyNamespace", "w:updateFields", "w:hdrShapeDefaults", "w:footnotePr",
    "w:endnotePr", "w:compat", "w:docVars", "w:rsids", "m:mathPr", "w:attachedSchema", "w:themeFontLang",
    "w:clrSchemeMapping", "w:doNotIncludeSubdocsInStats", "w:doNotAutoCompressPictures", "w:forceUpgrade",
    "w:captions", "w:readModeInkLockDown", "w:smartTagType", "sl:schemaLibrary", "w:shapeDefaults",
    "w:doNotEmbedSmartTags", "w:decimalSymbol", "w:listSeparator"});

// Compares the qualified name as text, prefix included; the namespace URI is not consulted.
bool follows_tracking(std::string_view setting) {
  return std::ranges::find(kSettingsAfterTracking, setting) != kSettingsAfterTracking.end();
}

const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// libxml2 returns null for a node without a name or value, and a string_view must not be built
// from a null pointer, so null becomes the empty view.
std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : ""; }

// libxml2 objects must go back through their own free functions; these deleters let unique_ptr do
// that on every return path of run().
struct ReaderFree {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};
// Freeing the writer also flushes its pending output, which run() depends on before it reads the
// buffer.
struct WriterFree {
  void operator()(xmlTextWriterPtr w) const { xmlFreeTextWriter(w); }
};
struct BufferFree {
  void operator()(xmlBufferPtr b) const { xmlBufferFree(b); }
};

// One pass over one settings document: run() pulls reader events and copy_event() passes them to
// the writer. The flags view_ and tracking_ record which of the two elements no longer need to be
// added. The object holds only a view of the input and hands its own address to the reader's error
// handler, so the text must outlive run() and the object must stay where it is meanwhile.
class SettingsPatch {
 public:
  explicit SettingsPatch(std::string_view input) : input_(input) {}

  std::expected<std::string, std::string> run() {
    // The parser's global state is set up once per process, even when several threads patch at the
    // same time.
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    // The length is passed as an int, so the input must stay below 2^31 bytes. XML_PARSE_NONET
    // keeps the parser from fetching anything over the network.
    reader_.reset(xmlReaderForMemory(input_.data(), static_cast<int>(input_.size()), nullptr, nullptr, XML_PARSE_NONET));
    // This is only a starting capacity; the buffer grows when the output needs more.
    buffer_.reset(xmlBufferCreateSize(input_.size() + 128));
    if (!reader_) return std::unexpected(read_error("cannot open the XML reader"));
    if (!buffer_) return std::unexpected(write_error());
    writer_.reset(xmlNewTextWriterMemory(buffer_.get(), 0));
    if (!writer_) return std::unexpected(write_error());
    // The handler is a plain C callback, so the object travels through the `self` argument. Each
    // message replaces the one before, and the last is used only if a read fails, so a mere
    // warning does not stop the copy.
    xmlTextReaderSetStructuredErrorHandler(
        reader_.get(),
        [](void* self, xmlErrorPtr error) {
          if (error && error->message) static_cast<SettingsPatch*>(self)->reader_message_ = text::trim(error->message);
        },
        this);

    bool started = false;
    for (;;) {
      const int rc = xmlTextReaderRead(reader_.get());
      if (rc == 0) break;
      if (rc < 0) return std::unexpected(read_error("unreadable XML"));
      // The declaration is written only after the first successful read, because the version and
      // standalone values come from the input's own declaration, which has not been parsed before
      // that.
      if (!started) {
        started = true;
        if (!ok(start_document())) return std::unexpected(write_error());
      }
      auto copied = copy_event();
      if (!copied) return std::unexpected(copied.error());
    }
    // Without a single event no document was started, so there is none to end.
    if (started && !ok(xmlTextWriterEndDocument(writer_.get()))) return std::unexpected(write_error());
    writer_.reset();  // flushes into the buffer
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer_.get())));
  }

 private:
  static bool ok(int rc) { return rc >= 0; }

  // The parser's own message wins; the fallback serves only when the handler has stored nothing.
  std::string read_error(std::string_view fallback) const {
    return fmt::format("解析 settings.xml 失败: {}", reader_message_.empty() ? std::string(fallback) : reader_message_);
  }
  static std::string write_error() { return "写入 settings.xml 失败: the XML writer failed"; }

  // The reader reports standalone as 1, 0 or -1, which become "yes", "no" and no attribute at all.
  // The encoding is UTF-8 whatever the input used, because libxml2 hands out its strings in UTF-8.
  int start_document() {
    const int standalone = xmlTextReaderStandalone(reader_.get());
    const char* version = reinterpret_cast<const char*>(xmlTextReaderConstXmlVersion(reader_.get()));
    return xmlTextWriterStartDocument(writer_.get(), version ? version : "1.0", "UTF-8",
                                      standalone == 1 ? "yes" : standalone == 0 ? "no" : nullptr);
  }

  // Produces <w:trackRevisions w:val="true"/>. The prefix is written as plain text, so the root
  // element must already have declared w.
  int write_track_revisions() {
    if (!ok(xmlTextWriterStartElement(writer_.get(), xml("w:trackRevisions"))) ||
        !ok(xmlTextWriterWriteAttribute(writer_.get(), xml("w:val"), xml("true"))))
      return -1;
    return xmlTextWriterEndElement(writer_.get());
  }

  // The attributes have to follow the start of the element directly, since the writer closes the
  // start tag as soon as content or an end arrives.
  int write_revision_view() {
    if (!ok(xmlTextWriterStartElement(writer_.get(), xml("w:revisionView"))) ||
        !ok(xmlTextWriterWriteAttribute(writer_.get(), xml("w:markup"), xml("true"))) ||
        !ok(xmlTextWriterWriteAttribute(writer_.get(), xml("w:insDel"), xml("true"))) ||
        !ok(xmlTextWriterWriteAttribute(writer_.get(), xml("w:formatting"), xml("true"))))
      return -1;
    return xmlTextWriterEndElement(writer_.get());
  }

  // Writes what is still missing of the view and of tracking that the schema puts before
  // `setting` (empty: before the end of the settings).
  int write_missing_before(std::string_view setting) {
    // Traced by name: "w:compat" is in the list, so both missing elements are written, the view
    // first; "w:trackRevisions" brings out only the view, because copy_event() writes tracking
    // itself; a name that is neither, such as "w:zoom", writes nothing.
    const bool at_end = setting.empty() || follows_tracking(setting);
    if (!view_ && (at_end || setting == "w:trackRevisions")) {
      // The flag is set only after a successful write, and from then on this element is not added
      // again.
      if (!ok(write_revision_view())) return -1;
      view_ = true;
    }
    if (!tracking_ && at_end) {
      if (!ok(write_track_revisions())) return -1;
      tracking_ = true;
    }
    return 0;
  }

  // Reads past the matching end tag of the element the reader stands on.
  std::expected<void, std::string> skip_element() {
    // An end tag has the same depth as its start tag and everything nested lies deeper, so the
    // first end tag at this depth is the matching one. An empty element has no end event, so the
    // caller must not come here with one.
    const int depth = xmlTextReaderDepth(reader_.get());
    for (;;) {
      const int rc = xmlTextReaderRead(reader_.get());
      if (rc == 0) return std::unexpected(read_error("the input ends inside w:trackRevisions"));
      if (rc < 0) return std::unexpected(read_error("unreadable XML"));
      if (xmlTextReaderNodeType(reader_.get()) == XML_READER_TYPE_END_ELEMENT &&
          xmlTextReaderDepth(reader_.get()) == depth)
        return {};
    }
  }

  // `empty` is passed in because the reader can answer that question only while it stands on the
  // element, not on one of its attributes.
  int copy_element(bool empty) {
    xmlTextReaderPtr r = reader_.get();
    if (!ok(xmlTextWriterStartElement(writer_.get(), xmlTextReaderConstName(r)))) return -1;
    // The reader presents xmlns declarations as attributes too, so this loop also carries the
    // namespaces over.
    while (xmlTextReaderMoveToNextAttribute(r) == 1)
      if (!ok(xmlTextWriterWriteAttribute(writer_.get(), xmlTextReaderConstName(r), xmlTextReaderConstValue(r))))
        return -1;
    // Returns from the last attribute to the element, so that later name, type and depth queries
    // describe the element again.
    xmlTextReaderMoveToElement(r);
    // An empty element is closed here, since no end event will follow for it; one with content
    // stays open until its end tag is read.
    return empty ? xmlTextWriterEndElement(writer_.get()) : 0;
  }

  std::expected<void, std::string> copy_event() {
    xmlTextReaderPtr r = reader_.get();
    const std::string_view name = view(xmlTextReaderConstName(r));
    int rc = 0;
    switch (xmlTextReaderNodeType(r)) {
      case XML_READER_TYPE_ELEMENT: {
        const bool empty = xmlTextReaderIsEmptyElement(r) == 1;
        // Only the children of w:settings are settings.
        const bool setting = xmlTextReaderDepth(r) == 1;
        // This must come before the element's own start tag, so that the missing elements land in
        // front of it as siblings.
        if (setting && !ok(write_missing_before(name))) return std::unexpected(write_error());
        // An existing element is replaced, not copied: with w:val="false" in the input, the output
        // still says "true".
        if (setting && name == "w:trackRevisions") {
          if (!empty)
            if (auto skipped = skip_element(); !skipped) return skipped;
          // One that comes after a later setting was written in its place already.
          rc = tracking_ ? 0 : write_track_revisions();
          tracking_ = true;
          break;
        }
        // The document's own view is copied with the attributes it has, and the flag keeps later
        // calls from adding another.
        if (setting && name == "w:revisionView") view_ = true;
        rc = copy_element(empty);
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        // Last chance while the root is still open: a document in which no later setting appeared
        // gets its missing elements here.
        if (xmlTextReaderDepth(r) == 0 && name == "w:settings" && !ok(write_missing_before({})))
          return std::unexpected(write_error());
        // The full form keeps <a></a> as a pair of tags, where the plain end call would shorten it
        // to <a/>.
        rc = xmlTextWriterFullEndElement(writer_.get());
        break;
      // The reader delivers decoded text and the writer escapes it again: &amp; arrives as & and
      // leaves as &amp;.
      case XML_READER_TYPE_TEXT:
        rc = xmlTextWriterWriteString(writer_.get(), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_CDATA:
        rc = xmlTextWriterWriteCDATA(writer_.get(), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        rc = xmlTextWriterWriteRaw(writer_.get(), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_COMMENT:
        rc = xmlTextWriterWriteComment(writer_.get(), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        rc = xmlTextWriterWritePI(writer_.get(), xmlTextReaderConstName(r), xmlTextReaderConstValue(r));
        break;
      // Entities are not substituted under the parser options used, so a reference arrives as its
      // own event and is written back by name; raw output keeps its & from being escaped.
      case XML_READER_TYPE_ENTITY_REFERENCE:
        rc = xmlTextWriterWriteRaw(writer_.get(), xml(fmt::format("&{};", name).c_str()));
        break;
      default:
        break;
    }
    if (!ok(rc)) return std::unexpected(write_error());
    return {};
  }

  std::string_view input_;
  std::unique_ptr<xmlTextReader, ReaderFree> reader_;
  std::unique_ptr<xmlBuffer, BufferFree> buffer_;
  // Declared after buffer_, so it is destroyed first on an early return; its final flush still
  // needs the buffer.
  std::unique_ptr<xmlTextWriter, WriterFree> writer_;
  std::string reader_message_;
  bool tracking_ = false;
  bool view_ = false;
};

}  // namespace

std::string polish_revision_date() { return body::local_date_now(); }

// Chooses the paragraphs the polished text is written in. If the text differs from the given
// paragraphs only in how it is broken, those are kept; otherwise it is cut to their lengths. For
// example, {"ab", "cd"} with lines {"abX", "cde"} gives "ab" and "Xc", and the remaining "de"
// joins the last one: {"ab", "Xcde"}.
std::vector<std::string> polish_paragraph_set(std::span<const std::string> paragraphs,
                                              std::span<const std::string> polished_lines) {
  if (paragraphs.empty()) return one_paragraph_per_line(polished_lines);
  std::string lines_text, lines_flat, paragraphs_flat;
  for (const std::string& line : polished_lines) {
    // The lines are joined without a separator, so `chars` below holds only characters from the
    // lines themselves.
    lines_text += line;
    lines_flat += without_line_breaks(line);
  }
  for (const std::string& paragraph : paragraphs) paragraphs_flat += without_line_breaks(paragraph);
  if (lines_flat == paragraphs_flat) return {paragraphs.begin(), paragraphs.end()};

  // Cut the polished text to the given paragraphs' lengths.
  const std::u32string chars = text::to_chars(lines_text);
  std::vector<std::string> formed;
  std::size_t at = 0;
  for (const std::string& paragraph : paragraphs) {
    // Lengths are counted in characters, the same unit as the UTF-32 text, so a cut cannot fall
    // inside a UTF-8 sequence.
    const std::size_t length = text::char_count(without_line_breaks(paragraph));
    // An empty paragraph takes no text and drops out, so the result can hold fewer paragraphs than
    // were given.
    if (length == 0) continue;
    // The polished text has run out: the remaining paragraphs get nothing and are left out.
    if (at >= chars.size()) break;
    const std::size_t take = std::min(length, chars.size() - at);
    formed.push_back(text::from_chars(std::u32string_view(chars).substr(at, take)));
    at += take;
  }
  // Text beyond the summed lengths is not lost: it extends the last paragraph, or forms the only
  // one when no given paragraph had any length.
  if (at < chars.size()) {
    std::string rest = text::from_chars(std::u32string_view(chars).substr(at));
    if (formed.empty()) formed.push_back(std::move(rest));
    else formed.back() += rest;
  }
  if (formed.empty()) return one_paragraph_per_line(polished_lines);
  return formed;
}

// Gives each line's pieces, undivided, to the paragraph that holds the line's first polished
// character. With paragraphs {"ab", "cde"} the map is {0, 0, 1, 1, 1}; a line "ab" starts at
// offset 0 and goes to slot 0, and the next starts at offset 2 and goes to slot 1.
std::vector<PieceList> place_line_pieces(std::span<const std::string> paragraphs,
                                         std::span<const std::string> before_lines,
                                         std::span<const std::string> polished_lines) {
  std::vector<std::uint32_t> char_map;
  for (std::size_t p = 0; p < paragraphs.size(); ++p)
    char_map.insert(char_map.end(), text::char_count(paragraphs[p]), static_cast<std::uint32_t>(p));
  // At least one slot exists, so the clamping below cannot go under zero and there is a place for
  // pieces even without paragraphs.
  const std::size_t slots = std::max<std::size_t>(paragraphs.size(), 1);
  std::vector<PieceList> placed(slots);
  const std::size_t lines = std::min(before_lines.size(), polished_lines.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t slot =
        offset < char_map.size() ? char_map[offset] : std::min(slots - 1, i * slots / before_lines.size());
    PieceList pieces = diff::line_pair_pieces(before_lines[i], polished_lines[i]);
    // A pair that yields no pieces still contributes its polished line, marked as unchanged.
    if (pieces.empty()) pieces.push_back({EditOp::Same, polished_lines[i]});
    for (const DiffPiece& piece : pieces) {
      diff::push_piece(placed[slot], piece);
      // Deleted text does not occur in the polished paragraphs, so counting it would shift all
      // following lines to later slots.
      if (piece.kind != EditOp::Del) offset += text::char_count(piece.text);
    }
  }
  return placed;
}

// The comment ranges are opened before the first run and closed with the same ids after the last,
// so each comment covers the whole paragraph, deletions included.
Paragraph paragraph_from_diff_pieces_with_comments(Document& doc, const PieceList& pieces,
                                                   const std::vector<std::string>& comments, std::string_view author,
                                                   std::string_view date) {
  Paragraph paragraph;
  const std::vector<std::uint64_t> ids = body::open_comment_ranges(doc, paragraph, comments);
  // Only unchanged runs take the commented style; inserted and deleted runs keep the plain body
  // style.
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
  // Lines are compared by position, which needs equal counts. Otherwise the caller's paragraphs
  // are written as they are, with no revision marks.
  if (before_lines.empty() || before_lines.size() != polished_lines.size()) {
    body::append_polished_paragraph_list(doc, paragraphs, paragraph_comments, paragraph_spacing, time_blocks);
    return;
  }
  // Taken once, so all revisions of this call carry the same date.
  const std::string date = polish_revision_date();
  const std::vector<std::string> paragraph_set = polish_paragraph_set(paragraphs, polished_lines);
  // The slots are built from the same paragraph set that is passed to the unit writer, which is
  // what lets `index` below select the matching pieces.
  const std::vector<PieceList> slots = place_line_pieces(paragraph_set, before_lines, polished_lines);
  body::write_paragraph_units(
      doc, paragraph_set, paragraph_comments, paragraph_spacing, time_blocks,
      [&](Document& d, std::size_t index, std::string_view cut, const std::vector<std::string>& notes) {
        const PieceList& pieces = slots[index];
        const bool revised =
            std::ranges::any_of(pieces, [](const DiffPiece& piece) { return piece.kind != EditOp::Same; });
        // A changed paragraph is rebuilt from its pieces, so `cut` is used only for one without
        // insertions or deletions.
        if (revised) d.paragraphs.push_back(paragraph_from_diff_pieces_with_comments(d, pieces, notes, author, date));
        else body::add_body_paragraph_with_comments(d, cut, notes);
      });
}

std::expected<std::string, std::string> patch_settings_xml(std::string_view settings) {
  return SettingsPatch(settings).run();
}

// Every entry is read and repacked in memory before the path is opened for writing, so a read or
// XML error leaves the package untouched.
std::expected<void, std::string> patch_settings_track_and_markup(const std::filesystem::path& path) {
  namespace zip = utils::zip;
  auto reader = zip::ArchiveReader::open(path);
  if (!reader) return std::unexpected(fmt::format("读取 DOCX 失败: {}", reader.error().detail));
  auto writer = zip::ArchiveWriter::create_in_memory();
  if (!writer) return std::unexpected(fmt::format("写入 DOCX 失败: {}", writer.error().detail));
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    const zip::EntryInfo& entry = reader->entries()[i];
    auto bytes = reader->read_to_string(i, kPackagePartLimit);
    if (!bytes) return std::unexpected(fmt::format("读取 DOCX 条目失败: {}", bytes.error().detail));
    if (entry.name == kSettingsPart) {
      auto patched = patch_settings_xml(*bytes);
      if (!patched) return std::unexpected(patched.error());
      *bytes = std::move(*patched);
    }
    // Name, compression and order are carried over from the source; only the settings bytes
    // differ.
    if (auto added = writer->add_bytes(entry.name, std::move(*bytes), entry.compression); !added)
      return std::unexpected(fmt::format("写入 DOCX 失败: {}", added.error().detail));
  }
  auto package = writer->commit_to_bytes();
  if (!package) return std::unexpected(fmt::format("写入 DOCX 失败: {}", package.error().detail));
  // The temporary file is the caller's: it is written over in place.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  // errno is read directly after the failed open, before another call can overwrite it.
  auto written = fd < 0 ? std::unexpected(std::error_code(errno, std::generic_category()).message())
                        : utils::whole_file::write_all(fd, *package);
  // A close error can reveal a write that failed late, so it turns success into failure, but it
  // does not replace an earlier error.
  if (fd >= 0 && ::close(fd) != 0 && written)
    written = std::unexpected(std::error_code(errno, std::generic_category()).message());
  if (!written) return std::unexpected(fmt::format("写入修订轨 DOCX 失败: {}", written.error()));
  return {};
}

}  // namespace kerno::exchange::polish_track::write
