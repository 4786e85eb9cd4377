// The home page and its draft, labels, the page endpoints, tasks and the
// changelog, through HTTP.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "routes/changelog.h"
#include "support/test_server.h"
#include "vault/store.h"

namespace qs::routes {
namespace {

using nlohmann::json;
using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

// The fixture is the same as the schools test's. The difference is that db() turns foreign keys on
// for every connection it opens, so direct inserts are checked against their references.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_test_vault("Coffre");
    server_ = std::make_unique<TestServer>();
    client_ = std::make_unique<TestClient>(*server_);
    client_->unlock("Coffre", env_.time());
  }
  vault::Database db() {
    auto d = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
    d.exec("PRAGMA foreign_keys = ON");
    return d;
  }
  // Writes the school directly, bypassing the HTTP route, and commits so the server can read it.
  void school(const char* nom) {
    auto d = db();
    d.execute("INSERT INTO etablissements(nom) VALUES (?)", {nom});
    d.commit();
  }
  json get_json(const std::string& path) { return json::parse(client_->get(path)->body); }
  // Streams the response body into the failure message, so a refused save shows the server's
  // reason.
  json draft_save(const json& body) {
    auto res = client_->post_json("/brouillon/api/save", body.dump());
    EXPECT_EQ(res->status, 200) << res->body;
    return json::parse(res->body);
  }
  // Holds the ten keys that an ordinary draft save requires.
  static json full_draft() {
    return {{"nom", "Noël"},          {"prenom", "éva"},        {"date_naissance", nullptr},
            {"gender", "female"},     {"classe", "3c"},         {"etablissement_id", 1},
            {"commentaire", "suivi"}, {"presence_famille", true}, {"entretien_telephonique", false},
            {"contenu", "Un long compte rendu\navec « guillemets »."}};
  }

  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

// Even without schools, GET / redirects to the schools page with a prompt. The draft row has
// already been created at that point.
TEST_F(HomeTest, WithoutSchoolsTheHomePageSendsToTheSchoolsPage) {
  auto res = client_->get("/");
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/etablissements/");
  EXPECT_NE(client_->get("/etablissements/")->body.find("Veuillez créer un établissement pour commencer."),
            std::string::npos);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM brouillon").as_int(), 1);  // the draft row exists all the same
}

// Plans and details are sent as a JSON array and object. /api/load returns them as JSON text, and
// it returns the boolean true as 1.
TEST_F(HomeTest, DraftIsSavedLoadedResetAndShownInTheForm) {
  school("Collège A");
  EXPECT_EQ(client_->get("/")->status, 200);
  json body = full_draft();
  body["plans"] = {"PAI"};
  body["details"] = {{"PAI", "asthme"}};
  EXPECT_EQ(draft_save(body), (json{{"status", "ok"}}));
  const json loaded = get_json("/api/load");
  EXPECT_EQ(loaded["plans"], "[\"PAI\"]");
  EXPECT_EQ(loaded["details"], "{\"PAI\":\"asthme\"}");
  EXPECT_EQ(loaded["presence_famille"], 1);
  EXPECT_EQ(loaded["contenu"], "Un long compte rendu\navec « guillemets ».");
  const std::string page = client_->get("/")->body;
  EXPECT_NE(page.find("Un long compte rendu\navec « guillemets »."), std::string::npos);
  EXPECT_NE(page.find("value=\"PAI\" checked"), std::string::npos);
  EXPECT_NE(page.find("value=\"asthme\""), std::string::npos);
  EXPECT_NE(page.find("<option value=\"1\" selected>"), std::string::npos);

  // "true" as text is an ordinary save, which needs the ten keys: refused as
  // a malformed request, the draft keeps its content.
  EXPECT_EQ(client_->post_json("/brouillon/api/save", R"({"reset": "true"})")->status, 400);
  // The refused request left the saved draft unchanged.
  EXPECT_EQ(get_json("/api/load")["nom"], "Noël");
  // Only the JSON boolean true triggers a reset. It clears plans to "[]", details to "{}", the
  // school to null and the content to "".
  EXPECT_EQ(draft_save({{"reset", true}}), (json{{"status", "reset_ok"}}));
  const json reset = get_json("/api/load");
  EXPECT_EQ(reset["plans"], "[]");
  EXPECT_EQ(reset["details"], "{}");
  EXPECT_TRUE(reset["etablissement_id"].is_null());
  EXPECT_EQ(reset["contenu"], "");
}

// After a pupil is created through the form, plans and details come back as empty strings rather
// than "[]" and "{}". The home page then preselects the new pupil's school (2), not the draft's
// school (1).
TEST_F(HomeTest, AfterACreationTheFormIsEmptyAndPreselectsTheNewPupilsSchool) {
  school("Collège A");
  school("Lycée B");
  json body = full_draft();
  body["etablissement_id"] = 1;
  draft_save(body);
  client_->post_form("/nouvel-eleve", {{"nom", "x"}, {"prenom", "y"}, {"etablissement_id", "2"}, {"contenu", "z"}});
  const json loaded = get_json("/api/load");
  EXPECT_EQ(loaded["plans"], "");
  EXPECT_EQ(loaded["details"], "");
  const std::string page = client_->get("/")->body;
  EXPECT_NE(page.find("<option value=\"2\" selected>"), std::string::npos);
  EXPECT_EQ(page.find("Un long compte rendu"), std::string::npos);
}

// POST / renders the draft page with status 200 and creates no pupil. The old /api/brouillon
// answers a fixed "moved" body and leaves the draft untouched.
TEST_F(HomeTest, PostOnTheRootIsTheDraftPageAndNeverCreates) {
  school("Collège A");
  draft_save(full_draft());
  auto res = client_->post_form("/", {{"nom", "x"}, {"prenom", "y"}, {"etablissement_id", "1"}, {"contenu", "z"}});
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("Brouillon"), std::string::npos);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM eleves").as_int(), 0);
  EXPECT_EQ(get_json("/api/load")["nom"], "Noël");
  EXPECT_EQ(client_->post_json("/api/brouillon", "{\"nom\": \"autre\"}")->body,
            R"({"message":"Utilisez /brouillon/api/save","status":"moved"})");
  EXPECT_EQ(get_json("/api/load")["nom"], "Noël");
}

