// The settings page and the label pages through HTTP: every check in its
// order, what is stored, and the new inactivity delay at the next request.
#include <gtest/gtest.h>

#include <kainjow/mustache.hpp>

#include "support/test_server.h"
#include "vault/store.h"
#include "web/session.h"

namespace qs::routes {
namespace {

// Escapes expected text the way the templates do, so apostrophes and accented messages match the
// rendered page.
std::string shown(const std::string& text) { return kainjow::mustache::html_escape<std::string>(text); }

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_test_vault("Coffre");
    server_ = std::make_unique<test::TestServer>();
    client_ = std::make_unique<test::TestClient>(*server_);
    client_->unlock("Coffre", env_.time());
  }
  vault::Database db() {
    auto d = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
    d.exec("PRAGMA foreign_keys = ON");
    return d;
  }
  std::string setting(const std::string& column) {
    // The argument is pasted into the SQL, so callers pass an expression joined with "||" to read
    // several columns as one string.
    return db().scalar("SELECT " + column + " FROM settings WHERE id = 1").as_text();
  }
  std::string labels() { return db().scalar("SELECT group_concat(nom, ',') FROM (SELECT nom FROM label_types ORDER BY id)").as_text(); }
  // Fetching the page consumes any pending flash, so each check sees only the latest message.
  std::string flashed(const char* page = "/settings") { return client_->get(page)->body; }
  httplib::Result save(httplib::Params form) { return client_->post_form("/settings/update", form); }

  test::TestEnvironment env_;
  std::unique_ptr<test::TestServer> server_;
  std::unique_ptr<test::TestClient> client_;
};

// The checks run in a fixed order: month and day range, then a real calendar date, then archiving
// period, then font size. The first case is wrong in all four fields but reports only the range
// error. A refused save stores nothing, so the row keeps its initial "9/1/Jamais/Standard/".
TEST_F(SettingsTest, SettingsAreCheckedInOrderAndStoredOnlyWhenAllPass) {
  struct Case {
    const char *month, *day, *period, *font, *message;
  } refused[] = {
      {"13", "31", "Hebdomadaire", "Énorme", "Mois ou jour invalide"},
      {"0", "1", "Annuel", "Standard", "Mois ou jour invalide"},
      {"9", "32", "Annuel", "Standard", "Mois ou jour invalide"},
      {"9", "0", "Annuel", "Standard", "Mois ou jour invalide"},
      {"4", "31", "Hebdomadaire", "Énorme", "Date impossible (ex: 30 février)"},
      {"2", "30", "Annuel", "Standard", "Date impossible (ex: 30 février)"},
      {"11", "31", "Annuel", "Standard", "Date impossible (ex: 30 février)"},
      {"2", "29", "Hebdomadaire", "Énorme", "Période d'archivage invalide"},
      {"2", "29", "Mensuel", "Énorme", "Taille de police invalide"},
  };
  for (const auto& c : refused) {
    auto res = save({{"start_month", c.month}, {"start_day", c.day}, {"archiving_period", c.period},
                     {"font_size", c.font}, {"details", "x"}});
    EXPECT_EQ(res->get_header_value("Location"), "/settings");
    const std::string page = flashed();
    EXPECT_NE(page.find("flash--error\">" + shown(c.message) + "<"), std::string::npos) << c.month << "/" << c.day;
    EXPECT_EQ(setting("start_month || '/' || start_day || '/' || archiving_period || '/' || font_size || '/' || details"),
              "9/1/Jamais/Standard/");
  }
  // The month " 2 " is accepted as 2. February 29 passes, since no year is involved.
  save({{"start_month", " 2 "}, {"start_day", "29"}, {"archiving_period", "Trimestriel"}, {"font_size", "Grand"},
        {"details", "Psychologue, secteur nord"}});
  const std::string page = flashed();
  EXPECT_NE(page.find(shown("Paramètres sauvegardés avec succès !")), std::string::npos);
  EXPECT_EQ(setting("start_month || '/' || start_day || '/' || archiving_period || '/' || font_size || '/' || details"),
            "2/29/Trimestriel/Grand/Psychologue, secteur nord");
  EXPECT_NE(page.find("<option value=\"2\" selected>février</option>"), std::string::npos);
  EXPECT_NE(page.find("value=\"Grand\" checked"), std::string::npos);
  EXPECT_NE(page.find("Psychologue, secteur nord</textarea>"), std::string::npos);

  // Absent fields take their defaults.
  save({});
  // With every field absent, the period is stored as "Annuel", unlike the initial "Jamais".
  EXPECT_EQ(setting("start_month || '/' || start_day || '/' || archiving_period || '/' || font_size || '/' || details"),
            "9/1/Annuel/Standard/");
}

