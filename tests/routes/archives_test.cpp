// The archive pages through HTTP: listing, archiving, the year and pupil
// pages, restoration, and every message they flash.
#include <gtest/gtest.h>

#include <kainjow/mustache.hpp>

#include "support/test_server.h"
#include "vault/store.h"
#include "web/frame.h"

namespace qs::routes {
namespace {

using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

// A text as a page shows it.
std::string shown(const std::string& text) { return kainjow::mustache::html_escape<std::string>(text); }

// Each test gets a fresh vault named "Coffre" and an unlocked session; the helpers open the vault
// database directly to check what the routes moved.
class ArchivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_test_vault("Coffre");
    start();
  }
  // The client holds a reference to the server, so it is destroyed before server_ is replaced.
  // `extra` lets a test add routes, and each restart unlocks a new client.
  void start(const std::function<void(web::Router&)>& extra = {}) {
    client_.reset();
    server_ = std::make_unique<TestServer>(extra);
    client_ = std::make_unique<TestClient>(*server_);
    client_->unlock("Coffre", env_.time());
  }
  // A separate connection with the test key; foreign keys are switched on per connection.
  vault::Database db() {
    auto d = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
    d.exec("PRAGMA foreign_keys = ON");
    return d;
  }
  void sql(const std::string& statement) {
    auto d = db();
    d.exec(statement);
  }
  // The table name is concatenated as given, for the test's fixed names only.
  long long count(const std::string& table) { return db().scalar("SELECT count(*) FROM " + table).as_int(); }
  // The messages flashed since the last page, read from the next page shown.
  std::string flashed() { return client_->get("/archives/")->body; }
  httplib::Result archive(const std::string& debut, const std::string& fin) {
    return client_->post_form("/archives/archiver", {{"annee_debut", debut}, {"annee_fin", fin}});
  }

