/*
 * Writes a WordprocessingML package in memory with pugixml. Document owns the XML trees for the
 * body, styles, settings and an optional header and footer; Story, Paragraph, Run, Table and Cell
 * are light handles over pugi nodes in those trees and build content by adding children, so they
 * stay usable only while their Document lives. ordered_child places every property element in the
 * schema's order using the lists below. to_bytes serialises copies of the story parts, adds
 * content types, relationships and core and app properties, and packs all entries with
 * vault::pack_quill_archive.
 */
#include "documents/docx/document.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "documents/output_file.h"
#include "documents/utf8.h"
#include "platform/clock.h"
#include "vault/quill_archive.h"

namespace qs::documents::docx {

namespace {

// Namespace URIs written on each Word root by make_word_root; kRelTypes is the prefix
// document_rels joins with a short type such as "styles".
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The schema's sequences for the property elements this writer touches.
const std::vector<const char*> kParagraphProperties = {
    "w:pStyle", "w:keepNext", "w:keepLines", "w:pageBreakBefore", "w:framePr", "w:widowControl", "w:numPr",
    "w:suppressLineNumbers", "w:pBdr", "w:shd", "w:tabs", "w:suppressAutoHyphens", "w:kinsoku", "w:wordWrap",
    "w:overflowPunct", "w:topLinePunct", "w:autoSpaceDE", "w:autoSpaceDN", "w:bidi", "w:adjustRightInd",
    "w:snapToGrid", "w:spacing", "w:ind", "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap", "w:jc",
    "w:textDirection", "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl", "w:divId", "w:cnfStyle", "w:rPr",
    "w:sectPr", "w:pPrChange"};
// ordered_child ranks a new child by its index in one of these lists and inserts it before the
// first existing child that ranks later, so the XML keeps the schema's order whatever order the
// setters are called in.
const std::vector<const char*> kRunProperties = {
    "w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:caps", "w:smallCaps", "w:strike", "w:dstrike",
    "w:outline", "w:shadow", "w:emboss", "w:imprint", "w:noProof", "w:snapToGrid", "w:vanish", "w:webHidden",
    "w:color", "w:spacing", "w:w", "w:kern", "w:position", "w:sz", "w:szCs", "w:highlight", "w:u", "w:effect",
    "w:bdr", "w:shd", "w:fitText", "w:vertAlign", "w:rtl", "w:cs", "w:em", "w:lang", "w:eastAsianLayout",
    "w:specVanish", "w:oMath"};
const std::vector<const char*> kTableProperties = {
    "w:tblStyle", "w:tblpPr", "w:tblOverlap", "w:bidiVisual", "w:tblStyleRowBandSize", "w:tblStyleColBandSize",
    "w:tblW", "w:jc", "w:tblCellSpacing", "w:tblInd", "w:tblBorders", "w:shd", "w:tblLayout", "w:tblCellMar",
    "w:tblLook"};
const std::vector<const char*> kCellProperties = {"w:cnfStyle", "w:tcW",    "w:gridSpan", "w:hMerge",
                                                  "w:vMerge",   "w:tcBorders", "w:shd",   "w:noWrap",
                                                  "w:tcMar",    "w:textDirection", "w:tcFitText", "w:vAlign",
                                                  "w:hideMark"};
// Both border lists serve as orders for ordered_child; Table::borders also walks kTableBorderSides
// to set all six sides.
const std::vector<const char*> kBorderSides = {"w:top", "w:left", "w:bottom", "w:right", "w:between", "w:bar"};
const std::vector<const char*> kTableBorderSides = {"w:top",    "w:left",    "w:bottom",
                                                    "w:right",  "w:insideH", "w:insideV"};
// Order of a w:style's children, used when style_run_properties adds a w:rPr to a style.
const std::vector<const char*> kStyleElements = {
    "w:name", "w:aliases", "w:basedOn", "w:next", "w:link", "w:autoRedefine", "w:hidden", "w:uiPriority",
    "w:semiHidden", "w:unhideWhenUsed", "w:qFormat", "w:locked", "w:personal", "w:personalCompose",
    "w:personalReply", "w:rsid", "w:pPr", "w:rPr", "w:tblPr", "w:trPr", "w:tcPr", "w:tblStylePr"};
// The first element of a paragraph, run, table and cell is its properties.
const std::vector<const char*> kParagraphChildren = {"w:pPr"};
const std::vector<const char*> kRunChildren = {"w:rPr"};
// A w:tblPr created after the grid still goes before w:tblGrid; with the one-element lists nothing
// ranks later, so the properties element is appended and stays first only when created before any
// other child.
const std::vector<const char*> kTableChildren = {"w:tblPr", "w:tblGrid"};
const std::vector<const char*> kCellChildren = {"w:tcPr"};

std::string number(long long v) { return std::to_string(v); }
// Spacing and indents are written in twentieths of a point and font sizes in half-points, both
// rounded to nearest: 6.0 pt gives 120 twips and 10.5 pt gives 21 half-points.
long long twips(double points) { return std::llround(points * 20.0); }
long long half_points(double points) { return std::llround(points * 2.0); }

// Adds the attribute only when absent, so a second call overwrites the value instead of
// duplicating the attribute.
void set(pugi::xml_node node, const char* attribute, const std::string& value) {
  pugi::xml_attribute a = node.attribute(attribute);
  if (!a) a = node.append_attribute(attribute);
  a.set_value(value.c_str());
}

// Text as XML 1.0 can carry it: control characters dropped, non-characters
// replaced; invalid UTF-8 became U+FFFD when decoded.
std::string xml_text(std::u32string_view text) {
  // Tab, line feed and carriage return pass through here for fields and properties; Run::text
  // removes them before calling this and writes them as elements instead.
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') continue;
    if (c == 0xFFFE || c == 0xFFFF) c = U'\uFFFD';
    append_utf8(out, c);
  }
  return out;
}

// Every part starts with this declaration node, and serialise writes it back as the part's first
// line.
pugi::xml_node make_root(pugi::xml_document& doc, const char* name) {
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
  pugi::xml_node root = doc.append_child(name);
  return root;
}

pugi::xml_node make_word_root(pugi::xml_document& doc, const char* name) {
  pugi::xml_node root = make_root(doc, name);
  root.append_attribute("xmlns:w") = kMainNs;
  root.append_attribute("xmlns:r") = kRelNs;
  return root;
}

// Only used on the constant XML strings of this file, so a parse failure is a programming error
// and throws std::logic_error with pugixml's description; parse_declaration keeps the declaration
// so serialise writes it back.
void parse_into(pugi::xml_document& doc, const char* xml) {
  const pugi::xml_parse_result result = doc.load_string(xml, pugi::parse_default | pugi::parse_declaration);
  if (!result) throw std::logic_error(std::string("blank document part: ") + result.description());
}

// format_raw writes the elements with no indentation or newlines between them.
std::string serialise(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// The program's clock as W3CDTF in UTC.
std::string utc_timestamp() {
  using namespace std::chrono;
  // The clock's seconds are floored, so fractions are dropped rather than rounded; chrono then
  // splits them into a calendar day and the time within it, printed as YYYY-MM-DDThh:mm:ssZ.
  const auto seconds = static_cast<long long>(std::floor(platform::now_seconds()));
  const sys_seconds tp{std::chrono::seconds{seconds}};
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss<std::chrono::seconds> time{tp - day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buffer;
}

// Default run properties for every part are Arial at w:sz 22 half-points with fr-FR language, and
// paragraphs default to no space after with single line spacing. Only the style ids listed here
// exist, so Document::style throws for any other id.
constexpr const char* kStylesXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr>)"
    R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="Arial" w:cs="Arial"/>)"
    R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="fr-FR" w:eastAsia="en-US" w:bidi="ar-SA"/>)"
    R"(</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/>)"
    R"(</w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Header"><w:name w:val="header"/><w:basedOn w:val="Normal"/>)"
    R"(<w:uiPriority w:val="99"/><w:unhideWhenUsed/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Footer"><w:name w:val="footer"/><w:basedOn w:val="Normal"/>)"
    R"(<w:uiPriority w:val="99"/><w:unhideWhenUsed/></w:style>)"
    R"(<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont">)"
    R"(<w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/><w:unhideWhenUsed/>)"
    R"(</w:style>)"
    R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/>)"
    R"(<w:uiPriority w:val="99"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/>)"
    R"(<w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/>)"
    R"(<w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>)"
    R"(<w:style w:type="numbering" w:default="1" w:styleId="NoList"><w:name w:val="No List"/>)"
    R"(<w:uiPriority w:val="99"/><w:semiHidden/><w:unhideWhenUsed/></w:style>)"
    R"(</w:styles>)";