// A non-integer month or an empty day gives a 500 and stores nothing.
TEST_F(SettingsTest, AStartThatIsNotAnIntegerIsAnInternalError) {
  EXPECT_EQ(save({{"start_month", "septembre"}, {"start_day", "1"}})->status, 500);
  EXPECT_EQ(save({{"start_month", "9"}, {"start_day", ""}})->status, 500);
  EXPECT_EQ(setting("start_month || '/' || archiving_period"), "9/Jamais");
}

// The delay must be an integer from 5 to 240 inclusive, so "30.5" and "" are invalid. An absent
// field stores 60 and is reported as a success.
TEST_F(SettingsTest, TheDelayIsCheckedThenStored) {
  struct Case {
    std::optional<const char*> value;
    const char* message;
    const char* stored;
  } cases[] = {
      {"4", "Le délai doit être entre 5 et 240 minutes", "60"},
      {"241", "Le délai doit être entre 5 et 240 minutes", "60"},
      {"abc", "Valeur invalide pour le délai", "60"},
      {"", "Valeur invalide pour le délai", "60"},
      {"30.5", "Valeur invalide pour le délai", "60"},
      {"5", "Délai d'inactivité mis à jour avec succès !", "5"},
      {"240", "Délai d'inactivité mis à jour avec succès !", "240"},
      {std::nullopt, "Délai d'inactivité mis à jour avec succès !", "60"},
  };
  for (const auto& c : cases) {
    httplib::Params form;
    if (c.value) form.emplace("timeout_session", *c.value);
    auto res = client_->post_form("/settings/update-timeout", form);
    EXPECT_EQ(res->get_header_value("Location"), "/settings");
    EXPECT_NE(flashed().find(shown(c.message)), std::string::npos) << c.value.value_or("(absent)");
    EXPECT_EQ(setting("timeout_session"), c.stored) << c.value.value_or("(absent)");
  }
}

// The settings page still renders without the row. Saving the delay recreates the row with month 9
// and period "Jamais".
TEST_F(SettingsTest, AMissingSettingsRowIsCreatedAgainBySaving) {
  {
    auto d = db();
    d.execute("DELETE FROM settings");
    d.commit();
  }
  EXPECT_EQ(client_->get("/settings")->status, 200);
  client_->post_form("/settings/update-timeout", {{"timeout_session", "30"}});
  EXPECT_EQ(setting("timeout_session || '/' || start_month || '/' || archiving_period"), "30/9/Jamais");
}

TEST_F(SettingsTest, ANewDelayTakesEffectAtTheNextRequest) {
  ASSERT_EQ(client_->get("/settings")->status, 200);  // caches the default 60 minutes
  client_->post_form("/settings/update-timeout", {{"timeout_session", "5"}});
  // The cookie carries no timeout_minutes, so the new delay is taken from the settings rather than
  // from the session.
  const web::Session session = web::SessionCodec(test::kTestSecret).decode(*client_->cookie(), env_.time(), 3600);
  EXPECT_FALSE(session.contains("timeout_minutes"));
  EXPECT_TRUE(session.truthy("unlocked"));

  // Five minutes and one second is just past the new five-minute delay.
  env_.advance(5 * 60 + 1);
  auto res = client_->get("/settings");
  EXPECT_EQ(res->get_header_value("Location"), "/login");
  EXPECT_NE(client_->get("/login")->body.find(shown("Votre coffre a été verrouillé pour inactivité.")),
            std::string::npos);
}

TEST_F(SettingsTest, TheSettingsPageListsTheLabelsAndLinksToTheirPage) {
  const std::string page = client_->get("/settings")->body;
  const auto gpds = page.find("<span class=\"badge\">GPDS</span>");
  const auto ulis = page.find("<span class=\"badge\">ULIS</span>");
  ASSERT_NE(gpds, std::string::npos);
  // The labels are shown in name order, so GPDS precedes ULIS.
  EXPECT_LT(gpds, ulis);
  EXPECT_NE(page.find("href=\"/settings/etiquettes\""), std::string::npos);
  EXPECT_NE(page.find("action=\"/settings/update-timeout\""), std::string::npos);
  EXPECT_NE(page.find("value=\"60\""), std::string::npos);
}