TEST_F(HomeTest, LabelsThroughTheJsonEndpoints) {
  school("Collège A");
  // For the four seeded labels, name order and descending id give the same list. This check alone
  // therefore does not pin which of the two orders the endpoint uses.
  EXPECT_EQ(get_json("/api/label-types"),
            (json{{{"id", 4}, {"nom", "GPDS"}}, {{"id", 3}, {"nom", "PPO"}}, {{"id", 2}, {"nom", "SEGPA"}}, {{"id", 1}, {"nom", "ULIS"}}}));
  auto dup = client_->post_json("/api/create-label", R"({"nom": "ULIS"})");
  EXPECT_EQ(dup->status, 400);
  EXPECT_EQ(json::parse(dup->body), (json{{"error", "Cette étiquette existe déjà"}}));
  // Uniqueness is by exact name after trimming. "  ulis  " becomes "ulis", which differs from
  // "ULIS", so it is created with id 5 and status 201.
  auto made = client_->post_json("/api/create-label", R"({"nom": "  ulis  "})");
  EXPECT_EQ(made->status, 201);
  EXPECT_EQ(json::parse(made->body), (json{{"id", 5}, {"nom", "ulis"}, {"success", true}}));
  EXPECT_EQ(client_->post_json("/api/create-label", "{}")->status, 400);

  client_->post_form("/nouvel-eleve", {{"nom", "x"}, {"prenom", "y"}, {"etablissement_id", "1"}, {"contenu", "z"}});
  // A toggle adds the link when it is absent and removes it when it is present. label_id is
  // accepted as a number or as a numeric string.
  EXPECT_EQ(json::parse(client_->post_json("/api/eleves/1/toggle-label", R"({"label_id": 5})")->body)["action"], "added");
  EXPECT_EQ(json::parse(client_->post_json("/api/eleves/1/toggle-label", R"({"label_id": "5"})")->body)["action"],
            "removed");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM eleve_labels").as_int(), 0);
  for (const char* bad : {R"({})", R"({"label_id": 0})", R"({"label_id": ""})", R"({"label_id": null})"}) {
    EXPECT_EQ(client_->post_json("/api/eleves/1/toggle-label", bad)->status, 400) << bad;
  }
  // An unknown pupil gives a 500 with a generic message, not a 404.
  auto missing = client_->post_json("/api/eleves/99/toggle-label", R"({"label_id": 1})");
  EXPECT_EQ(missing->status, 500);
  EXPECT_EQ(json::parse(missing->body), (json{{"error", "Erreur lors de la mise à jour"}}));
}

