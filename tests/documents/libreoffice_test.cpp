// The Word documents opened by a real word processor: LibreOffice lays them
// out (computing the page fields) and prints them to PDF, whose text must
// hold what the documents say, in order.
#include <gtest/gtest.h>

#include "documents/archived_documents.h"
#include "documents/doc_tools.h"
#include "documents/entretiens_docx.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace qs::documents {
namespace {

using test::in_order;
using test::pdf_text;

// Builds three Word documents (a two-page live record, an empty live record and an archive),
// writes them to a temporary directory and has LibreOffice convert them to PDF. Only a layout
// engine fills in the PAGE and NUMPAGES fields, so this is where "Page n sur N" can be checked.
// The PDF text is read page by page and matched in order. The clock is frozen while the documents
// are built, which is when the export date goes into the footer.
std::string paragraph_text(int n) {
  std::string text;
  // Six numbered sentences, "Phrase n.0" to "Phrase n.5", so each paragraph is long and can be
  // traced to its interview.
  for (int i = 0; i < 6; ++i) text += "Phrase " + std::to_string(n) + "." + std::to_string(i) + " sur la semaine de l'élève. ";
  return text;
}

// The live record of a pupil with five interviews: two pages.
std::string two_page_record() {
  const EleveRecord eleve{"dupont", "jean", std::string("2010-05-20"), std::string("5ème A"), std::string("male"),
                          std::string("Collège Jean Moulin")};
  EntretiensDocxGenerator g;
  g.add_header("5ème A", "2023-2025");
  g.add_title(eleve.nom, eleve.prenom);
  g.add_student_info(eleve, {{"PPRE"}}, 5);
  g.add_info_separator();
  // Interviews are added newest first, with month i + 2: i = 5 gives 2024-07-15 and i = 1 gives
  // 2024-03-15.
  for (int i = 5; i >= 1; --i) {
    if (i < 5) g.add_entretien_separator();
    EntretienRecord e{"2024-0" + std::to_string(i + 2) + "-15 14:30:00",
                      "Ligne A" + std::to_string(i) + "\nLigne B" + std::to_string(i) + "\n" + paragraph_text(i) +
                          "\n" + paragraph_text(i)};
    // The newest interview has family presence and the cognitive examination flag, printed as
    // "Présence des parents, Examen cognitif".
    e.presence_famille = i == 5;
    e.wisc = i == 5;
    g.add_entretien(e);
  }
  return g.to_bytes();
}

TEST(LibreOffice, ConvertsTheRecordsAndLaysThemOutAsBuilt) {
  platform::set_clock_for_testing([] { return 1'741'345'200.0; });  // 7 March 2025
  test::TempDir dir;
  const auto live = test::write_bytes(dir.path() / "record.docx", two_page_record());

  EntretiensDocxGenerator empty;
  // An empty class and no optional pupil data give the bare information block.
  empty.add_header("", "2024-2025");
  empty.add_title("martin", "léa");
  empty.add_student_info(EleveRecord{"martin", "léa", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {}, 0);
  empty.add_info_separator();
  empty.add_no_entretiens_message();
  const auto none = test::write_bytes(dir.path() / "empty.docx", empty.to_bytes());

  // The two trailing numbers are the school years, printed as "ARCHIVE 2023-2024".
  EleveRecord archived{"DUPONT", "Marie", std::string("2011-02-03"), std::string("4ème B"), std::nullopt,
                       std::string("Collège Jean Moulin"), 2023, 2024};
  const Entretiens entretiens = {EntretienRecord{"2023-11-20 14:30:00", "Note < 10 & moyenne > 8\nSuite", true, true},
                                 EntretienRecord{"2023-10-02 09:00:00", "Premier"}};
  const auto archive =
      test::write_bytes(dir.path() / "archive.docx", create_entretiens_document(archived, entretiens).to_bytes());
  // The reset can come before the conversion because the export date is already written into the
  // footers.
  platform::set_clock_for_testing({});

  // The results are used below in the same order as the inputs.
  const auto pdfs = test::libreoffice_to_pdf(dir.path(), {live, none, archive});
  ASSERT_EQ(pdfs.size(), 3u);

  // The live record: two pages, each with its header and "Page n sur 2".
  ASSERT_EQ(test::pdf_page_count(pdfs[0]), 2);
  const std::string first = pdf_text(pdfs[0], 1);
  EXPECT_TRUE(in_order(first, {"DUPONT Jean", "Établissement : Collège Jean Moulin", "Date de naissance : 20/05/2010",
                               "Nombre d'entretiens : 5", "Genre : M", "Projets d'accompagnement : PPRE",
                               "Entretien du 15/07/2024 à 14h30", "Présence des parents, Examen cognitif",
                               "Ligne A5\nLigne B5\nPhrase 5.0", "Entretien du 15/06/2024 à 14h30"}))
      << first;
  EXPECT_NE(first.find("Page 1 sur 2"), std::string::npos) << first;
  const std::string second = pdf_text(pdfs[0], 2);
  EXPECT_NE(second.find("Page 2 sur 2"), std::string::npos) << second;
  // The last interview starts on page two.
  EXPECT_TRUE(in_order(second, {"Entretien du 15/03/2024 à 14h30", "Ligne A1\nLigne B1"})) << second;
  for (const std::string& page : {first, second}) {
    EXPECT_NE(page.find("2023-2025"), std::string::npos);
    EXPECT_NE(page.find("Exporté le 07/03/2025 depuis Quillstone."), std::string::npos);
  }
  const std::string whole = pdf_text(pdfs[0]);
  EXPECT_TRUE(in_order(whole, {"Entretien du 15/07/2024", "Entretien du 15/06/2024", "Entretien du 15/05/2024",
                               "Entretien du 15/04/2024", "Entretien du 15/03/2024"}));

  const std::string empty_text = pdf_text(pdfs[1]);
  EXPECT_TRUE(in_order(empty_text, {"2024-2025", "MARTIN Léa", "Nombre d'entretiens : 0",
                                    "Aucun entretien réalisé pour cet élève.", "Page 1 sur 1"}))
      << empty_text;

  const std::string archive_text = pdf_text(pdfs[2]);
  // The archive's information lines sit in one block separated by line breaks, and its separator
  // is a text line of 40 dashes.
  EXPECT_TRUE(in_order(archive_text, {"DUPONT Marie", "ARCHIVE 2023-2024", "Date de naissance : 03/02/2011\nClasse : 4ème B\n"
                                      "Établissement : Collège Jean Moulin\nNombre d'entretiens : 2",
                                      "Entretien du 20/11/2023", "Appel téléphonique, Présence de la famille",
                                      "Note < 10 & moyenne > 8\nSuite", std::string(40, '-'), "Entretien du 02/10/2023",
                                      "Premier"}))
      << archive_text;
}

}  // namespace
}  // namespace qs::documents