constexpr const char* kSettingsXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:zoom w:percent="100"/><w:defaultTabStop w:val="708"/><w:hyphenationZone w:val="425"/>)"
    R"(<w:characterSpacingControl w:val="doNotCompress"/><w:compat>)"
    R"(<w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/>)"
    R"(</w:compat></w:settings>)";

// Copied into the body by the constructor; it must stay the body's last child, which
// Document::body keeps by inserting every story element before it.
constexpr const char* kSectionXml =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1417" w:right="1134" w:bottom="1417" w:left="1134" w:header="709" w:footer="709")"
    R"( w:gutter="0"/><w:cols w:space="708"/><w:docGrid w:linePitch="360"/></w:sectPr>)";

constexpr const char* kAppXml =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties")"
    R"( xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
    R"(<Application>Quillstone</Application></Properties>)";

// Ends a part's last table with an empty paragraph whose mark is 1 pt high:
// word processors expect every story to end with a paragraph.
void close_with_paragraph(pugi::xml_node container, pugi::xml_node before) {
  // For the body, before is w:sectPr, so the last story element is the sibling just before it; for
  // headers and footers before is null and the part's last child is checked. Nothing is added
  // unless that element is a table.
  pugi::xml_node last = before ? before.previous_sibling() : container.last_child();
  if (!last || std::string_view(last.name()) != "w:tbl") return;
  pugi::xml_node p = before ? container.insert_child_before("w:p", before) : container.append_child("w:p");
  RunStyle tiny;
  tiny.size = 1.0;
  // A size of 1.0 becomes w:sz 2 half-points on the new paragraph's mark.
  Paragraph(p).mark_style(tiny);
}

}  // namespace

