// The schools pages through HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/test_server.h"
#include "vault/store.h"

namespace qs::routes {
namespace {

using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

// Each test gets a freshly made vault named "Coffre", a new server and a client already unlocked
// at the environment's clock. The tests rely on the schools table starting empty, so the first
// school added gets id 1.
class SchoolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_test_vault("Coffre");
    server_ = std::make_unique<TestServer>();
    client_ = std::make_unique<TestClient>(*server_);
    client_->unlock("Coffre", env_.time());
  }
  // Opens a new connection to the vault file on each call, so every check reads the database as
  // the preceding HTTP requests left it.
  vault::Database db() { return vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey); }
  std::string page() { return client_->get("/etablissements/")->body; }
  // Joins the names with '|' in id order, so one string checks both which rows exist and their
  // order, for example "Collège Jean Moulin|Lycée C".
  std::string names() {
    return db().scalar("SELECT group_concat(nom, '|') FROM (SELECT nom FROM etablissements ORDER BY id)").as_text();
  }

  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

// The name is trimmed. A duplicate of an existing name flashes the same success message but stores
// no second row. Blank or absent names flash nothing.
TEST_F(SchoolsTest, AddTrimsIgnoresBlanksAndDuplicates) {
  EXPECT_EQ(client_->post_form("/etablissements/add", {{"nom", "  Lycée A  "}})->get_header_value("Location"),
            "/etablissements/");
  // The page HTML-escapes the name, so the apostrophes appear as &apos;.
  EXPECT_NE(page().find("Établissement &apos;Lycée A&apos; ajouté."), std::string::npos);
  client_->post_form("/etablissements/add", {{"nom", "Lycée A"}});
  EXPECT_NE(page().find("Établissement &apos;Lycée A&apos; ajouté."), std::string::npos);
  client_->post_form("/etablissements/add", {{"nom", " \t "}});
  client_->post_form("/etablissements/add", {});
  // Reading the page at the previous check consumed the earlier flash, so any "ajouté" here could
  // only come from the blank or empty posts.
  EXPECT_EQ(page().find("ajouté"), std::string::npos);  // nothing flashed
  EXPECT_EQ(names(), "Lycée A");
}

// The order compares bytes: 'A' (0x41) < 'Z' (0x5A) < 'a' (0x61) < 'É', whose UTF-8 encoding
// starts with 0xC3. So "École" comes last.
TEST_F(SchoolsTest, ListIsInByteOrder) {
  for (const char* n : {"abeille", "Zèbre", "École", "Arbre"}) client_->post_form("/etablissements/add", {{"nom", n}});
  const std::string body = page();
  const auto pos = [&](const char* n) { return body.find(std::string("value=\"") + n + "\""); };
  EXPECT_LT(pos("Arbre"), pos("Zèbre"));
  EXPECT_LT(pos("Zèbre"), pos("abeille"));
  EXPECT_LT(pos("abeille"), pos("École"));
}

// After trimming, renaming school 1 to a name taken by school 2 redirects with an error, and an
// empty name flashes nothing. An unknown id such as 99 still flashes the success message.
TEST_F(SchoolsTest, RenameChangesTheNameAndRefusesATakenOne) {
  client_->post_form("/etablissements/add", {{"nom", "Collège B"}});
  client_->post_form("/etablissements/add", {{"nom", "Lycée C"}});
  client_->post_form("/etablissements/update/1", {{"nom", "  Collège Jean Moulin "}});
  EXPECT_NE(page().find("Établissement modifié."), std::string::npos);
  client_->post_form("/etablissements/update/1", {{"nom", ""}});
  EXPECT_EQ(page().find("Établissement modifié."), std::string::npos);
  auto res = client_->post_form("/etablissements/update/1", {{"nom", "Lycée C"}});
  EXPECT_EQ(res->status, 302);
  EXPECT_NE(page().find("Un autre établissement s&apos;appelle déjà"), std::string::npos);
  EXPECT_EQ(names(), "Collège Jean Moulin|Lycée C");
  client_->post_form("/etablissements/update/99", {{"nom", "Fantôme"}});
  EXPECT_NE(page().find("Établissement modifié."), std::string::npos);
}

// Pupils and a task are inserted directly. A school with pupils is refused with a JSON 400 that
// carries the count. Deleting the school that has only a task removes that task as well.
TEST_F(SchoolsTest, DeletionIsRefusedWithPupilsAndCascadesTasks) {
  client_->post_form("/etablissements/add", {{"nom", "Avec élèves"}});
  client_->post_form("/etablissements/add", {{"nom", "Sans élève"}});
  {
    auto d = db();
    d.exec("PRAGMA foreign_keys = ON");
    for (int i = 0; i < 3; ++i) d.execute("INSERT INTO eleves(nom, prenom, etablissement_id) VALUES ('N', 'P', 1)");
    d.execute("INSERT INTO tasks(contenu, etablissement_id) VALUES ('appeler', 2)");
    d.commit();
  }
  auto refused = client_->post_form("/etablissements/delete/1", {});
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(nlohmann::json::parse(refused->body),
            (nlohmann::json{{"error", true},
                            {"message", "Impossible de supprimer cet établissement car 3 élève(s) y sont rattachés."},
                            {"count", 3}}));
  auto deleted = client_->post_form("/etablissements/delete/2", {});
  EXPECT_EQ(deleted->status, 302);
  EXPECT_NE(page().find("Établissement supprimé avec succès."), std::string::npos);
  EXPECT_EQ(names(), "Avec élèves");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM tasks").as_int(), 0);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM eleves").as_int(), 3);
}

}  // namespace
}  // namespace qs::routes
