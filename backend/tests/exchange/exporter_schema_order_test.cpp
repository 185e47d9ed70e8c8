// The children of every WordprocessingML element the DOCX writer emits come in the schema's
// sequence, in the files of every export mode (strict readers refuse a part out of order).
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <set>

#include "exchange/export_harness.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

// Children in schema order; names in one group may interleave and repeat.
using Sequence = std::vector<std::set<std::string>>;

// Maps a parent's qualified name to its child groups. The table is built once, on the first call,
// and handed out by reference, since collect_order_faults looks it up for every element it visits.
// A parent without an entry has its own child order left unchecked.
const std::map<std::string, Sequence>& schema_orders() {
  static const std::map<std::string, Sequence> orders = [] {
    // Puts every name into a group of its own, which makes the order strict between different
    // names. The same name may still repeat, because an equal rank is not a fault.
    auto each = [](std::initializer_list<const char*> names) {
      Sequence s;
      for (const char* n : names) s.push_back({n});
      return s;
    };
    std::map<std::string, Sequence> m;
    // The order matters here for the settings a tracked export adds: w:revisionView ranks before
    // w:trackRevisions, so writing them the other way round is reported. Two entries carry the
    // prefixes m: and sl: instead of w:, and must match the prefix used in the part.
    m["w:settings"] = each(
        {"w:writeProtection", "w:view", "w:zoom", "w:removePersonalInformation", "w:removeDateAndTime",
         "w:doNotDisplayPageBoundaries", "w:displayBackgroundShape", "w:printPostScriptOverText",
         "w:printFractionalCharacterWidth", "w:printFormsData", "w:embedTrueTypeFonts", "w:embedSystemFonts",
         "w:saveSubsetFonts", "w:saveFormsData", "w:mirrorMargins", "w:alignBordersAndEdges",
         "w:bordersDoNotSurroundHeader", "w:bordersDoNotSurroundFooter", "w:gutterAtTop", "w:hideSpellingErrors",
         "w:hideGrammaticalErrors", "w:activeWritingStyle", "w:proofState", "w:formsDesign", "w:attachedTemplate",
         "w:linkStyles", "w:stylePaneFormatFilter", "w:stylePaneSortMethod", "w:documentType", "w:mailMerge",
         "w:revisionView", "w:trackRevisions", "w:doNotTrackMoves", "w:doNotTrackFormatting",
         "w:documentProtection", "w:autoFormatOverride", "w:styleLockTheme", "w:styleLockQFSet",
         "w:defaultTabStop", "w:autoHyphenation", "w:consecutiveHyphenLimit", "w:hyphenationZone",
         "w:doNotHyphenateCaps", "w:showEnvelope", "w:summaryLength", "w:clickAndTypeStyle", "w:defaultTableStyle",
         "w:evenAndOddHeaders", "w:bookFoldRevPrinting", "w:bookFoldPrinting", "w:bookFoldPrintingSheets",
         "w:drawingGridHorizontalSpacing", "w:drawingGridVerticalSpacing", "w:displayHorizontalDrawingGridEvery",
         "w:displayVerticalDrawingGridEvery", "w:doNotUseMarginsForDrawingGridOrigin",
         "w:drawingGridHorizontalOrigin", "w:drawingGridVerticalOrigin", "w:doNotShadeFormData",
         "w:noPunctuationKerning", "w:characterSpacingControl", "w:printTwoOnOne", "w:strictFirstAndLastChars",
         "w:noLineBreaksAfter", "w:noLineBreaksBefore", "w:savePreviewPicture", "w:doNotValidateAgainstSchema",
         "w:saveInvalidXml", "w:ignoreMixedContent", "w:alwaysShowPlaceholderText", "w:doNotDemarcateInvalidXml",
         "w:saveXmlDataOnly", "w:useXSLTWhenSaving", "w:saveThroughXslt", "w:showXMLTags",
         "w:alwaysMergeEmptyNamespace", "w:updateFields", "w:hdrShapeDefaults", "w:footnotePr", "w:endnotePr",
         "w:compat", "w:docVars", "w:rsids", "m:mathPr", "w:attachedSchema", "w:themeFontLang",
         "w:clrSchemeMapping", "w:doNotIncludeSubdocsInStats", "w:doNotAutoCompressPictures", "w:forceUpgrade",
         "w:captions", "w:readModeInkLockDown", "w:smartTagType", "sl:schemaLibrary", "w:shapeDefaults",
         "w:doNotEmbedSmartTags", "w:decimalSymbol", "w:listSeparator"});
    m["w:document"] = each({"w:background", "w:body"});
    // Paragraphs and tables share rank 0 and may mix freely; w:sectPr has rank 1, so a paragraph
    // after it counts as too late.
    m["w:body"] = {{"w:p", "w:tbl"}, {"w:sectPr"}};
    m["w:sectPr"] = each({"w:headerReference", "w:footnotePr", "w:endnotePr", "w:type", "w:pgSz", "w:pgMar",
                          "w:paperSrc", "w:pgBorders", "w:lnNumType", "w:pgNumType", "w:cols", "w:formProt",
                          "w:vAlign", "w:noEndnote", "w:titlePg", "w:textDirection", "w:bidi", "w:rtlGutter",
                          "w:docGrid", "w:printerSettings", "w:sectPrChange"});
    // Comment range marks, revisions and plain runs share one group because a commented or revised
    // paragraph interleaves them in text order. Only w:pPr has a fixed place, in front of them.
    const std::set<std::string> run_content = {"w:r", "w:ins", "w:del", "w:commentRangeStart", "w:commentRangeEnd",
                                               "w:bookmarkStart", "w:bookmarkEnd"};
    m["w:p"] = {{"w:pPr"}, run_content};
    m["w:pPr"] = each({"w:pStyle", "w:keepNext", "w:keepLines", "w:pageBreakBefore", "w:framePr",
                       "w:widowControl", "w:numPr", "w:suppressLineNumbers", "w:pBdr", "w:shd", "w:tabs",
                       "w:suppressAutoHyphens", "w:kinsoku", "w:wordWrap", "w:overflowPunct", "w:topLinePunct",
                       "w:autoSpaceDE", "w:autoSpaceDN", "w:bidi", "w:adjustRightInd", "w:snapToGrid",
                       "w:spacing", "w:ind", "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap", "w:jc",
                       "w:textDirection", "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl", "w:divId",
                       "w:cnfStyle", "w:rPr", "w:sectPr", "w:pPrChange"});
    // The table checks position, not context: w:delText is accepted in any run, whether or not a
    // w:del surrounds it.
    m["w:r"] = {{"w:rPr"}, {"w:t", "w:delText", "w:br", "w:tab", "w:commentReference"}};
    m["w:rPr"] = each({"w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:caps", "w:smallCaps",
                       "w:strike", "w:dstrike", "w:outline", "w:shadow", "w:emboss", "w:imprint", "w:noProof",
                       "w:snapToGrid", "w:vanish", "w:webHidden", "w:color", "w:spacing", "w:w", "w:kern",
                       "w:position", "w:sz", "w:szCs", "w:highlight", "w:u", "w:effect", "w:bdr", "w:shd",
                       "w:fitText", "w:vertAlign", "w:rtl", "w:cs", "w:em", "w:lang", "w:eastAsianLayout",
                       "w:specVanish", "w:oMath", "w:rPrChange"});
    m["w:ins"] = {{"w:r"}};
    m["w:del"] = {{"w:r"}};
    m["w:comments"] = {{"w:comment"}};
    m["w:comment"] = {{"w:p", "w:tbl"}};
    return m;
  }();
  return orders;
}