// An existing child of that name is returned unchanged, so setters can be repeated. Example with
// kRunProperties: adding w:color (index 18) to a w:rPr holding w:b and w:sz inserts it before
// w:sz, the first child ranked after it. A name missing from the order is appended, and existing
// children whose names are missing from it are never chosen as the insertion point.
pugi::xml_node ordered_child(pugi::xml_node parent, const char* name, const std::vector<const char*>& order) {
  if (pugi::xml_node existing = parent.child(name)) return existing;
  std::size_t rank = order.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (std::string_view(order[i]) == name) rank = i;
  }
  if (rank == order.size()) return parent.append_child(name);
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    for (std::size_t i = rank + 1; i < order.size(); ++i) {
      if (std::string_view(order[i]) == child.name()) return parent.insert_child_before(name, child);
    }
  }
  return parent.append_child(name);
}

// ---------------------------------------------------------------------------
// Run

pugi::xml_node Run::properties() { return ordered_child(node_, "w:rPr", kRunChildren); }

// xml:space="preserve" keeps leading, trailing and repeated blanks in the text.
void Run::append_text_element(const std::string& text) {
  pugi::xml_node t = node_.append_child("w:t");
  t.append_attribute("xml:space") = "preserve";
  t.text().set(text.c_str());
}

// Text is decoded to code points, gathered into pending and flushed as one w:t before each break
// or tab. Example: "a\r\nb\tc" gives w:t "a", w:br, w:t "b", w:tab, w:t "c"; a lone "\r" or "\n"
// is one break, and "\r\n" counts once because i skips the "\n".
Run& Run::text(std::string_view text) {
  const std::u32string chars = decode_utf8(text);
  std::u32string pending;
  auto flush = [&] {
    if (!pending.empty()) append_text_element(xml_text(pending));
    pending.clear();
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'\r' || c == U'\n') {
      flush();
      line_break();
      if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
    } else if (c == U'\t') {
      flush();
      tab();
    } else {
      pending.push_back(c);
    }
  }
  flush();
  return *this;
}

Run& Run::line_break() {
  node_.append_child("w:br");
  return *this;
}