  // One school; Léa with interviews in 2024-2025 and 2025-2026, Hugo only in
  // 2024-2025.
  void seed() {
    // Pupil ids are 1 for Léa and 2 for Hugo. The 2024-2025 window holds three interviews (Léa on
    // 2024-11-20, Hugo on 2025-05-02 and 2025-06-03); only Hugo leaves the live tables, which
    // gives "3 entretiens et 1 élèves".
    sql("INSERT INTO etablissements(nom) VALUES ('Collège Jean Moulin');"
        "INSERT INTO eleves(nom, prenom, sexe, date_naissance, classe, etablissement_id) "
        "  VALUES ('DURAND', 'Léa', 'female', '2010-03-15', '3ème C', 1);"
        "INSERT INTO eleves(nom, prenom, sexe, etablissement_id) VALUES ('ANDRÉ', 'Hugo', 'male', 1);"
        "INSERT INTO entretiens(eleve_id, date, contenu, presence_famille, entretien_telephonique) "
        "  VALUES (1, '2024-11-20 14:30:00', 'Ancien <entretien>', 1, 1);"
        "INSERT INTO entretiens(eleve_id, date, contenu) VALUES (1, '2025-09-15 10:00:00', 'Récent');"
        "INSERT INTO entretiens(eleve_id, date, contenu) VALUES (2, '2025-05-02 10:00:00', 'Hugo 1');"
        "INSERT INTO entretiens(eleve_id, date, contenu) VALUES (2, '2025-06-03 10:00:00', 'Hugo 2');");
  }

  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

TEST_F(ArchivesTest, TheHomeListsYearsToArchiveThenArchivedYears) {
  seed();
  const std::string before = client_->get("/archives/")->body;
  const auto y25 = before.find("Archiver 2025-2026");
  const auto y24 = before.find("Archiver 2024-2025");
  ASSERT_NE(y25, std::string::npos);
  EXPECT_LT(y25, y24);  // newest first
  EXPECT_NE(before.find("name=\"annee_debut\" value=\"2024\""), std::string::npos);
  EXPECT_NE(before.find("Aucune année archivée pour l'instant."), std::string::npos);

  auto res = archive("2024", "2025");
  EXPECT_EQ(res->get_header_value("Location"), "/archives/");
  const std::string after = flashed();
  EXPECT_NE(after.find(shown("Archivage réussi : 3 entretiens et 1 élèves déplacés vers les archives 2024-2025")),
            std::string::npos);
  EXPECT_EQ(after.find("Archiver 2024-2025"), std::string::npos);
  // After archiving, 2024-2025 is no longer offered and becomes a link to archive 1.
  EXPECT_NE(after.find("href=\"/archives/annee/1\">2024-2025</a>"), std::string::npos);
  EXPECT_EQ(count("eleves"), 1);  // Léa stays live with her 2025-2026 interview
}

TEST_F(ArchivesTest, ArchivingAgainGivesTheNoticeFirstThenAddsOrWarns) {
  seed();
  archive("2024", "2025");
  // An interview added after archiving makes the listing point to the existing archive.
  sql("INSERT INTO entretiens(eleve_id, date, contenu) VALUES (1, '2025-01-10 10:00:00', 'Oublié')");
  const std::string listing = client_->get("/archives/")->body;
  EXPECT_NE(listing.find("href=\"/archives/annee/1\">l'archive 2024-2025 existante</a>"), std::string::npos);

  archive("2024", "2025");
  std::string page = flashed();
  EXPECT_NE(page.find(shown("Ajout des nouveaux entretiens à l'archive 2024-2025 existante.")), std::string::npos);
  EXPECT_EQ(page.find("Archivage réussi"), std::string::npos);
  // The second archiving adds that one interview to the existing archive: 3 + 1 = 4.
  EXPECT_EQ(db().scalar("SELECT nombre_entretiens FROM archives_annees_scolaires").as_int(), 4);

  // The third archiving finds nothing left, so the notice is followed by a warning, in that order.
  archive("2024", "2025");
  page = flashed();
  const auto notice = page.find(shown("Ajout des nouveaux entretiens à l'archive 2024-2025 existante."));
  const auto warning = page.find(shown("Aucun entretien à archiver pour l'année 2024-2025."));
  ASSERT_NE(warning, std::string::npos);
  EXPECT_LT(notice, warning);
  EXPECT_NE(page.find("flash--warning"), std::string::npos);

  // A year without interviews creates no archive, so the count stays at 1.
  archive("2030", "2031");
  EXPECT_NE(flashed().find(shown("Aucun entretien à archiver pour l'année 2030-2031.")), std::string::npos);
  EXPECT_EQ(count("archives_annees_scolaires"), 1);
}

TEST_F(ArchivesTest, AYearThatIsNotAnIntegerIsAMalformedRequest) {
  seed();
  // Non-integer and empty years, and missing fields, are rejected with 400 before anything is
  // written.
  for (const auto& [debut, fin] : {std::pair{"2024", "x"}, std::pair{"", "2025"}, std::pair{"2024.5", "2025"}}) {
    EXPECT_EQ(archive(debut, fin)->status, 400) << debut << "/" << fin;
  }
  EXPECT_EQ(client_->post_form("/archives/archiver", {})->status, 400);
  EXPECT_EQ(count("archives_annees_scolaires") + count("entretiens_archives"), 0);
}

TEST_F(ArchivesTest, ADatabaseErrorIsReportedAndNothingMoves) {
  seed();
  // The trigger aborts deletions from entretiens; the whole archiving rolls back, leaving no
  // archive and all four interviews live.
  sql("CREATE TRIGGER refus BEFORE DELETE ON entretiens BEGIN SELECT RAISE(ABORT, 'refusé'); END");
  archive("2024", "2025");
  EXPECT_NE(flashed().find(shown("Erreur lors de l'archivage : refusé")), std::string::npos);
  EXPECT_EQ(count("archives_annees_scolaires"), 0);
  EXPECT_EQ(count("entretiens"), 4);
}

TEST_F(ArchivesTest, YearPageListsCopiesAndOffersTheExportsOnlyWhenInstalled) {
  seed();
  archive("2024", "2025");
  auto page = client_->get("/archives/annee/1");
  ASSERT_EQ(page->status, 200);
  const std::string& body = page->body;
  // Pupils are listed by surname, so ANDRÉ comes before DURAND.
  EXPECT_LT(body.find(">ANDRÉ</a>"), body.find(">DURAND</a>"));
  EXPECT_NE(body.find("action=\"/archives/annee/1/restaurer\""), std::string::npos);
  EXPECT_NE(body.find("name=\"eleve_ids\" value=\"1\""), std::string::npos);
  EXPECT_NE(body.find("href=\"/archives/eleve/1\""), std::string::npos);

  // With the two export routes present, the selection also posts to them.
  start([](web::Router& router) {
    web::RouteGroup g(router, "archives", "/archives");
    auto stub = [](web::RequestContext&) { return web::json_response({}); };
    if (!router.has("archives.export_entretiens_archives_multiples")) {
      g.guarded({"POST"}, "/export-entretiens-archives-multiples", "export_entretiens_archives_multiples", stub);
    }
    if (!router.has("archives.export_entretiens_archives_multiples_pdf")) {
      g.guarded({"POST"}, "/export-entretiens-archives-multiples-pdf", "export_entretiens_archives_multiples_pdf", stub);
    }
  });
  const std::string with = client_->get("/archives/annee/1")->body;
  EXPECT_NE(with.find("formaction=\"/archives/export-entretiens-archives-multiples\""), std::string::npos);
  EXPECT_NE(with.find("formaction=\"/archives/export-entretiens-archives-multiples-pdf\""), std::string::npos);

  client_->get("/archives/annee/99");
  EXPECT_NE(flashed().find(shown("Année scolaire introuvable")), std::string::npos);
}

TEST_F(ArchivesTest, PupilPageShowsTheAgeOnTheDayOfTheCopyAndInterviewsNewestFirst) {
  seed();
  // A third Léa interview falls in 2024-2025 and must come before the older one.
  sql("INSERT INTO entretiens(eleve_id, date, contenu) VALUES (1, '2025-02-01 09:00:00', 'Plus récent')");
  archive("2024", "2025");
  // Léa was born 2010-03-15: a copy dated the evening before her birthday gives 14, and midnight
  // on the day gives 15.
  sql("UPDATE eleves_archives SET date_archivage = '2025-03-14 23:00:00' WHERE eleve_id = 1");
  std::string body = client_->get("/archives/eleve/1")->body;
  EXPECT_NE(body.find("<dd>14 ans</dd>"), std::string::npos);
  EXPECT_NE(body.find("15/03/2010"), std::string::npos);
  EXPECT_NE(body.find("Archive 2024-2025"), std::string::npos);
  // Newest first, with the stored markup escaped.
  EXPECT_LT(body.find("Plus récent"), body.find("Ancien &lt;entretien&gt;"));
  EXPECT_NE(body.find("Présence de la famille"), std::string::npos);
  EXPECT_NE(body.find("Appel téléphonique"), std::string::npos);

  sql("UPDATE eleves_archives SET date_archivage = '2025-03-15 00:00:00' WHERE eleve_id = 1");
  EXPECT_NE(client_->get("/archives/eleve/1")->body.find("<dd>15 ans</dd>"), std::string::npos);
  body = client_->get("/archives/eleve/2")->body;  // Hugo has no birth date
  EXPECT_EQ(body.find(" ans</dd>"), std::string::npos);
  EXPECT_NE(body.find("Non renseignée"), std::string::npos);

  client_->get("/archives/eleve/99");
  EXPECT_NE(flashed().find(shown("Élève archivé introuvable")), std::string::npos);
}

TEST_F(ArchivesTest, RestorationMessagesAndWhereTheyLead) {
  seed();
  archive("2024", "2025");
  auto none = client_->post_form("/archives/annee/1/restaurer", {});
  EXPECT_EQ(none->get_header_value("Location"), "/archives/annee/1");
  EXPECT_NE(flashed().find(shown("Aucun élève sélectionné")), std::string::npos);

  // One non-numeric id fails the whole restoration, so both pupils stay archived.
  auto bad = client_->post_form("/archives/annee/1/restaurer", {{"eleve_ids", "1"}, {"eleve_ids", "abc"}});
  EXPECT_EQ(bad->get_header_value("Location"), "/archives/annee/1");
  EXPECT_NE(flashed().find(shown("Erreur lors de la restauration : ")), std::string::npos);
  EXPECT_EQ(count("eleves_archives"), 2);

  // Unknown id 77 is ignored; Hugo returns with his two interviews, leaving Léa and her one
  // interview, hence "1/1".
  auto some = client_->post_form("/archives/annee/1/restaurer", {{"eleve_ids", "2"}, {"eleve_ids", "77"}});
  EXPECT_EQ(some->get_header_value("Location"), "/archives/annee/1");
  EXPECT_NE(flashed().find(shown("Restauration réussie : 1 élève(s) et 2 entretien(s) restaurés dans la base active")),
            std::string::npos);
  EXPECT_EQ(db().scalar("SELECT nombre_eleves || '/' || nombre_entretiens FROM archives_annees_scolaires").as_text(),
            "1/1");

  // Restoring the last pupil empties the archive, which is deleted, so the redirect goes to the
  // home and the live counts return to 2 and 4.
  auto rest = client_->post_form("/archives/annee/1/restaurer", {{"eleve_ids", "1"}});
  EXPECT_EQ(rest->get_header_value("Location"), "/archives/");
  EXPECT_NE(flashed().find(shown("Restauration réussie : 1 élève(s) et 1 entretien(s) restaurés. L'archive a été "
                                 "supprimée car elle est maintenant vide.")),
            std::string::npos);
  EXPECT_EQ(count("archives_annees_scolaires"), 0);
  EXPECT_EQ(count("eleves"), 2);
  EXPECT_EQ(count("entretiens"), 4);
}

TEST_F(ArchivesTest, EveryPageIsBehindTheAccessGuard) {
  // An empty cookie drops the session; every GET and POST is then redirected to /login.
  client_->set_cookie("");
  for (const char* path : {"/archives/", "/archives/annee/1", "/archives/eleve/1"}) {
    EXPECT_EQ(client_->get(path)->get_header_value("Location"), "/login") << path;
  }
  for (const char* path : {"/archives/archiver", "/archives/annee/1/restaurer"}) {
    EXPECT_EQ(client_->post_form(path, {})->get_header_value("Location"), "/login") << path;
  }
}

}  // namespace
}  // namespace qs::routes
