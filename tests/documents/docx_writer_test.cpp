// The Word writer: a valid package, elements in schema order, text always text.
#include <gtest/gtest.h>

#include "documents/doc_tools.h"
#include "documents/docx/document.h"

namespace qs::documents::docx {
namespace {

using test::parse_xml;
using test::zip_entry;

// The names of the node's direct children, space-separated in document order, so element order can
// be compared as one string.
std::string names_of_children(pugi::xml_node node) {
  std::string out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) out += std::string(out.empty() ? "" : " ") + c.name();
  return out;
}

// Builds a document with body, header, footer and core properties. It checks that the package's
// first entry is [Content_Types].xml and that every entry is deflated and well-formed XML.
TEST(DocxWriter, PackageHoldsEveryPartItsRelationshipsName) {
  Document doc;
  doc.body().add_paragraph().add_run("Bonjour");
  doc.header().add_paragraph().add_run("En-tête");
  doc.footer().add_paragraph().add_run("Pied");
  doc.set_properties(Properties{"Titre é", "Sujet", "Quillstone"});
  const std::string bytes = doc.to_bytes();
  const auto entries = test::read_zip(bytes);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().name, "[Content_Types].xml");
  for (const auto& e : entries) {
    EXPECT_TRUE(e.deflated) << e.name;
    parse_xml(e.content);
  }
  // Every relationship target exists, and has a content type.
  const auto types = parse_xml(zip_entry(bytes, "[Content_Types].xml"));
  const auto rels = parse_xml(zip_entry(bytes, "word/_rels/document.xml.rels"));
  for (auto r : rels.child("Relationships").children("Relationship")) {
    // Targets in document.xml.rels are relative to the word/ folder, so they are prefixed with
    // "word/" to form the ZIP entry name.
    const std::string target = std::string("word/") + r.attribute("Target").value();
    EXPECT_FALSE(zip_entry(bytes, target).empty()) << target;
    // Content-type overrides name parts by absolute path, hence the leading "/".
    EXPECT_TRUE(types.select_node(("//Override[@PartName='/" + target + "']").c_str())) << target;
  }
  // The section refers to the header and footer by those relationships.
  const auto document = parse_xml(zip_entry(bytes, "word/document.xml"));
  // The section properties must be the body's last child, with header and footer references before
  // page size, margins, columns and grid.
  const auto section = document.child("w:document").child("w:body").last_child();
  EXPECT_STREQ(section.name(), "w:sectPr");
  EXPECT_EQ(names_of_children(section), "w:headerReference w:footerReference w:pgSz w:pgMar w:cols w:docGrid");
  EXPECT_TRUE(rels.select_node("//Relationship[@Id='rIdHeader1'][@Target='header1.xml']"));
  const auto core = parse_xml(zip_entry(bytes, "docProps/core.xml"));
  EXPECT_STREQ(core.child("cp:coreProperties").child_value("dc:title"), "Titre é");
}

TEST(DocxWriter, PropertiesLandInSchemaOrderWhateverTheCallOrder) {
  Document doc;
  Paragraph p = doc.body().add_paragraph();
  // The setters are called in no schema order. The writer still places pStyle, pBdr, spacing, ind
  // and jc in that order. Two border calls add their sides in call order, top then left.
  p.border("top", Border{"dotted", 12, 1, "auto"}).left_indent(10).align(Align::Center).spacing(6, 3).style("Footer");
  p.border("left", Border{}).line_spacing(1.15);
  docx::Run r = p.add_run("x");
  r.style(RunStyle{"Arial", 9.0, true, true, true, "808080"});
  EXPECT_EQ(names_of_children(p.properties()), "w:pStyle w:pBdr w:spacing w:ind w:jc");
  EXPECT_EQ(names_of_children(p.properties().child("w:pBdr")), "w:top w:left");
  EXPECT_EQ(names_of_children(r.properties()), "w:rFonts w:b w:i w:color w:sz w:szCs w:vertAlign");
  EXPECT_EQ(names_of_children(p.node()), "w:pPr w:r");
  pugi::xml_node spacing = p.properties().child("w:spacing");
  // Spacing is given in points and stored in twentieths: 6 pt becomes 120 and 3 pt becomes 60.
  // Line spacing 1.15 becomes 1.15 × 240 = 276 with lineRule "auto".
  EXPECT_STREQ(spacing.attribute("w:before").value(), "120");
  EXPECT_STREQ(spacing.attribute("w:after").value(), "60");
  EXPECT_STREQ(spacing.attribute("w:line").value(), "276");
  EXPECT_STREQ(spacing.attribute("w:lineRule").value(), "auto");
  // The font size is stored in half-points: 9 pt becomes 18.
  EXPECT_STREQ(r.properties().child("w:sz").attribute("w:val").value(), "18");
}