Run& Run::tab() {
  node_.append_child("w:tab");
  return *this;
}

// Writes into this run's w:rPr, created on first use; it must be called before the run gets text
// so that w:rPr stays the first child, which Paragraph::add_run does.
Run& Run::style(const RunStyle& style) {
  apply_run_style(properties(), style);
  return *this;
}

// Only fields that test true write anything, and no element is ever removed, so a later style can
// add properties but never take one away. The font fills all four script slots; a size goes to
// both w:sz and w:szCs, 12.0 pt as 24.
void apply_run_style(pugi::xml_node rpr, const RunStyle& style) {
  if (style.font) {
    pugi::xml_node fonts = ordered_child(rpr, "w:rFonts", kRunProperties);
    for (const char* a : {"w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"}) set(fonts, a, *style.font);
  }
  if (style.bold) ordered_child(rpr, "w:b", kRunProperties);
  if (style.italic) ordered_child(rpr, "w:i", kRunProperties);
  if (style.color) set(ordered_child(rpr, "w:color", kRunProperties), "w:val", *style.color);
  if (style.size) {
    set(ordered_child(rpr, "w:sz", kRunProperties), "w:val", number(half_points(*style.size)));
    set(ordered_child(rpr, "w:szCs", kRunProperties), "w:val", number(half_points(*style.size)));
  }
  if (style.superscript) set(ordered_child(rpr, "w:vertAlign", kRunProperties), "w:val", "superscript");
}

// ---------------------------------------------------------------------------
// Paragraph

pugi::xml_node Paragraph::properties() { return ordered_child(node_, "w:pPr", kParagraphChildren); }

Paragraph& Paragraph::style(std::string_view style_id) {
  set(ordered_child(properties(), "w:pStyle", kParagraphProperties), "w:val", std::string(style_id));
  return *this;
}

// Any value other than Center or Right is written as left.
Paragraph& Paragraph::align(Align align) {
  const char* value = align == Align::Center ? "center" : align == Align::Right ? "right" : "left";
  set(ordered_child(properties(), "w:jc", kParagraphProperties), "w:val", value);
  return *this;
}

Paragraph& Paragraph::spacing(std::optional<double> before, std::optional<double> after) {
  pugi::xml_node s = ordered_child(properties(), "w:spacing", kParagraphProperties);
  if (before) set(s, "w:before", number(twips(*before)));
  if (after) set(s, "w:after", number(twips(*after)));
  return *this;
}

// With lineRule auto, w:line counts 240ths of a line, so 1.0 gives 240 and 1.5 gives 360.
Paragraph& Paragraph::line_spacing(double multiple) {
  pugi::xml_node s = ordered_child(properties(), "w:spacing", kParagraphProperties);
  set(s, "w:line", number(std::llround(multiple * 240.0)));
  set(s, "w:lineRule", "auto");
  return *this;
}

Paragraph& Paragraph::left_indent(double points) {
  set(ordered_child(properties(), "w:ind", kParagraphProperties), "w:left", number(twips(points)));
  return *this;
}

// side comes without the "w:" prefix, for instance "bottom"; sides stay in kBorderSides order
// inside w:pBdr, and repeating a side overwrites its attributes.
Paragraph& Paragraph::border(const char* side, const Border& border) {
  pugi::xml_node borders = ordered_child(properties(), "w:pBdr", kParagraphProperties);
  const std::string name = std::string("w:") + side;
  pugi::xml_node b = ordered_child(borders, name.c_str(), kBorderSides);
  set(b, "w:val", border.val);
  set(b, "w:sz", number(border.size));
  set(b, "w:space", number(border.space));
  set(b, "w:color", border.color);
  return *this;
}

// Styles the paragraph mark through the w:rPr inside w:pPr, ranked by kParagraphProperties;
// close_with_paragraph uses it to shrink its closing paragraph.
Paragraph& Paragraph::mark_style(const RunStyle& style) {
  apply_run_style(ordered_child(properties(), "w:rPr", kParagraphProperties), style);
  return *this;
}

// The run gets its properties before any text, so w:rPr comes first; an empty text leaves a run
// holding properties only, which create_entretiens_document fills with a line break.
Run Paragraph::add_run(std::string_view text, const RunStyle& style) {
  Run run(node_.append_child("w:r"));
  run.style(style);
  if (!text.empty()) run.text(text);
  return run;
}

