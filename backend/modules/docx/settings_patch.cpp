// The DOCX settings module (kerno-docx.so): the patch of word/settings.xml, a streaming copy
// through libxml2's reader and writer.
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "exchange/polish_track/settings_module.hpp"
#include "utils/text.hpp"

namespace kerno::exchange::polish_track::settings_module {

namespace {

namespace text = utils::text;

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

// Compares the name as written, prefix included: "w:compat" gives true, "w:zoom" false.
bool follows_tracking(std::string_view setting) {
  return std::ranges::find(kSettingsAfterTracking, setting) != kSettingsAfterTracking.end();
}

const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// libxml2 returns null where a node has no such string; that becomes an empty view, so callers can
// compare without a null check.
std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : ""; }

struct ReaderFree {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};
struct WriterFree {
  void operator()(xmlTextWriterPtr w) const { xmlFreeTextWriter(w); }
};
struct BufferFree {
  void operator()(xmlBufferPtr b) const { xmlBufferFree(b); }
};

// Serves one run: the reader delivers the input node by node, copy_event passes each to the
// writer, and the two flags remember which of the two elements is already in the output. The
// object hands its own address to the reader's error handler, so it must stay in place while run
// is working.
class SettingsPatch {
 public:
  explicit SettingsPatch(std::string_view input) : input_(input) {}

