// The export routes through HTTP: the live records written into the
// Downloads folder, and the archived documents answered as a ZIP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "documents/doc_tools.h"
#include "platform/clock.h"
#include "support/test_server.h"
#include "vault/store.h"

namespace qs::documents {
namespace {

using test::in_order;
using test::TestClient;
using test::TestEnvironment;
using test::TestServer;
namespace fs = std::filesystem;

// Runs the export routes against a TestServer whose vault "Coffre" is created and seeded in SetUp,
// then unlocked by the fixture's client. The live routes write a .docx or .pdf into the test
// home's Downloads folder and answer with its path in JSON. The archive routes answer with a ZIP
// built from eleve_archive_ids. post() checks the status and parses the reply, downloaded() lists
// what was written, and db() reopens the database for tests that change rows before a request.
class ExportRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_test_vault("Coffre");
    auto d = db();
    // Pupil 1 has a school, two plans inserted PPS then PAI, and three interviews inserted out of
    // date order; pupil 2 has an empty class and nothing else. Archived rows 10 and 12 share a
    // name, 11 has no class or school, and only 10 has archived interviews, one of them spanning
    // two lines.
    d.exec(R"sql(
      INSERT INTO etablissements(id, nom) VALUES (1, 'Collège Jean Moulin');
      INSERT INTO eleves(id, nom, prenom, date_naissance, sexe, classe, etablissement_id)
        VALUES (1, 'DUPONT', 'Jean', '2010-05-20', 'male', '5ème A', 1);
      INSERT INTO eleves(id, nom, prenom, sexe, classe, etablissement_id) VALUES (2, 'MARTIN', 'Léa', 'other', '', 1);
      INSERT INTO accompagnements(eleve_id, type) VALUES (1, 'PPS'), (1, 'PAI');
      INSERT INTO entretiens(eleve_id, date, contenu, presence_famille, entretien_telephonique, ess, wisc)
        VALUES (1, '2025-03-10 09:00:00', 'Dernier < suivi & bilan', 1, 0, 1, 0),
               (1, '2023-10-02 14:30:00', 'Premier entretien', 0, 0, 0, 0),
               (1, '2024-05-06 10:15:00', 'Milieu', 0, 1, 0, 0);
      INSERT INTO archives_annees_scolaires(id, annee_debut, annee_fin) VALUES (1, 2023, 2024);
      INSERT INTO eleves_archives(id, eleve_id, annee_scolaire_id, nom, prenom, classe, etablissement_nom)
        VALUES (10, 1, 1, 'DUPONT', 'Marie', '4ème B', 'Collège Jean Moulin'),
               (11, 2, 1, 'DE LA TOUR', 'Anne', NULL, NULL),
               (12, 3, 1, 'DUPONT', 'Marie', NULL, NULL);
      INSERT INTO entretiens_archives(entretien_id, eleve_archive_id, annee_scolaire_id, date, contenu,
                                      presence_famille, entretien_telephonique)
        VALUES (1, 10, 1, '2023-11-20 14:30:00', 'Ligne 1
Ligne 2', 1, 1),
               (2, 10, 1, '2023-10-02 09:00:00', 'Plus ancien', 0, 0);
    )sql");
    // The rows must be committed before the server starts reading the vault.
    d.commit();
    server_ = std::make_unique<TestServer>();
    client_ = std::make_unique<TestClient>(*server_);
    // Only this client unlocks the vault; another client is still sent to the login page.
    client_->unlock("Coffre", env_.time());
  }

  vault::Database db() {
    // foreign_keys is a per-connection SQLite setting, so it is turned on again for every
    // connection opened here.
    auto d = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
    d.exec("PRAGMA foreign_keys = ON");
    return d;
  }

  fs::path downloads() { return env_.home() / "Downloads"; }
  std::string today() { return platform::format_local_now("%Y%m%d"); }