// Writes the field as begin, instruction and end inside one run, with no separate or result
// element between them, so the document stores no field result.
Run Paragraph::add_field(std::string_view instruction, const RunStyle& style) {
  Run run(node_.append_child("w:r"));
  run.style(style);
  run.node().append_child("w:fldChar").append_attribute("w:fldCharType") = "begin";
  pugi::xml_node instr = run.node().append_child("w:instrText");
  instr.append_attribute("xml:space") = "preserve";
  instr.text().set(xml_text(decode_utf8(instruction)).c_str());
  run.node().append_child("w:fldChar").append_attribute("w:fldCharType") = "end";
  return run;
}

// ---------------------------------------------------------------------------
// Tables

Paragraph Cell::paragraph() {
  // Returns the cell's first paragraph, creating one only when the cell has none, so repeated
  // calls reach the same paragraph.
  pugi::xml_node p = node_.child("w:p");
  return Paragraph(p ? p : node_.append_child("w:p"));
}

Paragraph Cell::add_paragraph() { return Paragraph(node_.append_child("w:p")); }

pugi::xml_node Cell::properties() { return ordered_child(node_, "w:tcPr", kCellChildren); }

// Row and column are zero-based counts of w:tr and w:tc children; anything past the table's end
// throws std::out_of_range.
Cell Table::cell(std::size_t row, std::size_t column) {
  std::size_t r = 0;
  for (pugi::xml_node tr = node_.child("w:tr"); tr; tr = tr.next_sibling("w:tr"), ++r) {
    if (r != row) continue;
    std::size_t c = 0;
    for (pugi::xml_node tc = tr.child("w:tc"); tc; tc = tc.next_sibling("w:tc"), ++c) {
      if (c == column) return Cell(tc);
    }
  }
  throw std::out_of_range("cellule hors du tableau");
}

pugi::xml_node Table::properties() { return ordered_child(node_, "w:tblPr", kTableChildren); }