TEST_F(HomeTest, PupilSearchCommentAndJsonCreation) {
  school("Collège A");
  {
    auto d = db();
    d.execute("INSERT INTO eleves(nom, prenom, sexe, etablissement_id, commentaire) VALUES ('Dupont', 'jEAN', 'male', 1, 'x')");
    d.commit();
  }
  // The name is built as the upper-cased surname followed by the first name with only its first
  // letter upper case: 'Dupont', 'jEAN' becomes "DUPONT Jean". The picture path follows sexe.
  EXPECT_EQ(get_json("/api/eleves"),
            (json{{{"id", 1}, {"eleve_name", "DUPONT Jean"}, {"profile_image", "/static/img/gender/male.webp"}}}));
  // A body without "commentaire" saves an empty comment, replacing the stored 'x'.
  auto saved = client_->post_json("/api/eleves/1/commentaire", "{}");
  EXPECT_EQ(json::parse(saved->body), (json{{"success", true}, {"message", "Commentaire sauvegardé"}}));
  EXPECT_EQ(db().scalar("SELECT commentaire FROM eleves").as_text(), "");

  auto refused = client_->post_json("/api/save_form", R"({"nom": "Martin", "etablissement_id": 1, "contenu": "x"})");
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(json::parse(refused->body)["message"], "Nom et prénom obligatoires");
  // "nom" is trimmed, niveau stays null, and sexe defaults to "other". The key "presencefamille",
  // without an underscore, is the one that sets presence_famille.
  auto ok = client_->post_json("/api/save_form", R"({"nom": " Martin ", "prenom": "léa", "classe": "3c",
      "etablissement_id": 1, "contenu": "premier", "presencefamille": true})");
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(json::parse(ok->body), (json{{"status", "ok"}, {"message", "Élève et entretien créés"}, {"eleve_id", 2}}));
  auto d = db();
  auto e = *d.query_one("SELECT * FROM eleves WHERE id = 2");
  EXPECT_EQ(e["nom"].as_text(), "Martin");
  EXPECT_EQ(e["classe"].as_text(), "3c");
  EXPECT_TRUE(e["niveau"].is_null());
  EXPECT_EQ(e["sexe"].as_text(), "other");
  auto i = *d.query_one("SELECT * FROM entretiens WHERE eleve_id = 2");
  // The interview date is the local time of the request, to the second.
  EXPECT_EQ(i["date"].as_text(), platform::format_local_now("%Y-%m-%d %H:%M:%S"));
  EXPECT_EQ(i["presence_famille"].as_int(), 1);
  EXPECT_EQ(i["entretien_telephonique"].as_int(), 0);
}

TEST_F(HomeTest, TasksOnTheTaskPageAndThePupilPage) {
  school("Collège A");
  school("Lycée B");
  client_->post_form("/nouvel-eleve", {{"nom", "x"}, {"prenom", "y"}, {"etablissement_id", "2"}, {"contenu", "z"}});
  client_->post_form("/nouvel-eleve", {{"nom", "w"}, {"prenom", "v"}, {"etablissement_id", "1"}, {"contenu", "z"}});
  // From the pupil page: grey by default, the pupil's school.
  auto made = client_->post_form("/tasks/eleve/1/tasks", {{"contenu", " rappeler "}, {"date_realisation", "2025-03-14"}});
  EXPECT_EQ(made->status, 201);
  json task = json::parse(made->body);
  EXPECT_EQ(task["color"], "gray");
  EXPECT_EQ(task["date_realisation_formatted"], "14/03/2025");
  EXPECT_EQ(db().scalar("SELECT etablissement_id FROM tasks WHERE id = 1").as_int(), 2);
  // Blank content gives 400, and an unknown pupil gives 404.
  EXPECT_EQ(client_->post_form("/tasks/eleve/1/tasks", {{"contenu", " "}})->status, 400);
  EXPECT_EQ(client_->post_form("/tasks/eleve/9/tasks", {{"contenu", "x"}})->status, 404);
  // From the task page: no colour is null, the school chosen (here none) even with a pupil.
  client_->post_form("/tasks/", {{"contenu", "sans date"}, {"eleve_id", "1"}});
  client_->post_form("/tasks/", {{"contenu", "le 10"}, {"eleve_id", "1"}, {"date_realisation", "2025-03-10"}, {"color", "red"}});
  auto d = db();
  EXPECT_TRUE(d.scalar("SELECT color FROM tasks WHERE contenu = 'sans date'").is_null());
  EXPECT_TRUE(d.scalar("SELECT etablissement_id FROM tasks WHERE contenu = 'sans date'").is_null());
  client_->post_form("/tasks/", {{"contenu", ""}});
  const std::string page = client_->get("/tasks/")->body;
  EXPECT_NE(page.find("Le contenu de la tâche est requis."), std::string::npos);
  // On the task page, dated tasks come in ascending date order (10 then 14 March) and the undated
  // task comes after them.
  EXPECT_LT(page.find("le 10"), page.find("rappeler"));
  EXPECT_LT(page.find("rappeler"), page.find("sans date"));
  json list = get_json("/tasks/eleve/1/tasks");
  ASSERT_EQ(list.size(), 3u);
  // The pupil's list puts the undated task first, then the dated ones by ascending date.
  EXPECT_EQ(list[0]["contenu"], "sans date");
  EXPECT_EQ(list[1]["contenu"], "le 10");
  EXPECT_EQ(list[2]["contenu"], "rappeler");
  // Deleting through the other pupil's address finds nothing.
  EXPECT_EQ(client_->request("DELETE", "/tasks/eleve/2/tasks/1")->status, 404);
  EXPECT_EQ(client_->request("DELETE", "/tasks/eleve/1/tasks/1")->body,
            R"({"message":"Tâche supprimée","success":true})");
  client_->post_form("/tasks/delete/99", {});
  EXPECT_NE(client_->get("/tasks/")->body.find("Tâche introuvable."), std::string::npos);
}

