// Pupils and interviews through HTTP.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/test_server.h"
#include "vault/store.h"

namespace qs::routes {
namespace {

using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

class PupilsTest : public ::testing::Test {
 protected:
  // Two establishments are inserted before the server starts; the cases below refer to them as ids
  // 1 and 2.
  void SetUp() override {
    test::make_test_vault("Coffre");
    {
      auto d = db();
      d.execute("INSERT INTO etablissements(nom) VALUES ('Collège Jean Moulin')");
      d.execute("INSERT INTO etablissements(nom) VALUES ('Lycée Victor Hugo')");
      d.commit();
    }
    server_ = std::make_unique<TestServer>();
    client_ = std::make_unique<TestClient>(*server_);
    client_->unlock("Coffre", env_.time());
  }
  vault::Database db() {
    auto d = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
    d.exec("PRAGMA foreign_keys = ON");
    return d;
  }
  // Uses the same seconds format as stored interview dates, e.g. 2025-03-14 09:05:00. Stored dates
  // are compared with it for equality.
  std::string now() { return platform::format_local_now("%Y-%m-%d %H:%M:%S"); }
  // The messages flashed since the last page, read from the next page shown.
  std::string flashed() { return client_->get("/eleves")->body; }

  // Params is a multimap, so emplace adds a value even when the key already exists.
  // etablissement_id 1 is always added, and contenu only when absent so that the form never
  // carries two.
  httplib::Result create(httplib::Params form) {
    form.emplace("etablissement_id", "1");
    if (form.find("contenu") == form.end()) form.emplace("contenu", "Premier entretien");
    return client_->post_form("/nouvel-eleve", form);
  }
  long long count(const std::string& table) { return db().scalar("SELECT count(*) FROM " + table).as_int(); }

  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

TEST_F(PupilsTest, CreationNormalisesAndStoresEverythingInOneGo) {
  {
    auto d = db();
    // A filled draft row, so that the check can see creation empty it.
    d.execute("INSERT INTO brouillon(id, nom, contenu, presence_famille, etablissement_id) VALUES (1, 'x', 'y', 1, 2)");
    d.commit();
  }
  // Mixed case, padding and split date fields are given so that normalisation can be checked.
  auto res = create({{"nom", " dupont "},
                     {"prenom", "jEAN"},
                     {"classe", "3c"},
                     {"plans", "PAI"},
                     {"plans", "PPS"},
                     {"details_PAI", " asthme "},
                     {"details_PPS", ""},
                     {"selectedLabels", "1"},
                     {"selectedLabels", "4"},
                     {"wisc", ""},
                     {"date_entretien", "2025-03-14"},
                     {"heure_entretien", "9"},
                     {"minute_entretien", "5"}});
  ASSERT_EQ(res->status, 302);
  // The first pupil gets id 1 and the answer redirects to that pupil's page.
  EXPECT_EQ(res->get_header_value("Location"), "/eleve/1");
  auto d = db();
  auto e = *d.query_one("SELECT * FROM eleves WHERE id = 1");
  // The surname is trimmed and uppercased and the first name capitalised. "3c" becomes "3ème C"
  // with level Troisième. With no gender sent the stored value is "other", and with no birthdate
  // it is NULL.
  EXPECT_EQ(e["nom"].as_text(), "DUPONT");
  EXPECT_EQ(e["prenom"].as_text(), "Jean");
  EXPECT_EQ(e["classe"].as_text(), "3ème C");
  EXPECT_EQ(e["niveau"].as_text(), "Troisième");
  EXPECT_EQ(e["sexe"].as_text(), "other");
  EXPECT_TRUE(e["date_naissance"].is_null());
  auto i = *d.query_one("SELECT * FROM entretiens WHERE eleve_id = 1");
  // Hour 9 and minute 5 are zero-padded and joined to the date with seconds 00.
  EXPECT_EQ(i["date"].as_text(), "2025-03-14 09:05:00");
  EXPECT_EQ(i["wisc"].as_int(), 1);  // ticked even with an empty value
  EXPECT_EQ(i["ess"].as_int(), 0);
  // Details are trimmed, and empty details are stored as NULL.
  EXPECT_EQ(d.scalar("SELECT group_concat(type || ':' || coalesce(details, 'NULL'), ',') FROM accompagnements").as_text(),
            "PAI:asthme,PPS:NULL");
  EXPECT_EQ(d.scalar("SELECT group_concat(label_type_id) FROM eleve_labels").as_text(), "1,4");
  // The draft is emptied.
  auto b = *d.query_one("SELECT * FROM brouillon WHERE id = 1");
  // Creation resets the draft's text to empty strings, its establishment to NULL and its flag to
  // 0.
  EXPECT_EQ(b["nom"].as_text(), "");
  EXPECT_EQ(b["contenu"].as_text(), "");
  EXPECT_TRUE(b["etablissement_id"].is_null());
  EXPECT_EQ(b["presence_famille"].as_int(), 0);
  // The success message is flashed on the pupil's page.
  EXPECT_NE(client_->get("/eleve/1")->body.find("Élève et entretien créés avec succès."), std::string::npos);
}

TEST_F(PupilsTest, CreationWithoutDateUsesNow) {
  // With no date fields, the interview is dated now. The gender and birthdate fields fill sexe and
  // date_naissance.
  create({{"nom", "A"}, {"prenom", "b"}, {"gender", "female"}, {"birthdate", "2010-05-20"}});
  auto d = db();
  EXPECT_EQ(d.scalar("SELECT date FROM entretiens").as_text(), now());
  EXPECT_EQ(d.scalar("SELECT sexe FROM eleves").as_text(), "female");
  EXPECT_EQ(d.scalar("SELECT date_naissance FROM eleves").as_text(), "2010-05-20");
}

TEST_F(PupilsTest, MissingFieldsAreJoinedAndNothingIsStored) {
  {
    auto d = db();
    d.execute("INSERT INTO brouillon(id, nom) VALUES (1, 'gardé')");
    d.commit();
  }
  // A blank surname counts as missing. Together with the missing establishment and empty content,
  // this gives three messages joined by "; " in one flash, and the answer redirects to "/".
  auto res = client_->post_form("/nouvel-eleve", {{"nom", " "}, {"prenom", "x"}, {"contenu", ""}});
  EXPECT_EQ(res->get_header_value("Location"), "/");
  EXPECT_NE(flashed().find("Nom et prénom sont obligatoires.; Établissement obligatoire.; Le contenu de "
                           "l&apos;entretien est obligatoire."),
            std::string::npos);
  EXPECT_EQ(count("eleves"), 0);
  // A refused creation leaves the draft untouched.
  EXPECT_EQ(db().scalar("SELECT nom FROM brouillon").as_text(), "gardé");
}

TEST_F(PupilsTest, DatabaseRefusalsRollEverythingBack) {
  // Four forms the database refuses: unknown establishment 99, plan type ABC, label 2 sent twice,
  // and unknown label 77.
  const httplib::Params cases[] = {
      {{"nom", "A"}, {"prenom", "B"}, {"etablissement_id", "99"}, {"contenu", "x"}},
      {{"nom", "A"}, {"prenom", "B"}, {"etablissement_id", "1"}, {"contenu", "x"}, {"plans", "ABC"}},
      {{"nom", "A"}, {"prenom", "B"}, {"etablissement_id", "1"}, {"contenu", "x"}, {"selectedLabels", "2"}, {"selectedLabels", "2"}},
      {{"nom", "A"}, {"prenom", "B"}, {"etablissement_id", "1"}, {"contenu", "x"}, {"selectedLabels", "77"}},
  };
  for (const auto& form : cases) {
    auto res = client_->post_form("/nouvel-eleve", form);
    EXPECT_EQ(res->get_header_value("Location"), "/eleves");
    EXPECT_NE(flashed().find("Une erreur est survenue lors de l&apos;enregistrement."), std::string::npos);
    // After each refusal all four tables are still empty, so no part of the pupil remains.
    EXPECT_EQ(count("eleves") + count("entretiens") + count("accompagnements") + count("eleve_labels"), 0);
  }
}

TEST_F(PupilsTest, ListPutsRecentInterviewsFirstAndNeverSeenLast) {
  auto d = db();
  for (const char* n : {"ZOLA", "ARNAUD", "MARTIN", "BERNARD"}) {
    d.execute("INSERT INTO eleves(nom, prenom, etablissement_id) VALUES (?, 'x', 1)", {n});
  }
  // Rows are inserted in order, so the ids are ZOLA 1, ARNAUD 2, MARTIN 3 and BERNARD 4.
  d.execute("INSERT INTO entretiens(eleve_id, date, contenu) VALUES (1, '2025-11-01 10:00:00', 'a')");
  d.execute("INSERT INTO entretiens(eleve_id, date, contenu) VALUES (3, '2025-12-20 10:00:00', 'b')");
  d.execute("INSERT INTO entretiens(eleve_id, date, contenu) VALUES (3, '2025-01-20 10:00:00', 'c')");
  d.commit();
  const std::string body = client_->get("/eleves")->body;
  std::vector<std::size_t> at;
  // MARTIN's latest interview is 2025-12-20 and ZOLA's is 2025-11-01; ARNAUD and BERNARD have
  // never been seen.
  for (const char* n : {"MARTIN", "ZOLA", "ARNAUD", "BERNARD"}) at.push_back(body.find(std::string("<strong>") + n));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << body;
  // npos is the largest size_t, so a missing name would sort last. Finding the last name shows
  // that all four were found.
  EXPECT_NE(at.back(), std::string::npos);
}

TEST_F(PupilsTest, PupilPageAndItsRefusal) {
  create({{"nom", "Dupont"}, {"prenom", "Jean"}, {"classe", "3c"}, {"contenu", "ligne 1\nligne <2> & fin"}});
  auto page = client_->get("/eleve/1");
  ASSERT_EQ(page->status, 200);
  // The class is shown with its suffix in superscript.
  EXPECT_NE(page->body.find("3<sup>ème</sup> C"), std::string::npos);
  // Interview content is HTML-escaped and its newline is kept as it is.
  EXPECT_NE(page->body.find("ligne 1\nligne &lt;2&gt; &amp; fin"), std::string::npos);
  auto missing = client_->get("/eleve/42");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "Élève introuvable chelou");
}

TEST_F(PupilsTest, EditStoresAsSentAndKeepsDetailsOfPlansStillTicked) {
  create({{"nom", "Dupont"}, {"prenom", "Jean"}, {"plans", "PAI"}, {"plans", "PPS"}, {"details_PAI", "asthme"}});
  ASSERT_EQ(client_->get("/eleve/1/modifier")->status, 200);
  // The edit form stores its values as sent: the trailing space stays and the class is not
  // normalised.
  auto res = client_->post_form("/eleve/1/modifier", {{"nom", "Dupont "},
                                                      {"prenom", "jean"},
                                                      {"date_naissance", ""},
                                                      {"sexe", "male"},
                                                      {"classe", "4b"},
                                                      {"niveau", "Quatrième"},
                                                      {"etablissement_id", "2"},
                                                      {"accompagnements", "PAI"},
                                                      {"accompagnements", "PAP"}});
  EXPECT_EQ(res->get_header_value("Location"), "/eleve/1");
  auto d = db();
  auto e = *d.query_one("SELECT * FROM eleves");
  EXPECT_EQ(e["nom"].as_text(), "Dupont ");
  EXPECT_EQ(e["classe"].as_text(), "4b");
  EXPECT_EQ(e["etablissement_id"].as_int(), 2);
  // PAI, still ticked, keeps its details "asthme"; PAP is added without details; PPS, unticked, is
  // removed.
  EXPECT_EQ(d.scalar("SELECT group_concat(type || ':' || coalesce(details, '-'), ',') FROM "
                     "(SELECT * FROM accompagnements ORDER BY type)").as_text(),
            "PAI:asthme,PAP:-");
  // Sending only PAP removes PAI as well.
  client_->post_form("/eleve/1/modifier", {{"nom", "D"}, {"prenom", "J"}, {"sexe", "male"}, {"etablissement_id", "2"},
                                           {"accompagnements", "PAP"}});
  EXPECT_EQ(db().scalar("SELECT group_concat(type) FROM accompagnements").as_text(), "PAP");
  EXPECT_EQ(client_->get("/eleve/9/modifier")->status, 404);
}

TEST_F(PupilsTest, DeletionCascadesButKeepsArchivedCopies) {
  create({{"nom", "Dupont"}, {"prenom", "Jean"}, {"plans", "PAI"}, {"selectedLabels", "1"}});
  {
    auto d = db();
    d.execute("INSERT INTO tasks(contenu, eleve_id) VALUES ('rappeler', 1)");
    d.execute("INSERT INTO archives_annees_scolaires(annee_debut, annee_fin) VALUES (2023, 2024)");
    // The archived copy refers to pupil 1 through its archived school year.
    d.execute("INSERT INTO eleves_archives(eleve_id, annee_scolaire_id, nom, prenom) VALUES (1, 1, 'DUPONT', 'Jean')");
    d.commit();
  }
  // Deletion is a GET and redirects to the list.
  auto res = client_->get("/eleve/1/delete");
  EXPECT_EQ(res->get_header_value("Location"), "/eleves");
  EXPECT_NE(flashed().find("Élève supprimé avec succès."), std::string::npos);
  // The pupil and every row tied to it are gone, while the archived copy remains.
  EXPECT_EQ(count("eleves") + count("entretiens") + count("accompagnements") + count("eleve_labels") + count("tasks"), 0);
  EXPECT_EQ(count("eleves_archives"), 1);
}

TEST_F(PupilsTest, InterviewsAreAddedWithTheirDateFlagsAndContent) {
  create({{"nom", "Dupont"}, {"prenom", "Jean"}});
  struct Case {
    httplib::Params form;
    std::string date;
  };
  // A date with T gains seconds; an empty or unreadable date falls back to now. Content of spaces
  // only is accepted. wisc "on" and an empty ess both count as ticked.
  const Case cases[] = {
      {{{"date_entretien", "2025-03-14T09:05"}, {"contenu", "a"}}, "2025-03-14 09:05:00"},
      {{{"date_entretien", ""}, {"contenu", "b"}}, now()},
      {{{"date_entretien", "hier"}, {"contenu", "c"}}, now()},
      {{{"contenu", "   "}, {"wisc", "on"}, {"ess", ""}}, now()},
  };
  for (const auto& c : cases) {
    auto res = client_->post_form("/eleve/1/entretien/nouveau", c.form);
    EXPECT_EQ(res->get_header_value("Location"), "/eleve/1");
    auto last = *db().query_one("SELECT * FROM entretiens ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(last["date"].as_text(), c.date);
  }
  auto last = *db().query_one("SELECT * FROM entretiens ORDER BY id DESC LIMIT 1");
  EXPECT_EQ(last["contenu"].as_text(), "   ");
  EXPECT_EQ(last["wisc"].as_int() + last["ess"].as_int(), 2);
  // Flags that were not sent are stored as 0.
  EXPECT_EQ(last["presence_famille"].as_int() + last["entretien_telephonique"].as_int() +
                last["observations_classe"].as_int(),
            0);
  // Empty content is refused with a flash. The count of 5 is the creation's interview plus the
  // four cases.
  client_->post_form("/eleve/1/entretien/nouveau", {{"contenu", ""}});
  EXPECT_NE(client_->get("/eleve/1")->body.find("Contenu d&apos;entretien est obligatoires"), std::string::npos);
  EXPECT_EQ(count("entretiens"), 5);
  // An unknown pupil answers 404.
  EXPECT_EQ(client_->post_form("/eleve/77/entretien/nouveau", {{"contenu", "x"}})->status, 404);
}

TEST_F(PupilsTest, InterviewsAreEditedAndDeleted) {
  // The pupil is created with the family and ess flags set, so the edit below can show them
  // cleared.
  create({{"nom", "Dupont"}, {"prenom", "Jean"}, {"presence_famille", "1"}, {"ess", "1"}});
  ASSERT_EQ(client_->get("/entretien/1/modifier")->status, 200);
  // Empty content sends the user back to the edit form with a message and leaves the stored
  // content unchanged.
  auto refused = client_->post_form("/entretien/1/modifier", {{"date_entretien", "2025-01-01T10:00"}, {"contenu", ""}});
  EXPECT_EQ(refused->get_header_value("Location"), "/entretien/1/modifier");
  EXPECT_NE(client_->get("/entretien/1/modifier")->body.find("La date et le contenu sont obligatoires"), std::string::npos);
  EXPECT_EQ(db().scalar("SELECT contenu FROM entretiens").as_text(), "Premier entretien");

  // An empty date becomes now, and flags that were not sent are reset to 0.
  auto ok = client_->post_form("/entretien/1/modifier", {{"date_entretien", ""}, {"contenu", "revu"}});
  EXPECT_EQ(ok->get_header_value("Location"), "/eleve/1");
  auto e = *db().query_one("SELECT * FROM entretiens");
  EXPECT_EQ(e["date"].as_text(), now());
  EXPECT_EQ(e["presence_famille"].as_int() + e["ess"].as_int(), 0);
  // An unknown interview redirects to the list rather than answering 404.
  EXPECT_EQ(client_->get("/entretien/9/modifier")->get_header_value("Location"), "/eleves");

  // Deletion is a GET; it returns to the pupil's page with a flash, and the content is gone.
  auto gone = client_->get("/entretien/1/delete");
  EXPECT_EQ(gone->get_header_value("Location"), "/eleve/1");
  const std::string page = client_->get("/eleve/1")->body;
  EXPECT_NE(page.find("Entretien supprimé."), std::string::npos);
  EXPECT_EQ(page.find("revu"), std::string::npos);
}

}  // namespace
}  // namespace qs::routes