// All six sides, the inside lines included, get the same border.
Table& Table::borders(const Border& border) {
  pugi::xml_node borders = ordered_child(properties(), "w:tblBorders", kTableProperties);
  for (const char* side : kTableBorderSides) {
    pugi::xml_node b = ordered_child(borders, side, kTableBorderSides);
    set(b, "w:val", border.val);
    set(b, "w:sz", number(border.size));
    set(b, "w:space", number(border.space));
    set(b, "w:color", border.color);
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Stories

pugi::xml_node Story::insert(const char* name) {
  // Body stories have before_ set to w:sectPr, so every new element lands ahead of it; header and
  // footer stories have a null before_ and append.
  return before_ ? container_.insert_child_before(name, before_) : container_.append_child(name);
}

Paragraph Story::add_paragraph() { return Paragraph(insert("w:p")); }

// Widths are in points, and the table width is the sum of each column rounded to twips separately:
// 100.0 and 50.5 give 2000 + 1010 = 3010. The layout is fixed, the grid gets one w:gridCol per
// width, and each cell gets its width and an empty paragraph, so every cell holds one paragraph
// from the start.
Table Story::add_table(std::size_t rows, const std::vector<double>& column_widths) {
  Table table(insert("w:tbl"));
  long long total = 0;
  for (double w : column_widths) total += twips(w);
  pugi::xml_node tblpr = table.properties();
  pugi::xml_node width = ordered_child(tblpr, "w:tblW", kTableProperties);
  set(width, "w:w", number(total));
  set(width, "w:type", "dxa");
  set(ordered_child(tblpr, "w:tblLayout", kTableProperties), "w:type", "fixed");
  pugi::xml_node grid = ordered_child(table.node(), "w:tblGrid", kTableChildren);
  for (double w : column_widths) set(grid.append_child("w:gridCol"), "w:w", number(twips(w)));
  for (std::size_t r = 0; r < rows; ++r) {
    pugi::xml_node tr = table.node().append_child("w:tr");
    for (double w : column_widths) {
      Cell cell(tr.append_child("w:tc"));
      pugi::xml_node tcw = ordered_child(cell.properties(), "w:tcW", kCellProperties);
      set(tcw, "w:w", number(twips(w)));
      set(tcw, "w:type", "dxa");
      cell.paragraph();
    }
  }
  return table;
}

// ---------------------------------------------------------------------------
// Document

struct Document::Parts {
  pugi::xml_document document;
  pugi::xml_document styles;
  pugi::xml_document settings;
  // Header and footer stay null until header() or footer() is first called; to_bytes writes their
  // parts, relationships and content types only when they exist.
  std::unique_ptr<pugi::xml_document> header;
  std::unique_ptr<pugi::xml_document> footer;
  Properties properties;

  pugi::xml_node body() { return document.child("w:document").child("w:body"); }
  pugi::xml_node section() { return body().child("w:sectPr"); }
};

// The body starts holding only a copy of kSectionXml, and every body paragraph or table is
// inserted before it; styles and settings are parsed from their constants.
Document::Document() : parts_(std::make_unique<Parts>()) {
  pugi::xml_node root = make_word_root(parts_->document, "w:document");
  pugi::xml_document section;
  parse_into(section, kSectionXml);
  root.append_child("w:body").append_copy(section.first_child());
  parse_into(parts_->styles, kStylesXml);
  parse_into(parts_->settings, kSettingsXml);
}

Document::~Document() = default;
// Moves transfer the parts pointer, so a moved-from document holds no parts.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Story Document::body() { return Story(parts_->body(), parts_->section()); }

namespace {

// The section's reference to a header or footer part; references come first
// in w:sectPr, headers before footers.
void add_reference(pugi::xml_node section, const char* element, const char* id) {
  // A header reference is prepended; a footer reference goes right after the header reference when
  // there is one, else first, so both stay ahead of w:pgSz and the rest of the section.
  pugi::xml_node ref;
  if (std::string_view(element) == "w:headerReference") {
    ref = section.prepend_child(element);
  } else {
    pugi::xml_node after = section.child("w:headerReference");
    ref = after ? section.insert_child_after(element, after) : section.prepend_child(element);
  }
  ref.append_attribute("w:type") = "default";
  ref.append_attribute("r:id") = id;
}

}  // namespace

// Creates the part and its reference only on the first call; later calls return a story over the
// same w:hdr. The id must match the one document_rels writes.
Story Document::header() {
  if (!parts_->header) {
    parts_->header = std::make_unique<pugi::xml_document>();
    make_word_root(*parts_->header, "w:hdr");
    add_reference(parts_->section(), "w:headerReference", "rIdHeader1");
  }
  return Story(parts_->header->child("w:hdr"), pugi::xml_node());
}

Story Document::footer() {
  if (!parts_->footer) {
    parts_->footer = std::make_unique<pugi::xml_document>();
    make_word_root(*parts_->footer, "w:ftr");
    add_reference(parts_->section(), "w:footerReference", "rIdFooter1");
  }
  return Story(parts_->footer->child("w:ftr"), pugi::xml_node());
}

// A linear search over the w:style elements by w:styleId; an unknown id throws std::out_of_range,
// so only the ids in the styles part are accepted.
pugi::xml_node Document::style(std::string_view style_id) {
  for (pugi::xml_node s = parts_->styles.child("w:styles").child("w:style"); s; s = s.next_sibling("w:style")) {
    if (style_id == s.attribute("w:styleId").value()) return s;
  }
  throw std::out_of_range("style inconnu : " + std::string(style_id));
}

// Creates the style's w:rPr when missing, placed by kStyleElements before any later-ranked child
// such as w:tblPr.
pugi::xml_node Document::style_run_properties(std::string_view style_id) {
  return ordered_child(style(style_id), "w:rPr", kStyleElements);
}

void Document::set_properties(const Properties& properties) { parts_->properties = properties; }

namespace {

// The header and footer overrides must appear exactly when to_bytes writes those parts, so it
// passes the same flags here and to document_rels.
std::string content_types(bool header, bool footer) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
      R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
      R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)";
  if (header) {
    xml += R"(<Override PartName="/word/header1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"/>)";
  }
  if (footer) {
    xml += R"(<Override PartName="/word/footer1.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"/>)";
  }
  xml += R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
         R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
         R"(</Types>)";
  return xml;
}

constexpr const char* kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

// The header and footer ids must equal those written by header() and footer(); styles and settings
// always get their fixed ids.
std::string document_rels(bool header, bool footer) {
  pugi::xml_document doc;
  pugi::xml_node root = make_root(doc, "Relationships");
  root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/package/2006/relationships";
  auto add = [&](const char* id, const char* type, const char* target) {
    pugi::xml_node r = root.append_child("Relationship");
    r.append_attribute("Id") = id;
    r.append_attribute("Type") = (std::string(kRelTypes) + type).c_str();
    r.append_attribute("Target") = target;
  };
  add("rIdStyles", "styles", "styles.xml");
  add("rIdSettings", "settings", "settings.xml");
  if (header) add("rIdHeader1", "header", "header1.xml");
  if (footer) add("rIdFooter1", "footer", "footer1.xml");
  return serialise(doc);
}

// Title and subject are written only when non-empty; creator is always written, also as
// lastModifiedBy. Created and modified share one timestamp read once per call, so each to_bytes
// call stamps its own time.
std::string core_properties(const Properties& p) {
  pugi::xml_document doc;
  pugi::xml_node root = make_root(doc, "cp:coreProperties");
  root.append_attribute("xmlns:cp") = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
  root.append_attribute("xmlns:dc") = "http://purl.org/dc/elements/1.1/";
  root.append_attribute("xmlns:dcterms") = "http://purl.org/dc/terms/";
  root.append_attribute("xmlns:dcmitype") = "http://purl.org/dc/dcmitype/";
  root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
  auto text = [&](const char* name, const std::string& value) {
    root.append_child(name).text().set(xml_text(decode_utf8(value)).c_str());
  };
  if (!p.title.empty()) text("dc:title", p.title);
  if (!p.subject.empty()) text("dc:subject", p.subject);
  text("dc:creator", p.creator);
  text("cp:lastModifiedBy", p.creator);
  const std::string now = utc_timestamp();
  for (const char* name : {"dcterms:created", "dcterms:modified"}) {
    pugi::xml_node n = root.append_child(name);
    n.append_attribute("xsi:type") = "dcterms:W3CDTF";
    n.text().set(now.c_str());
  }
  return serialise(doc);
}

// A story part serialised, closed with a paragraph when it ends with a table.
std::string story_part(const pugi::xml_document& part, const char* root, const char* before) {
  // Works on a copy so that to_bytes stays const and repeated calls do not pile closing paragraphs
  // into the stored parts; before names the body's w:sectPr for the main document and is null for
  // headers and footers.
  pugi::xml_document copy;
  copy.reset(part);
  pugi::xml_node container = copy.child(root);
  if (before) container = container.child("w:body");
  close_with_paragraph(container, before ? container.child(before) : pugi::xml_node());
  return serialise(copy);
}

}  // namespace