  std::expected<std::string, std::string> run() {
    // libxml2's global setup has to happen before several threads parse at once; the flag limits
    // this call to one per process, whichever thread comes first.
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    // The class holds just a view, so the caller's bytes must stay alive until run returns.
    // XML_PARSE_NONET keeps the parser from fetching anything over the network.
    reader_.reset(xmlReaderForMemory(input_.data(), static_cast<int>(input_.size()), nullptr, nullptr, XML_PARSE_NONET));
    // The size is a starting allowance for the added elements, not a limit; the buffer grows when
    // the output needs more.
    buffer_.reset(xmlBufferCreateSize(input_.size() + 128));
    if (!reader_) return std::unexpected(read_error("cannot open the XML reader"));
    if (!buffer_) return std::unexpected(write_error());
    writer_.reset(xmlNewTextWriterMemory(buffer_.get(), 0));
    if (!writer_) return std::unexpected(write_error());
    // Installed before the first read, so that a parse error leaves its text in reader_message_
    // for read_error. A later message replaces an earlier one, and trim removes the line break
    // that libxml2 puts at the end.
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
      // The declaration can be written only after the first successful read, because the version
      // and the standalone value are not known until the parser has seen the input's own
      // declaration.
      if (!started) {
        started = true;
        if (!ok(start_document())) return std::unexpected(write_error());
      }
      auto copied = copy_event();
      if (!copied) return std::unexpected(copied.error());
    }
    if (started && !ok(xmlTextWriterEndDocument(writer_.get()))) return std::unexpected(write_error());
    writer_.reset();  // flushes into the buffer
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer_.get())));
  }

 private:
  // The writer's functions return a byte count, which may be 0, or -1 on failure, so zero has to
  // count as success.
  static bool ok(int rc) { return rc >= 0; }

  // Prefers the parser's own message; the fallback serves failures that reached no handler, such
  // as a reader that could not be created.
  std::string read_error(std::string_view fallback) const {
    return fmt::format("解析 settings.xml 失败: {}", reader_message_.empty() ? std::string(fallback) : reader_message_);
  }
  static std::string write_error() { return "写入 settings.xml 失败: the XML writer failed"; }

  // A standalone value of 1 gives "yes", 0 gives "no", and anything else leaves the attribute out.
  // The encoding is UTF-8 whatever the input used, since the reader hands out its strings in
  // UTF-8.
  int start_document() {
    const int standalone = xmlTextReaderStandalone(reader_.get());
    const char* version = reinterpret_cast<const char*>(xmlTextReaderConstXmlVersion(reader_.get()));
    return xmlTextWriterStartDocument(writer_.get(), version ? version : "1.0", "UTF-8",
                                      standalone == 1 ? "yes" : standalone == 0 ? "no" : nullptr);
  }

  // On failure the element may stay half written; callers give up the whole output on a negative
  // result, so nothing is rolled back.
  int write_track_revisions() {
    if (!ok(xmlTextWriterStartElement(writer_.get(), xml("w:trackRevisions"))) ||
        !ok(xmlTextWriterWriteAttribute(writer_.get(), xml("w:val"), xml("true"))))
      return -1;
    return xmlTextWriterEndElement(writer_.get());
  }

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
    // With the children w:zoom and w:compat, w:zoom triggers nothing, while w:compat makes both
    // missing elements go out ahead of it. An unknown name counts as an earlier setting, so the
    // two are then held back until a listed one or the end.
    const bool at_end = setting.empty() || follows_tracking(setting);
    // The view is also due in front of an existing w:trackRevisions. Tracking is not written in
    // that case, because copy_event puts the replacement there itself.
    if (!view_ && (at_end || setting == "w:trackRevisions")) {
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
    // The depth is remembered so that end tags of nested elements do not stop the loop. Call this
    // for a non-empty element only: an empty one produces no end node, and the loop would run on
    // into its siblings.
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

  int copy_element(bool empty) {
    xmlTextReaderPtr r = reader_.get();
    if (!ok(xmlTextWriterStartElement(writer_.get(), xmlTextReaderConstName(r)))) return -1;
    // Namespace declarations come through here as attributes too, so the prefixes used in the
    // copied names remain declared in the output.
    while (xmlTextReaderMoveToNextAttribute(r) == 1)
      if (!ok(xmlTextWriterWriteAttribute(writer_.get(), xmlTextReaderConstName(r), xmlTextReaderConstValue(r))))
        return -1;
    // Reading attributes moves the reader off the element; this puts it back on its node.
    xmlTextReaderMoveToElement(r);
    // The reader reports no end node for an element like <w:x/>, so it is closed here; a non-empty
    // one stays open until its end node reaches copy_event.
    return empty ? xmlTextWriterEndElement(writer_.get()) : 0;
  }

  std::expected<void, std::string> copy_event() {
    xmlTextReaderPtr r = reader_.get();
    // The view points into the reader's strings and is used while the reader stands on this node;
    // the one branch that reads on, skip_element, does not use it afterwards.
    const std::string_view name = view(xmlTextReaderConstName(r));
    int rc = 0;
    switch (xmlTextReaderNodeType(r)) {
      case XML_READER_TYPE_ELEMENT: {
        const bool empty = xmlTextReaderIsEmptyElement(r) == 1;
        // Only the children of w:settings are settings.
        const bool setting = xmlTextReaderDepth(r) == 1;
        if (setting && !ok(write_missing_before(name))) return std::unexpected(write_error());
        if (setting && name == "w:trackRevisions") {
          // The existing element is dropped with its attributes and content, so even w:val="false"
          // ends up as the fresh element with "true".
          if (!empty)
            if (auto skipped = skip_element(); !skipped) return skipped;
          // One that comes after a later setting was written in its place already.
          rc = tracking_ ? 0 : write_track_revisions();
          tracking_ = true;
          break;
        }
        // An existing view is copied with its own attributes; the flag keeps a second one from
        // being added later.
        if (setting && name == "w:revisionView") view_ = true;
        rc = copy_element(empty);
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        // The last chance for whatever is still missing: when no listed setting came up, both
        // elements land right before the closing tag.
        if (xmlTextReaderDepth(r) == 0 && name == "w:settings" && !ok(write_missing_before({})))
          return std::unexpected(write_error());
        // Writes a separate end tag even without content, so <a></a> does not turn into <a/>.
        rc = xmlTextWriterFullEndElement(writer_.get());
        break;
      case XML_READER_TYPE_TEXT:
        // The reader delivers unescaped text and this call escapes it again, so an &amp; in the
        // input is still one in the output.
        rc = xmlTextWriterWriteString(writer_.get(), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_CDATA:
        rc = xmlTextWriterWriteCDATA(writer_.get(), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        // Whitespace holds no markup to escape, so it is written as it stands and the document
        // keeps its layout.
        rc = xmlTextWriterWriteRaw(writer_.get(), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_COMMENT:
        rc = xmlTextWriterWriteComment(writer_.get(), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        rc = xmlTextWriterWritePI(writer_.get(), xmlTextReaderConstName(r), xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_ENTITY_REFERENCE:
        // Writes the reference itself, not its replacement text; WriteString would escape the
        // ampersand.
        rc = xmlTextWriterWriteRaw(writer_.get(), xml(fmt::format("&{};", name).c_str()));
        break;
      // Other node types, such as a document type declaration, are left out of the copy without an
      // error.
      default:
        break;
    }
    if (!ok(rc)) return std::unexpected(write_error());
    return {};
  }

  std::string_view input_;
  std::unique_ptr<xmlTextReader, ReaderFree> reader_;
  std::unique_ptr<xmlBuffer, BufferFree> buffer_;
  std::unique_ptr<xmlTextWriter, WriterFree> writer_;
  std::string reader_message_;
  // Both flags mean "already in the output" and go from false to true once; write_missing_before
  // relies on them to add each element no more than once.
  bool tracking_ = false;
  bool view_ = false;
};

std::expected<std::string, std::string> patch_settings_xml(std::string_view settings) {
  return SettingsPatch(settings).run();
}

const Api kTable{patch_settings_xml};

}  // namespace

}  // namespace kerno::exchange::polish_track::settings_module

extern "C" const kerno::exchange::polish_track::settings_module::Api* kerno_docx_api() {
  return &kerno::exchange::polish_track::settings_module::kTable;
}

extern "C" const char* kerno_docx_build() {
  // A static string, so the returned pointer stays valid after the call.
  static const std::string build(kerno::exchange::polish_track::settings_module::kNames.build);
  return build.c_str();
}