  // Parsing with exceptions off gives a discarded value for a non-JSON reply instead of throwing
  // inside post().
  nlohmann::json post(const std::string& path, const std::string& body, int expected_status) {
    auto res = client_->post_json(path, body);
    EXPECT_EQ(res->status, expected_status) << path << " " << body << ": " << res->body;
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  // Returns an empty list when the folder does not exist, so it can be called even before the
  // folder is created.
  std::vector<fs::path> downloaded() {
    std::vector<fs::path> files;
    if (fs::exists(downloads())) {
      for (const auto& e : fs::directory_iterator(downloads())) files.push_back(e.path());
    }
    return files;
  }

  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

TEST_F(ExportRoutesTest, RequestsWithoutAPupilAreRefused) {
  // The folder exists, so the refusals below come from the request and not from a missing folder.
  fs::create_directories(downloads());
  const std::pair<const char*, const char*> routes[] = {{"/export-entretiens", "eleve_id requis"},
                                                        {"/export-entretiens-pdf", "ID élève manquant"}};
  for (const auto& [route, missing] : routes) {
    // Absent, zero, null and empty-string ids all count as missing, and each route has its own
    // message.
    for (const char* body : {"{}", R"({"eleve_id": 0})", R"({"eleve_id": null})", R"({"eleve_id": ""})"}) {
      const auto answer = post(route, body, 400);
      EXPECT_EQ(answer["success"], false);
      EXPECT_EQ(answer["error"], missing) << route << " " << body;
    }
    // A non-numeric string is looked up and not found, rather than refused as malformed.
    for (const char* body : {R"({"eleve_id": 999})", R"({"eleve_id": "abc"})"}) {
      EXPECT_EQ(post(route, body, 404)["error"], "Élève non trouvé");
    }
  }
  // A body that is not a JSON object is a malformed request.
  EXPECT_EQ(post("/export-entretiens", "[1]", 400)["error"], "Le corps de la requête n'est pas un objet JSON.");
  EXPECT_EQ(post("/export-entretiens-pdf", "pas du json", 400)["error"],
            "Le corps de la requête n'est pas un objet JSON.");
  // No refused request may leave a file behind.
  EXPECT_TRUE(downloaded().empty());
}

TEST_F(ExportRoutesTest, WordRecordIsWrittenIntoDownloadsAndReplacedTheSameDay) {
  fs::create_directories(downloads());
  const auto answer = post("/export-entretiens", R"({"eleve_id": 1})", 200);
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["message"], "Document exporté avec succès");
  // The file name is "NOM Prénom - school - YYYYMMDD", built from the stored name and today's
  // local date.
  const fs::path expected = downloads() / ("DUPONT Jean - Collège Jean Moulin - " + today() + ".docx");
  EXPECT_EQ(answer["path"], expected.string());
  const std::string bytes = test::read_bytes(expected);
  // Interviews from 2023-10-02 to 2025-03-10: the two-year label; newest first.
  const std::string header = test::zip_entry(bytes, "word/header1.xml");
  EXPECT_NE(header.find(">2023-2025<"), std::string::npos);
  const std::string body = test::zip_entry(bytes, "word/document.xml");
  // The plans keep their insertion order (PPS before PAI), the interviews run newest first, and
  // "<" and "&" are escaped in the XML.
  EXPECT_TRUE(in_order(body, {"Projets d'accompagnement : ", "PPS, PAI", "Entretien du 10/03/2025 à 09h00",
                              "Présence des parents, ESS", "Dernier &lt; suivi &amp; bilan",
                              "Entretien du 06/05/2024 à 10h15", "Appel téléphonique",
                              "Entretien du 02/10/2023 à 14h30"}));
  // A second export of the same pupil the same day replaces the file.
  post("/export-entretiens", R"({"eleve_id": "1"})", 200);
  // The file name holds only the date, so the second export overwrites the first and a single file
  // remains.
  EXPECT_EQ(downloaded(), std::vector<fs::path>{expected});
}

TEST_F(ExportRoutesTest, PdfRecordIsWrittenIntoDownloads) {
  fs::create_directories(downloads());
  const auto answer = post("/export-entretiens-pdf", R"({"eleve_id": 1})", 200);
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["message"], "Document PDF exporté avec succès");
  const fs::path expected = downloads() / ("DUPONT Jean - Collège Jean Moulin - " + today() + ".pdf");
  EXPECT_EQ(answer["path"], expected.string());
  const std::string text = test::pdf_text(expected);
  EXPECT_TRUE(in_order(text, {"2023-2025", "Classe : 5ème A", "DUPONT Jean", "Nombre d'entretiens : 3",
                              "Entretien du 10/03/2025 à 09h00", "Dernier < suivi & bilan",
                              "Entretien du 06/05/2024 à 10h15", "Entretien du 02/10/2023 à 14h30", "Page 1"}))
      << text;
}

TEST_F(ExportRoutesTest, PupilWithoutSchoolOrInterviews) {
  fs::create_directories(downloads());
  {
    auto d = db();
    // Foreign keys are off only on this connection, so the dangling school id can be stored.
    d.exec("PRAGMA foreign_keys = OFF");
    d.execute("UPDATE eleves SET etablissement_id = 42 WHERE id = 2");  // its school row is gone
    d.commit();
  }
  const auto word = post("/export-entretiens", R"({"eleve_id": 2})", 200);
  // Without a school, the name part becomes "NOM_Prénom" and the school segment is dropped.
  EXPECT_EQ(word["path"], (downloads() / ("MARTIN_Léa - " + today() + ".docx")).string());
  const auto pdf = post("/export-entretiens-pdf", R"({"eleve_id": 2})", 200);
  const std::string text = test::pdf_text(pdf["path"].get<std::string>());
  // Today (29 December 2025) is in the 2025-2026 school year.
  EXPECT_TRUE(in_order(text, {"2025-2026", "MARTIN Léa", "Nombre d'entretiens : 0",
                              "Aucun entretien réalisé pour cet élève."}))
      << text;
  // An unknown school and an empty class both leave their lines out.
  EXPECT_EQ(text.find("Établissement"), std::string::npos);
  EXPECT_EQ(text.find("Classe :"), std::string::npos);
}

TEST_F(ExportRoutesTest, WithoutDownloadsFolderNothingIsWritten) {
  // Without a Downloads folder both routes fail with 500; the Word route names the folder, while
  // the PDF route only gives a prefixed error.
  const auto word = post("/export-entretiens", R"({"eleve_id": 1})", 500);
  EXPECT_EQ(word["success"], false);
  EXPECT_EQ(word["error"], "Le dossier « " + downloads().string() + " » n'existe pas");
  const auto pdf = post("/export-entretiens-pdf", R"({"eleve_id": 1})", 500);
  EXPECT_EQ(pdf["error"].get<std::string>().rfind("Erreur lors de l'export : ", 0), 0u) << pdf;
  // Neither route creates the folder, and the home directory stays empty.
  EXPECT_FALSE(fs::exists(downloads()));
  EXPECT_TRUE(fs::is_empty(env_.home()));
}

TEST_F(ExportRoutesTest, LockedVaultGoesToTheLoginPage) {
  // A client that never unlocked the vault.
  TestClient stranger(*server_);
  for (const char* route : {"/export-entretiens", "/export-entretiens-pdf", "/archives/export-entretiens-archives-multiples",
                            "/archives/export-entretiens-archives-multiples-pdf"}) {
    // The body is valid for every route, so the redirect can only come from the lock.
    auto res = stranger.post_json(route, R"({"eleve_id": 1, "eleve_archive_ids": [10]})");
    EXPECT_EQ(res->status, 302) << route;
    EXPECT_EQ(res->get_header_value("Location"), "/login") << route;
  }
}

TEST_F(ExportRoutesTest, ArchivedWordDocumentsComeAsOneZipInRequestOrder) {
  auto res = client_->post_json("/archives/export-entretiens-archives-multiples",
                                R"({"eleve_archive_ids": [11, 999, 10, 12]})");
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/zip");
  EXPECT_EQ(res->get_header_value("Content-Disposition"),
            "attachment; filename=\"entretiens_archives_" + platform::format_local_now("%Y%m%d_%H%M%S") + ".zip\"");
  const auto entries = test::read_zip(res->body);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    // Every entry must be compressed, not stored.
    EXPECT_TRUE(e.deflated) << e.name;
  }
  // Unknown ids are skipped; a repeated name gets a number instead of hiding a document.
  EXPECT_EQ(names, (std::vector<std::string>{"DE_LA_TOUR_Anne_2023-2024.docx", "DUPONT_Marie_2023-2024.docx",
                                             "DUPONT_Marie_2023-2024 (2).docx"}));
  // entries[1] comes from archive 10, the one with a class and interviews; its newline becomes a
  // w:br element.
  const std::string marie = test::zip_entry(entries[1].content, "word/document.xml");
  EXPECT_TRUE(in_order(marie, {"DUPONT Marie", "ARCHIVE 2023-2024", "Classe : 4ème B", "Nombre d'entretiens : 2",
                               "Entretien du 20/11/2023", "Appel téléphonique, Présence de la famille", "Ligne 1",
                               "<w:br/>", "Ligne 2", "Entretien du 02/10/2023", "Plus ancien"}))
      << marie;
  // entries[0] comes from archive 11, which has no archived interview.
  EXPECT_NE(test::zip_entry(entries[0].content, "word/document.xml").find("Aucun entretien archivé pour cet élève."),
            std::string::npos);
}