// Only the 1.2.0 heading has the form "## [x] - YYYY-MM-DD". Unreleased, the heading without a
// dash and the slash-separated date are all dropped. Tags are matched loosely ("fixed:" maps to
// Fixed, "Change:" to Changed), an untagged entry goes to Other, and indented or space-less lines
// are ignored.
TEST(Changelog, ReadsVersionsTagsAndOtherEntries) {
  const std::string text =
      "# Journal\n\n## [Unreleased]\n- Added: pas encore\n\n## [1.2.0] - 2025-06-30\n"
      "- Added: export PDF\n- fixed: dates\n- divers\n- Change: x\n  - Added: indenté\n-collé\n"
      "## [1.1.0] 2025-05-01\n- Added: sans tiret\n## [1.0.0] - 2025/01/01\n- Added: mauvaise date\n";
  const auto versions = parse_changelog(text);
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0]["version"], "1.2.0");
  EXPECT_EQ(versions[0]["date"], "2025-06-30");
  EXPECT_EQ(versions[0]["entries"].dump(),
            R"({"Added":["export PDF"],"Changed":["x"],"Fixed":["dates"],"Other":["divers"]})");
  // The byte 0xFF is never valid in UTF-8, so parsing throws.
  EXPECT_THROW(parse_changelog("## [1.0] - 2025-01-01\n- \xff\n"), std::runtime_error);
}

// The page reads the project's own changelog, which must contain version 0.1.0.
TEST_F(HomeTest, ChangelogPageShowsTheProjectsOwnHistory) {
  auto page = client_->get("/changelog");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Version 0.1.0"), std::string::npos);
}

// Checks the RIFF layout: "RIFF", a little-endian size, "WEBP", then a lossless ("VP8L") or lossy
// ("VP8 ") chunk tag.
TEST(GenderPictures, AreWebPFiles) {
  for (const char* name : {"male", "female", "other"}) {
    std::ifstream in(std::string(QS_SOURCE_APP_DIR) + "/static/img/gender/" + name + ".webp", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 20u) << name;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WEBP");
    // The top byte is widened to unsigned before the shift by 24, so it cannot land in int's sign
    // bit.
    const auto riff_size = static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8 |
                           static_cast<unsigned char>(bytes[6]) << 16 | static_cast<unsigned>(static_cast<unsigned char>(bytes[7])) << 24;
    // The size counts everything after the first eight bytes: a 1000-byte file stores 992.
    EXPECT_EQ(riff_size + 8, bytes.size()) << name;
    EXPECT_TRUE(bytes.substr(12, 4) == "VP8L" || bytes.substr(12, 4) == "VP8 ") << name;
  }
}

}  // namespace
}  // namespace qs::routes

namespace qs::routes {
namespace {

// The default size adds no class. After the setting is changed to 'Grand', each listed page puts
// font-grand on its html element.
TEST_F(HomeTest, GrandTextSizeAppliesToEveryPage) {
  EXPECT_EQ(client_->get("/eleves")->body.find("font-grand"), std::string::npos);
  {
    auto d = db();
    d.execute("UPDATE settings SET font_size = 'Grand' WHERE id = 1");
    d.commit();
  }
  for (const char* path : {"/eleves", "/tasks/", "/etablissements/", "/changelog"}) {
    EXPECT_NE(client_->get(path)->body.find("<html lang=\"fr\" class=\"font-grand\">"), std::string::npos) << path;
  }
}

}  // namespace
}  // namespace qs::routes