// libxml2 keeps the local name and the namespace apart, so the prefix is put back to match the
// table's keys. It is the prefix written in the document, not the namespace URI, that counts. An
// element without a prefix yields its bare name.
std::string qualified_name(const xmlNode* node) {
  std::string name = reinterpret_cast<const char*>(node->name);
  if (node->ns && node->ns->prefix) name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
  return name;
}

// Every place where a child is unknown to its parent's sequence or comes before an earlier one.
void collect_order_faults(const xmlNode* node, std::vector<std::string>& faults) {
  // Siblings are handled by the loop and descendants by recursion; a null node, as for an element
  // without children, ends it at once.
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string parent = qualified_name(node);
    if (auto order = schema_orders().find(parent); order != schema_orders().end()) {
      // Holds the highest rank met so far among this parent's children. A late child does not
      // lower it, so one early element can cause several faults: in w:pPr, w:jc (26) followed by
      // w:spacing (21) and w:ind (22) reports both of the latter.
      std::size_t at = 0;
      for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const std::string name = qualified_name(child);
        // A linear search for the first group holding the name; ending at the size of the sequence
        // means that no group has it.
        std::size_t rank = 0;
        while (rank < order->second.size() && !order->second[rank].contains(name)) ++rank;
        // An unlisted name is a fault rather than being ignored, so when the writer starts to emit
        // a new element under a listed parent, the table needs that name too.
        if (rank == order->second.size()) faults.push_back(name + " is no child of " + parent);
        else if (rank < at) faults.push_back(name + " comes too late in " + parent);
        else at = rank;
      }
    }
    // Stands outside the lookup so that the children of unlisted parents are still visited.
    collect_order_faults(node->children, faults);
  }
}