TEST(DocxWriter, TextIsTextWithBreaksAndTabs) {
  Document doc;
  // Mixes XML specials, every line-break form, a tab and two control characters in one run.
  docx::Run r = doc.body().add_paragraph().add_run("a < b & c > d\r\ndeux\rtrois\n\tquatre\x01\x7f fin");
  std::string kinds;
  std::string text;
  for (pugi::xml_node c = r.node().first_child(); c; c = c.next_sibling()) {
    if (std::string_view(c.name()) == "w:rPr") continue;
    kinds += std::string(c.name()) + " ";
    text += c.child_value();
  }
  // "\r\n" is one break, not two.
  EXPECT_EQ(kinds, "w:t w:br w:t w:br w:t w:br w:tab w:t ");
  // A lone "\r" or "\n" also breaks and "\t" becomes a w:tab. "\x01" is dropped while "\x7f" stays
  // in the text.
  EXPECT_EQ(text, "a < b & c > ddeuxtroisquatre\x7f fin");
  const std::string xml = zip_entry(doc.to_bytes(), "word/document.xml");
  // The serialized part escapes <, & and > as entities.
  EXPECT_NE(xml.find("a &lt; b &amp; c &gt; d"), std::string::npos);
  EXPECT_EQ(xml.find('\x01'), std::string::npos);  // XML cannot carry it
  parse_xml(xml);
}

TEST(DocxWriter, FixedTablesAndStoriesEndingWithAParagraph) {
  Document doc;
  // Two columns of 3.25 in each. In twentieths of a point, 3.25 × 1440 = 4680 per cell and 6.5 ×
  // 1440 = 9360 for the table width.
  Table t = doc.header().add_table(2, {inches(3.25), inches(3.25)});
  t.borders(Border{"none", 0, 0, "auto"});
  t.cell(1, 1).paragraph().add_run("b");
  // With two rows, row index 2 is out of range and throws.
  EXPECT_THROW(t.cell(2, 0), std::out_of_range);
  EXPECT_EQ(names_of_children(t.properties()), "w:tblW w:tblBorders w:tblLayout");
  EXPECT_STREQ(t.properties().child("w:tblW").attribute("w:w").value(), "9360");
  EXPECT_STREQ(t.properties().child("w:tblLayout").attribute("w:type").value(), "fixed");
  EXPECT_EQ(names_of_children(t.properties().child("w:tblBorders")), "w:top w:left w:bottom w:right w:insideH w:insideV");
  EXPECT_STREQ(t.cell(0, 1).properties().child("w:tcW").attribute("w:w").value(), "4680");
  const auto header = parse_xml(zip_entry(doc.to_bytes(), "word/header1.xml"));
  // In the written header part, a story that ends with a table gains a trailing w:p.
  EXPECT_EQ(names_of_children(header.child("w:hdr")), "w:tbl w:p");
  // The live document itself is left as built.
  EXPECT_EQ(names_of_children(doc.header().node()), "w:tbl");
}

}  // namespace
}  // namespace qs::documents::docx