// Exact-name uniqueness lets "ulis" through beside "ULIS". "  Dys  " is trimmed, and a blank name
// is refused.
TEST_F(SettingsTest, LabelsAreCreatedTrimmedAndUniqueByExactName) {
  struct Case {
    const char* nom;
    const char* message;
    const char* category;
  } cases[] = {
      {"ULIS", "L'étiquette existe déjà.", "error"},
      {"ulis", "Etiquette créée avec succès !", "success"},
      {"  Dys  ", "Etiquette créée avec succès !", "success"},
      {"   ", "Le nom de l'étiquette est requis", "error"},
  };
  for (const auto& c : cases) {
    auto res = client_->post_form("/settings/create-label", {{"nom", c.nom}});
    EXPECT_EQ(res->get_header_value("Location"), "/settings/etiquettes");
    EXPECT_NE(flashed("/settings/etiquettes").find(std::string("flash--") + c.category + "\">" + shown(c.message)),
              std::string::npos)
        << c.nom;
  }
  // Read in id order, the new labels follow the four seeded ones.
  EXPECT_EQ(labels(), "ULIS,SEGPA,PPO,GPDS,ulis,Dys");
  const std::string page = client_->get("/settings/etiquettes")->body;
  // The page sorts by bytes: 'D' < 'G', and upper-case 'U' (0x55) < 'u' (0x75).
  EXPECT_LT(page.find("value=\"Dys\""), page.find("value=\"GPDS\""));
  EXPECT_LT(page.find("value=\"ULIS\""), page.find("value=\"ulis\""));  // bytes: upper case first
}

TEST_F(SettingsTest, LabelsAreRenamedUnlessTheNameIsTaken) {
  // Label 3 is PPO. Renaming it to the existing "ULIS" is refused and the table is unchanged.
  client_->post_form("/settings/labels/3/update", {{"nom", "ULIS"}});
  EXPECT_NE(flashed("/settings/etiquettes").find(shown("Cette étiquette existe déjà")), std::string::npos);
  EXPECT_EQ(labels(), "ULIS,SEGPA,PPO,GPDS");
  client_->post_form("/settings/labels/3/update", {{"nom", " "}});
  EXPECT_NE(flashed("/settings/etiquettes").find(shown("Le nom de l'étiquette est requis")), std::string::npos);
  client_->post_form("/settings/labels/3/update", {{"nom", " PPRE renforcé "}});
  EXPECT_NE(flashed("/settings/etiquettes").find(shown("Étiquette modifiée avec succès")), std::string::npos);
  EXPECT_EQ(labels(), "ULIS,SEGPA,PPRE renforcé,GPDS");
  // An unknown id still flashes the success message.
  client_->post_form("/settings/labels/99/update", {{"nom", "Fantôme"}});
  EXPECT_NE(flashed("/settings/etiquettes").find(shown("Étiquette modifiée avec succès")), std::string::npos);
}

TEST_F(SettingsTest, DeletingALabelTakesItOffEveryPupil) {
  {
    auto d = db();
    d.execute("INSERT INTO etablissements(nom) VALUES ('Collège')");
    d.execute("INSERT INTO eleves(nom, prenom, etablissement_id) VALUES ('A', 'a', 1), ('B', 'b', 1)");
    // Label 2 (SEGPA) is linked to both pupils and label 1 to pupil B, so the page shows "2
    // élève(s)" for it.
    d.execute("INSERT INTO eleve_labels(eleve_id, label_type_id) VALUES (1, 2), (2, 2), (2, 1)");
    d.commit();
  }
  EXPECT_NE(client_->get("/settings/etiquettes")->body.find("2 élève(s)"), std::string::npos);
  auto res = client_->post_form("/settings/labels/2/delete", {});
  EXPECT_EQ(res->get_header_value("Location"), "/settings/etiquettes");
  EXPECT_NE(flashed("/settings/etiquettes").find(shown("Étiquette \"SEGPA\" supprimée avec succès")), std::string::npos);
  EXPECT_EQ(db().scalar("SELECT group_concat(label_type_id) FROM eleve_labels").as_text(), "1");
  // The second delete finds no label with id 2.
  client_->post_form("/settings/labels/2/delete", {});
  EXPECT_NE(flashed("/settings/etiquettes").find(shown("Étiquette introuvable")), std::string::npos);
}

TEST_F(SettingsTest, EveryRouteIsBehindTheAccessGuard) {
  // An empty cookie drops the unlocked session. Every GET and POST then redirects to /login, and
  // the final check confirms that nothing was changed.
  client_->set_cookie("");
  for (const char* path : {"/settings", "/settings/etiquettes"}) {
    EXPECT_EQ(client_->get(path)->get_header_value("Location"), "/login") << path;
  }
  for (const char* path : {"/settings/update", "/settings/update-timeout", "/settings/create-label",
                           "/settings/labels/1/update", "/settings/labels/1/delete"}) {
    EXPECT_EQ(client_->post_form(path, {})->get_header_value("Location"), "/login") << path;
  }
  EXPECT_EQ(labels(), "ULIS,SEGPA,PPO,GPDS");
}

}  // namespace
}  // namespace qs::routes