// An empty result means that the part parsed and no fault was found. A part that fails to parse
// gives one fault instead of none, so it cannot pass as well ordered. The faults are copied
// strings and outlive the freed tree.
std::vector<std::string> order_faults(const std::string& xml) {
  std::vector<std::string> faults;
  // XML_PARSE_NONET keeps the parser from fetching anything over the network.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) return {"not well-formed"};
  collect_order_faults(xmlDocGetRootElement(doc), faults);
  xmlFreeDoc(doc);
  return faults;
}


// Every mode, with annotations (comments), delivery time blocks and closing lines; the polished
// ones also with their polish as tracked changes.
Json export_args(const std::string& mode, bool tracked) {
  // The first and third segments carry annotations and the middle one none, so commented and plain
  // text both occur.
  Json args = {{"defaultFilename", "稿.docx"},
               {"title", "访谈"},
               {"exportMode", mode},
               {"exportMetaLine", "讲座记录"},
               {"recordingFileName", "访谈.mp3"},
               {"footerTranscriberName", "张三"},
               {"footerTranscribedAt", "2026-03-05"},
               {"segments", Json::array({export_segment("甲乙丙", 0, 2, "口误"), export_segment("今天天气好", 2, 4),
                                         export_segment("不变的行", 4, 6, "备查")})}};
  // Leaving out polishedParagraphs is what turns tracking off for "verbatim" here, even when the
  // tracked inputs below are added: the decision needs polished paragraphs. The block's two units
  // match the two polished paragraphs.
  if (mode != "verbatim") {
    args["polishedParagraphs"] = {"甲乙丁今天天气好", "不变的行。"};
    args["deliveryTimeBlocks"] = Json::array({{{"startSec", 0}, {"endSec", 6}, {"unitCount", 2}}});
  }
  if (tracked) {
    // Three lines joined by \x1e face three corrected lines; a differing count would make the
    // export fall back to untracked text.
    args["polishBeforeJoined"] = "甲乙丙\x1e今天天气好\x1e不变的行";
    args["polishCorrectedLines"] = {"甲乙丁", "今天天气好", "不变的行。"};
    args["polishTrackChanges"] = true;
  }
  return args;
}

// Exports six files through one harness, giving each a name of its own, and checks up to three
// parts of each against the table.
TEST(DocxSchemaOrder, EveryPartOfEveryModeFollowsTheSchemaSequence) {
  struct Case {
    const char* mode;
    bool tracked;
  };
  const Case cases[] = {{"verbatim", false}, {"verbatim", true}, {"lecture", false},
                        {"lecture", true},   {"clean", false},   {"clean", true}};
  ExportHarness h;
  // Guards the skip below: if comments.xml vanished from all six files, the loop would pass
  // without having checked a comment, and this count would stay 0.
  int with_comments = 0;
  for (const Case& c : cases) {
    const std::string label = std::string(c.mode) + (c.tracked ? "-tracked" : "");
    SCOPED_TRACE(label);
    const fs::path target = h.dir() / (label + ".docx");
    h.answer_with(target);
    auto answer = h.call("export_docx", export_args(c.mode, c.tracked));
    ASSERT_TRUE(answer.resolved) << answer.value;
    const std::string settings = docx_part(target, "word/settings.xml");
    // Only the polished modes carry the polish as tracked changes.
    const bool tracks = c.tracked && std::string(c.mode) != "verbatim";
    EXPECT_EQ(settings.find("trackRevisions") != std::string::npos, tracks) << settings;
    for (const char* part : {"word/settings.xml", "word/document.xml", "word/comments.xml"}) {
      const std::string xml = docx_part(target, part);
      // Annotations become comments only where the mode shows them.
      if (std::string(part) == "word/comments.xml" && xml.empty()) continue;
      // docx_part gives an empty string for a missing part, so this tells a missing part from one
      // in the wrong order.
      ASSERT_FALSE(xml.empty()) << part;
      if (std::string(part) == "word/comments.xml") ++with_comments;
      EXPECT_EQ(order_faults(xml), std::vector<std::string>{}) << part << "\n" << xml;
    }
  }
  EXPECT_GT(with_comments, 0);
}

}  // namespace
}  // namespace kerno::testing
