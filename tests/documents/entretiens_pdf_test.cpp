// The PDF records read by real clients: qpdf checks the file, pdffonts lists
// its fonts, pdftotext gives back its text, page by page.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "documents/archived_documents.h"
#include "documents/doc_tools.h"
#include "documents/entretiens_pdf.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace qs::documents {
namespace {

using test::in_order;
using test::pdf_text;
using test::run_command;
using test::shell_quote;

// Renders PDF interview records, with EntretiensPdfGenerator for live pupils and
// create_pdf_document for archived ones, writes them into a temporary directory and reads them
// back with command-line tools. PdfRecordTest freezes the clock in SetUp and resets it in
// TearDown, so every footer carries the same export date. expect_clean_standard_pdf() runs qpdf
// and pdffonts on each file. Text checks go through pdf_text() and in_order(), and drawing checks
// read the page operations from pages() directly.
EleveRecord sample_eleve() {
  return EleveRecord{"dupont", "jean-PIERRE", std::string("2010-05-20"), std::string("5ème A"), std::string("female"),
                     std::string("Collège Jean Moulin")};
}

// Repeats one sentence twelve times after a numbered prefix, so eight interviews are long enough
// to fill several pages.
std::string long_text(int paragraph) {
  std::string text = "Entretien " + std::to_string(paragraph) + " : ";
  for (int i = 0; i < 12; ++i) text += "l'élève décrit sa semaine, ses progrès et ses difficultés en classe. ";
  return text;
}

class PdfRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_testing([] { return 1'741'345'200.0; }); }  // 7 March 2025
  void TearDown() override { platform::set_clock_for_testing({}); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    return test::write_bytes(dir_.path() / name, bytes);
  }

  // qpdf finds no fault, and every font is a standard one, not embedded.
  void expect_clean_standard_pdf(const std::filesystem::path& pdf) {
    // Both the exit status and qpdf's own no-error message are required.
    const auto check = run_command("qpdf --check " + shell_quote(pdf.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos) << check.output;
    const auto fonts = run_command("pdffonts " + shell_quote(pdf.string()));
    ASSERT_EQ(fonts.status, 0) << fonts.output;
    std::istringstream rows(fonts.output);
    std::string row;
    int listed = 0;
    static const std::set<std::string> standard = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                                   "Helvetica-BoldOblique", "Courier", "Courier-Bold",
                                                   "Courier-Oblique", "Courier-BoldOblique", "Times-Roman",
                                                   "Times-Bold", "Times-Italic", "Times-BoldItalic", "Symbol"};
    // pdffonts prints two header lines (titles and dashes) before one row per font, so those lines
    // are skipped, along with blank lines.
    for (int line = 0; std::getline(rows, row); ++line) {
      if (line < 2 || row.empty()) continue;
      std::istringstream cells(row);
      std::string name, type, type2, encoding, embedded;
      // The font type spans two whitespace-separated words ("Type 1"), so it is read into type and
      // type2 before the encoding and the embedded flag.
      cells >> name >> type >> type2 >> encoding >> embedded;
      EXPECT_TRUE(standard.count(name)) << row;
      EXPECT_EQ(embedded, "no") << row;
      ++listed;
    }
    // At least one font row must be seen, so an empty listing cannot pass.
    EXPECT_GT(listed, 0);
  }

  test::TempDir dir_;
};

TEST_F(PdfRecordTest, RecordReadsInOrderWithHeaderAndFooterOnEveryPage) {
  Entretiens entretiens;
  for (int i = 8; i >= 1; --i) {
    // For i = 8 the date is 2025-09-18 14:30:00 (month i % 9 + 1 = 9, day "1" + "8"); for i = 1 it
    // is 2025-02-11. The loop counts down, so the list is newest first.
    EntretienRecord e{"2025-0" + std::to_string(i % 9 + 1) + "-1" + std::to_string(i) + " 14:30:00", long_text(i)};
    // Only interview 8 carries flags: family presence and ESS.
    e.presence_famille = i == 8;
    e.ess = i == 8;
    entretiens.push_back(e);
  }
  // entretiens[1] is interview 7. Its content mixes markup characters, guillemets, an arrow and
  // comparison signs, and must come back from pdftotext unchanged, newline included.
  entretiens[1].contenu = "Score < 3 & écart > 2 : « à revoir » → suivi ≤ 1 mois, ≥ 2 séances.\nDeuxième ligne.";
  // The year label is passed in as "2023-2025" and printed in every page header.
  EntretiensPdfGenerator generator(sample_eleve(), {{"PAI"}, {"PPS"}}, entretiens, "2023-2025");
  const auto pdf = write("record.pdf", generator.to_bytes());
  expect_clean_standard_pdf(pdf);

  const std::string all = pdf_text(pdf);
  EXPECT_TRUE(in_order(all, {"DUPONT Jean-pierre", "Établissement : Collège Jean Moulin",
                             "Date de naissance : 20/05/2010", "Nombre d'entretiens : 8", "Genre : F",
                             "Projets d'accompagnement : PAI, PPS", "Entretien du 18/09/2025 à 14h30",
                             "Présence des parents, ESS", "Entretien 8 :", "Entretien du 17/08/2025 à 14h30",
                             "Score < 3 & écart > 2 : « à revoir » → suivi ≤ 1 mois, ≥ 2 séances.\nDeuxième ligne.",
                             "Entretien du 11/02/2025 à 14h30", "Entretien 1 :"}))
      << all;

  const int pages = test::pdf_page_count(pdf);
  // Eight long interviews must need at least two pages; otherwise the per-page checks below would
  // prove little.
  ASSERT_GE(pages, 2);
  for (int page = 1; page <= pages; ++page) {
    const std::string text = pdf_text(pdf, page);
    EXPECT_NE(text.find("2023-2025"), std::string::npos) << page;
    EXPECT_NE(text.find("Classe : 5ème A"), std::string::npos) << page;
    EXPECT_NE(text.find("Exporté le 07/03/2025 depuis Quillstone."), std::string::npos) << page;
    EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << page;
    EXPECT_EQ(text.find(" sur "), std::string::npos);  // the PDF shows no page count
  }
  // The document information must carry the pupil's name and the record title.
  const auto info = run_command("pdfinfo " + shell_quote(pdf.string())).output;
  EXPECT_NE(info.find("DUPONT Jean-pierre"), std::string::npos) << info;
  EXPECT_NE(info.find("Synthèse des entretiens"), std::string::npos) << info;
}

TEST_F(PdfRecordTest, PupilWithoutInterviewsClassOrSchool) {
  // An empty class string is treated like an absent one. "martin" and "LÉA" test the name
  // normalisation, including an accented capital.
  EleveRecord eleve{"martin", "LÉA", std::nullopt, std::string(""), std::string("other"), std::nullopt};
  const auto pdf = write("empty.pdf", EntretiensPdfGenerator(eleve, {}, {}, "2024-2025").to_bytes());
  expect_clean_standard_pdf(pdf);
  const std::string text = pdf_text(pdf);
  EXPECT_TRUE(in_order(text, {"2024-2025", "MARTIN Léa", "Nombre d'entretiens : 0",
                              "Aucun entretien réalisé pour cet élève.", "Page 1"}))
      << text;
  // Each optional line disappears rather than printing an empty value.
  for (const char* absent : {"Classe :", "Établissement :", "Genre :", "Projets", "Date de naissance"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  }
  // The dotted rule is drawn, the solid one is not.
  const auto pages = EntretiensPdfGenerator(eleve, {}, {}, "2024-2025").pages();
  std::size_t dashed = 0, solid = 0;
  for (const auto& op : pages[0]) {
    if (const auto* l = std::get_if<pdf::LineOp>(&op)) (l->style.dash.empty() ? solid : dashed) += 1;
  }
  EXPECT_EQ(dashed, 1u);
  EXPECT_EQ(solid, 0u);
}

TEST_F(PdfRecordTest, SolidRulesOnlyBetweenInterviews) {
  // Three identical interviews must give two solid rules on the first page, one between each pair.
  Entretiens entretiens(3, EntretienRecord{"2025-01-01 10:00:00", "x"});
  const auto pages = EntretiensPdfGenerator(sample_eleve(), {}, entretiens, "2024-2025").pages();
  std::size_t solid = 0;
  for (const auto& op : pages[0]) {
    if (const auto* l = std::get_if<pdf::LineOp>(&op)) solid += l->style.dash.empty();
  }
  EXPECT_EQ(solid, 2u);
}

TEST_F(PdfRecordTest, ArchivedDocumentReadsAsTyped) {
  EleveRecord eleve = sample_eleve();
  eleve.nom = "DE LA TOUR";
  // The two school years give the "ARCHIVE 2023-2024" line.
  eleve.annee_debut = 2023;
  eleve.annee_fin = 2024;
  // The two extra true values set the first two flags, which the archive lists as "Appel
  // téléphonique, Présence de la famille".
  Entretiens entretiens = {EntretienRecord{"2023-11-20 14:30:00", "Note < 10 & moyenne > 8\nSuite", true, true},
                           EntretienRecord{"2023-10-02 09:00:00", "Premier"}};
  const auto pdf = write("archive.pdf", create_pdf_document(eleve, entretiens));
  expect_clean_standard_pdf(pdf);
  const std::string text = pdf_text(pdf);
  // Archived interviews are separated by a text line of 80 underscores, not by a drawn rule.
  EXPECT_TRUE(in_order(text, {"DE LA TOUR Jean-pierre", "ARCHIVE 2023-2024", "Date de naissance : 20/05/2010",
                              "Classe : 5ème A", "Établissement : Collège Jean Moulin", "Nombre d'entretiens : 2",
                              "Entretien du 20/11/2023", "Appel téléphonique, Présence de la famille",
                              "Note < 10 & moyenne > 8\nSuite", std::string(80, '_'), "Entretien du 02/10/2023",
                              "Premier"}))
      << text;
  // The archive heading keeps only the date, and the archive has no page numbers.
  EXPECT_EQ(text.find("14h30"), std::string::npos);
  EXPECT_EQ(text.find("Page"), std::string::npos);
  // The metadata title uses the first name as stored ("jean-PIERRE"), not the normalised form.
  EXPECT_NE(run_command("pdfinfo " + shell_quote(pdf.string())).output.find("Entretiens DE LA TOUR jean-PIERRE"),
            std::string::npos);

  EleveRecord alone = eleve;
  alone.classe.reset();
  // Without a class or interviews, the class line is absent and the archive's own empty message is
  // shown.
  const auto empty = write("archive-empty.pdf", create_pdf_document(alone, {}));
  const std::string empty_text = pdf_text(empty);
  EXPECT_TRUE(in_order(empty_text, {"Nombre d'entretiens : 0", "Aucun entretien archivé pour cet élève."}));
  EXPECT_EQ(empty_text.find("Classe"), std::string::npos);
}

}  // namespace
}  // namespace qs::documents
