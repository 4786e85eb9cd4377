// The statistics page through HTTP: every scope shown, as tables and charts
// that need no script.
#include <gtest/gtest.h>

#include "support/test_server.h"
#include "vault/store.h"

namespace qs::routes {
namespace {

class StatsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_test_vault("Coffre");
    server_ = std::make_unique<test::TestServer>();
    client_ = std::make_unique<test::TestClient>(*server_);
    client_->unlock("Coffre", env_.time());
  }
  // Runs a raw SQL script on its own connection to the vault file.
  void sql(const std::string& statement) {
    auto d = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
    d.exec(statement);
  }
  test::TestEnvironment env_;
  std::unique_ptr<test::TestServer> server_;
  std::unique_ptr<test::TestClient> client_;
};

// The search resumes one byte past each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(StatsPageTest, ShowsEveryScopeWithTablesAndInlineCharts) {
  // Pupil 1 (a girl in school 2) has two interviews and pupil 2 (school 1, no niveau) has one.
  // School 3 has no pupils.
  sql("INSERT INTO etablissements(nom) VALUES ('Lycée Zola'), ('Collège Aragon'), ('École sans élèves');"
      "INSERT INTO eleves(nom, prenom, sexe, niveau, etablissement_id) VALUES ('A', 'a', 'female', 'Sixième', 2);"
      "INSERT INTO eleves(nom, prenom, sexe, niveau, etablissement_id) VALUES ('B', 'b', 'other', NULL, 1);"
      "INSERT INTO entretiens(eleve_id, date, contenu, presence_famille, wisc) VALUES (1, '2025-01-10 10:00', 'x', 0, 1);"
      "INSERT INTO entretiens(eleve_id, date, contenu, presence_famille) VALUES (1, '2025-01-11 10:00', 'x', 1);"
      "INSERT INTO entretiens(eleve_id, date, contenu, presence_famille) VALUES (2, '2025-01-12 10:00', 'x', 0);");
  auto res = client_->get("/stats");
  ASSERT_EQ(res->status, 200);
  const std::string& body = res->body;
  EXPECT_NE(body.find("aria-current=\"page\">Statistiques"), std::string::npos);
  // Overall first, then the schools in name order; a school without pupils is there too.
  const auto global = body.find("id=\"global-titre\">Tous les établissements");
  const auto aragon = body.find("id=\"etab-2-titre\">Collège Aragon");
  const auto zola = body.find("id=\"etab-1-titre\">Lycée Zola");
  const auto vide = body.find("id=\"etab-3-titre\">École sans élèves");
  ASSERT_NE(global, std::string::npos);
  EXPECT_LT(global, aragon);
  EXPECT_LT(aragon, zola);
  EXPECT_LT(zola, vide);
  // The search starts at the empty school's heading, so it matches only from that section onward.
  EXPECT_NE(body.find("Aucun entretien enregistré.", vide), std::string::npos);
  // Two charts per scope with interviews, and the comparison of schools.
  EXPECT_EQ(occurrences(body, "<svg "), 2u * 3 + 1);
  // The page carries no inline style attribute and no script element.
  EXPECT_EQ(body.find("style="), std::string::npos);
  EXPECT_EQ(body.find("<script>"), std::string::npos);
  // Pupil 2's missing niveau is shown as "Non renseigné".
  EXPECT_NE(body.find("<th scope=\"row\">Non renseigné</th>"), std::string::npos);
  // Overall: 2 pupils (1 girl, 0 boys) and 3 interviews (2 of the girl).
  EXPECT_NE(body.find("<dt>Élèves suivis</dt>\n      <dd><span class=\"stats-summary__value\">2</span>"
                      "<span class=\"stats-summary__detail\">1 fille, 0 garçon</span>"),
            std::string::npos);
  EXPECT_NE(body.find("<span class=\"stats-summary__value\">3</span><span class=\"stats-summary__detail\">2 filles, "
                      "0 garçon</span>"),
            std::string::npos);
}

}  // namespace
}  // namespace qs::routes