TEST_F(ExportRoutesTest, ArchivedPdfDocumentsAndRefusals) {
  auto res = client_->post_json("/archives/export-entretiens-archives-multiples-pdf", R"({"eleve_archive_ids": [10]})");
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_NE(res->get_header_value("Content-Disposition").find("entretiens_archives_pdf_"), std::string::npos);
  const auto entries = test::read_zip(res->body);
  ASSERT_EQ(entries.size(), 1u);  // a single id still gives a ZIP
  EXPECT_EQ(entries[0].name, "DUPONT_Marie_2023-2024.pdf");
  // The entry must start with the PDF signature.
  EXPECT_EQ(entries[0].content.rfind("%PDF-", 0), 0u);

  for (const char* route : {"/archives/export-entretiens-archives-multiples",
                            "/archives/export-entretiens-archives-multiples-pdf"}) {
    // A missing, empty or null id list is refused on both routes.
    for (const char* body : {"{}", R"({"eleve_archive_ids": []})", R"({"eleve_archive_ids": null})"}) {
      EXPECT_EQ(post(route, body, 400)["error"], "eleve_archive_ids requis") << route << body;
    }
    // When no id matches, the answer is 404 rather than an empty ZIP.
    EXPECT_EQ(post(route, R"({"eleve_archive_ids": [998, 999]})", 404)["error"], "Aucun élève trouvé");
    // A single number instead of a list is refused; only the presence of an error is checked.
    EXPECT_TRUE(post(route, R"({"eleve_archive_ids": 10})", 400).contains("error"));
  }
}

}  // namespace
}  // namespace qs::documents
