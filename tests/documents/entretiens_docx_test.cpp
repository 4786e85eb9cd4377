// The Word record's structure, read back from the package.
#include <gtest/gtest.h>

#include "documents/doc_tools.h"
#include "documents/entretiens_docx.h"
#include "platform/clock.h"

namespace qs::documents {
namespace {

using test::parse_xml;
using test::zip_entry;

// Builds Word interview records with EntretiensDocxGenerator in the order the export service uses,
// unzips the package and checks its XML parts with pugixml XPath queries. record() drives the
// generator's add_* calls. body_paragraphs() lists the top-level body paragraphs, text_of() turns
// a node back into text, and attr() reads one attribute by path. Each test looks at one part: the
// styles, the header and footer tables, the title and information block, the interview sections
// and the rules between them.
EleveRecord sample_eleve() {
  return EleveRecord{"dupont", "jean-PIERRE", std::string("2010-05-20"), std::string("5ème A"), std::string("male"),
                     std::string("Collège Jean Moulin")};
}

// Sets all four boolean flags to the same value, so one call gives either no detail flags or all
// of them.
EntretienRecord entretien(const std::string& date, const std::string& contenu, bool all_flags = false) {
  return EntretienRecord{date, contenu, all_flags, all_flags, all_flags, all_flags};
}

// A record built as the export service builds it.
std::string record(const EleveRecord& eleve, const Accompagnements& plans, const Entretiens& entretiens,
                   const std::string& classe = "5ème A") {
  // The count given to add_student_info is what prints as "Nombre d'entretiens", so passing
  // entretiens.size() keeps it equal to the number of interviews added below.
  EntretiensDocxGenerator g;
  g.add_header(classe, "2024-2025");
  g.add_title(eleve.nom, eleve.prenom);
  g.add_student_info(eleve, plans, entretiens.size());
  g.add_info_separator();
  for (std::size_t i = 0; i < entretiens.size(); ++i) {
    // The separator goes before every interview except the first, so n interviews give n - 1 solid
    // rules.
    if (i > 0) g.add_entretien_separator();
    g.add_entretien(entretiens[i]);
  }
  // With no interviews, the body ends on the dotted rule followed by the "Aucun entretien"
  // message.
  if (entretiens.empty()) g.add_no_entretiens_message();
  return g.to_bytes();
}

std::vector<pugi::xml_node> body_paragraphs(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> out;
  // Only direct w:p children of w:body are taken, so paragraphs inside tables are not counted.
  for (auto p : doc.child("w:document").child("w:body").children("w:p")) out.push_back(p);
  return out;
}

// Rebuilds the visible text of a node: w:t gives its text, w:br a newline and w:tab a tab, so
// "Ligne 1\nLigne 2\tfin" can be compared exactly as written.
std::string text_of(pugi::xml_node node) {
  std::string out;
  pugi::xpath_node_set nodes = node.select_nodes(".//w:t|.//w:br|.//w:tab");
  nodes.sort();  // a union comes in no particular order
  for (auto t : nodes) {
    const std::string_view name = t.node().name();
    out += name == "w:br" ? "\n" : name == "w:tab" ? "\t" : t.node().child_value();
  }
  return out;
}

// Reads the attribute at an XPath relative to node; when the path or the attribute is absent,
// pugixml yields an empty value, so a missing attribute reads as "".
std::string attr(pugi::xml_node node, const char* path, const char* attribute) {
  return node.select_node(path).node().attribute(attribute).value();
}

TEST(EntretiensDocx, NormalStyleIsArialEverywhere) {
  const auto styles = parse_xml(zip_entry(record(sample_eleve(), {}, {}), "word/styles.xml"));
  // Each script class (ascii, hAnsi, eastAsia, cs) takes its font from its own slot, so all four
  // must name Arial.
  const auto fonts = styles.select_node("//w:style[@w:styleId='Normal']/w:rPr/w:rFonts").node();
  for (const char* a : {"w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"}) EXPECT_STREQ(fonts.attribute(a).value(), "Arial");
  // w:sz counts half-points, so 22 means 11 pt.
  EXPECT_EQ(attr(styles, "//w:style[@w:styleId='Normal']/w:rPr/w:sz", "w:val"), "22");
}

TEST(EntretiensDocx, HeaderAndFooterAreBorderlessTwoCellTables) {
  // The clock is frozen only while the package is built, because that is when the export date is
  // written into the footer; it is reset before any expectation can fail.
  platform::set_clock_for_testing([] { return 1'741'345'200.0; });  // 7 March 2025
  const std::string bytes = record(sample_eleve(), {}, {});
  platform::set_clock_for_testing({});
  for (const char* part : {"word/header1.xml", "word/footer1.xml"}) {
    const auto doc = parse_xml(zip_entry(bytes, part));
    const auto borders = doc.select_node("//w:tbl/w:tblPr/w:tblBorders").node();
    std::string sides;
    // The sides are joined in document order, so the check below also fixes the order of the six
    // border elements.
    for (auto b : borders.children()) {
      sides += std::string(b.name()) + " ";
      EXPECT_STREQ(b.attribute("w:val").value(), "none");
      EXPECT_STREQ(b.attribute("w:sz").value(), "0");
      EXPECT_STREQ(b.attribute("w:space").value(), "0");
      EXPECT_STREQ(b.attribute("w:color").value(), "auto");
    }
    EXPECT_EQ(sides, "w:top w:left w:bottom w:right w:insideH w:insideV ") << part;
    EXPECT_EQ(doc.select_nodes("//w:tbl/w:tr").size(), 1u);
    // Both cells of the single row must carry a width of 4680.
    EXPECT_EQ(doc.select_nodes("//w:tc[w:tcPr/w:tcW/@w:w='4680']").size(), 2u);
  }
  const auto footer = parse_xml(zip_entry(bytes, "word/footer1.xml"));
  const auto cells = footer.select_nodes("//w:tc");
  // The left footer cell holds the export date from the frozen clock, written as day/month/year.
  EXPECT_EQ(text_of(cells[0].node()), "Exporté le 07/03/2025 depuis Quillstone.");
  EXPECT_EQ(attr(cells[1].node(), ".//w:jc", "w:val"), "right");
  // "Page ", PAGE, " sur ", NUMPAGES: each field one run of begin, code, end.
  const auto runs = cells[1].node().select_nodes(".//w:r");
  // ASSERT rather than EXPECT because runs[1] and runs[3] are indexed below; runs 0 and 2 hold the
  // literal texts.
  ASSERT_EQ(runs.size(), 4u);
  for (std::size_t i : {1u, 3u}) {
    std::string shape;
    for (auto c : runs[i].node().children()) {
      // Run properties are skipped, so the shape lists only the fldChar and instrText children, in
      // order.
      if (std::string_view(c.name()) == "w:rPr") continue;
      shape += std::string(c.name()) + "=" + (c.attribute("w:fldCharType") ? c.attribute("w:fldCharType").value()
                                                                           : c.child_value()) + " ";
    }
    EXPECT_EQ(shape, i == 1 ? "w:fldChar=begin w:instrText=PAGE w:fldChar=end "
                            : "w:fldChar=begin w:instrText=NUMPAGES w:fldChar=end ");
    // The field runs carry their own colour and a size of 18 half-points (9 pt).
    EXPECT_EQ(attr(runs[i].node(), "w:rPr/w:color", "w:val"), "808080");
    EXPECT_EQ(attr(runs[i].node(), "w:rPr/w:sz", "w:val"), "18");
  }
}

TEST(EntretiensDocx, ClassOrdinalIsSuperscript) {
  // Each expected shape lists runs separated by "|", with "^" marking a superscript run. An
  // ordinal suffix right after the leading digits ("ème", "ère" or "e", upper-case included) is
  // raised, so "3eme" raises only the "e", while "2nd 1" and a class without digits stay plain.
  const std::pair<const char*, const char*> cases[] = {
      {"5ème A", "5|^ème| A"}, {"1ère G1", "1|^ère| G1"}, {"6e3", "6|^e|3"},  {"3eme", "3|^e|me"},
      {"2nd 1", "2nd 1"},      {"Terminale MRC", "Terminale MRC"},            {"4ÈME B", "4|^ÈME| B"},
      {"", ""},
  };
  for (const auto& [classe, runs] : cases) {
    const auto header = parse_xml(zip_entry(record(sample_eleve(), {}, {}, classe), "word/header1.xml"));
    // The class is read from the header's second cell.
    const auto right = header.select_nodes("//w:tc")[1].node();
    std::string shape;
    for (auto r : right.select_nodes(".//w:r")) {
      const bool sup = attr(r.node(), "w:rPr/w:vertAlign", "w:val") == "superscript";
      shape += (shape.empty() ? "" : "|") + std::string(sup ? "^" : "") + text_of(r.node());
      // Every run of the class, raised or not, must stay in Arial.
      EXPECT_EQ(attr(r.node(), "w:rPr/w:rFonts", "w:ascii"), "Arial");
    }
    EXPECT_EQ(shape, runs) << classe;
  }
}

TEST(EntretiensDocx, BodyHoldsTitleInformationAndInterviewsInOrder) {
  // The interviews are passed newest first and the body is expected in that same order. Only the
  // first has flags, so only it gets a details paragraph.
  const Entretiens entretiens = {entretien("2024-09-15 14:30:00", "Ligne 1\nLigne 2\tfin", true),
                                 entretien("2024-09-10", "Second"), entretien("2024-09-01 08:00:00", "Premier")};
  const auto doc = parse_xml(zip_entry(record(sample_eleve(), {{"PAI"}, {"PPS"}}, entretiens), "word/document.xml"));
  const auto ps = body_paragraphs(doc);
  // Title, information, dotted rule, then per interview heading (+ details) +
  // content, with a solid rule between two interviews.
  ASSERT_EQ(ps.size(), 3u + 3u + 1u + 2u + 1u + 2u);
  // "dupont" becomes "DUPONT" and "jean-PIERRE" becomes "Jean-pierre": only the first letter of
  // the first name is capitalised.
  EXPECT_EQ(text_of(ps[0]), "DUPONT Jean-pierre");
  EXPECT_EQ(attr(ps[0], "w:pPr/w:jc", "w:val"), "center");
  EXPECT_EQ(attr(ps[0], "w:r/w:rPr/w:color", "w:val"), "003366");
  // "male" becomes "M", the ISO birth date becomes 20/05/2010, and the plans are joined with ", "
  // in the order given. The lines are separated by w:br inside one paragraph.
  EXPECT_EQ(text_of(ps[1]),
            "Établissement : Collège Jean Moulin\nDate de naissance : 20/05/2010\nNombre d'entretiens : 3\n"
            "Genre : M\nProjets d'accompagnement : PAI, PPS");
  EXPECT_EQ(attr(ps[1], "w:pPr/w:spacing", "w:line"), "276");
  // Labels regular, values bold, all in Courier New.
  for (auto r : ps[1].select_nodes("w:r[w:t]")) {
    EXPECT_EQ(attr(r.node(), "w:rPr/w:rFonts", "w:ascii"), "Courier New");
    const std::string t = text_of(r.node());
    // A run is bold exactly when its text has no " : ", so labels such as "Genre : " stay regular
    // and the values are bold.
    EXPECT_EQ(static_cast<bool>(r.node().child("w:rPr").child("w:b")), t.find(" : ") == std::string::npos) << t;
  }
  EXPECT_EQ(attr(ps[2], "w:pPr/w:pBdr/w:top", "w:val"), "dotted");
  EXPECT_EQ(attr(ps[2], "w:pPr/w:pBdr/w:top", "w:sz"), "12");
  // The time "14:30:00" is written as "14h30".
  EXPECT_EQ(text_of(ps[3]), "Entretien du 15/09/2024 à 14h30");
  EXPECT_EQ(text_of(ps[4]), "Présence des parents, Appel téléphonique, ESS, Examen cognitif");
  // Italic is a bare w:i element with no w:val, so attr reads ""; the next line checks that the
  // element really exists.
  EXPECT_EQ(attr(ps[4], "w:r/w:rPr/w:i", "w:val"), "");
  EXPECT_TRUE(ps[4].select_node("w:r/w:rPr/w:i"));
  EXPECT_EQ(text_of(ps[5]), "Ligne 1\nLigne 2\tfin");
  EXPECT_EQ(attr(ps[6], "w:pPr/w:pBdr/w:top", "w:val"), "single");
  EXPECT_EQ(attr(ps[6], "w:pPr/w:pBdr/w:top", "w:color"), "CCCCCC");
  EXPECT_EQ(text_of(ps[7]), "Entretien du 10/09/2024 à 00h00");  // no flag: no details paragraph
  EXPECT_EQ(text_of(ps[8]), "Second");
  EXPECT_EQ(attr(ps[9], "w:pPr/w:pBdr/w:top", "w:val"), "single");
  // ps[10] is the heading of the last interview and ps[11] its content; nothing follows.
  EXPECT_EQ(text_of(ps[11]), "Premier");  // no rule after the last one
}

TEST(EntretiensDocx, RulesBetweenInterviewsOnly) {
  for (std::size_t n : {0u, 1u, 3u}) {
    // n copies of one interview; counting raw attribute strings in document.xml avoids parsing it.
    Entretiens entretiens(n, entretien("2024-09-15 14:30:00", "x"));
    const std::string xml = zip_entry(record(sample_eleve(), {}, entretiens), "word/document.xml");
    // With n - 1 rules, 0 or 1 interview gives no solid rule and 3 interviews give 2.
    EXPECT_EQ(test::count_of(xml, "w:val=\"single\""), n > 0 ? n - 1 : 0) << n;
    EXPECT_EQ(test::count_of(xml, "w:val=\"dotted\""), 1u);
    // The empty-record message appears only when there is no interview.
    EXPECT_EQ(test::count_of(xml, "Aucun entretien réalisé pour cet élève."), n == 0 ? 1u : 0u);
  }
}

TEST(EntretiensDocx, PupilWithoutSchoolSexOrPlans) {
  // No birth date, class or school, a sex of "other", and no plans.
  EleveRecord eleve{"Martin", "léa", std::nullopt, std::nullopt, std::string("other"), std::nullopt};
  const auto doc = parse_xml(zip_entry(record(eleve, {}, {}, ""), "word/document.xml"));
  // Every optional line is left out, including "Genre" for "other" and the plans line when there
  // are none, so only the count remains.
  EXPECT_EQ(text_of(body_paragraphs(doc)[1]), "Nombre d'entretiens : 0");
}

}  // namespace
}  // namespace qs::documents