// Entries reach pack_quill_archive in this order, [Content_Types].xml first; the header and footer
// parts are added only when the document created them.
std::string Document::to_bytes() const {
  const bool header = parts_->header != nullptr;
  const bool footer = parts_->footer != nullptr;
  std::vector<vault::ArchiveEntry> entries;
  entries.push_back({"[Content_Types].xml", content_types(header, footer)});
  entries.push_back({"_rels/.rels", kPackageRels});
  entries.push_back({"docProps/core.xml", core_properties(parts_->properties)});
  entries.push_back({"docProps/app.xml", kAppXml});
  entries.push_back({"word/_rels/document.xml.rels", document_rels(header, footer)});
  entries.push_back({"word/document.xml", story_part(parts_->document, "w:document", "w:sectPr")});
  entries.push_back({"word/styles.xml", serialise(parts_->styles)});
  entries.push_back({"word/settings.xml", serialise(parts_->settings)});
  if (header) entries.push_back({"word/header1.xml", story_part(*parts_->header, "w:hdr", nullptr)});
  if (footer) entries.push_back({"word/footer1.xml", story_part(*parts_->footer, "w:ftr", nullptr)});
  return vault::pack_quill_archive(entries);
}

void Document::save(const std::filesystem::path& path) const { write_file(path, to_bytes()); }

}  // namespace qs::documents::docx
