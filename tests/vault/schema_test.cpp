/*
 * Tests init_schema and the schema a new vault reaches after all migrations. It checks the
 * version-zero form, re-running init_schema on an existing file, the final schema with its seed
 * rows, column defaults, and the fact that deleted ids are not handed out again. Two parameterized
 * suites run each case on a fresh migrated vault: one checks which inserts and updates the CHECK,
 * UNIQUE, NOT NULL and foreign key rules accept or refuse, and the other checks what each ON
 * DELETE rule removes or blocks.
 */
#include "vault/schema.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "vault/expected_schema.h"
#include "vault/migrations/migrator.h"

namespace qs::vault {
namespace {

using test::TempDir;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

Database open_memory() { return Database::open(":memory:", kOpenFlags); }

// A vault as the first request after its creation leaves it.
Database new_migrated_vault() {
  Database db = open_memory();
  init_schema(db);
  run_migrations(db, /*verbose=*/false);
  return db;
}

// "id:name" of every label type, in id order.
std::string labels(Database& db) {
  // The ids are concatenated in order, space-separated, giving for example "1:ULIS 2:SEGPA".
  return db.scalar("SELECT group_concat(label, ' ') FROM "
                   "(SELECT id || ':' || nom AS label FROM label_types ORDER BY id)")
      .as_text();
}

bool is_sqlite_datetime(const std::string& text) {
  // The regex is compiled once. It matches the "YYYY-MM-DD HH:MM:SS" form that CURRENT_TIMESTAMP
  // produces.
  static const std::regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  return std::regex_match(text, form);
}

TEST(InitSchema, CreatesTheVersionZeroFormWithSeedRows) {
  TempDir dir;
  Database db = Database::open(dir.path() / "vault.db", kOpenFlags);
  init_schema(db);

  // init_schema commits its work, leaves foreign keys on, and leaves the version at 0.
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(get_current_version(db), 0);
  EXPECT_EQ(db.scalar("PRAGMA foreign_keys").as_int(), 1);
  test::expect_schema(db, test::creation_schema());
  EXPECT_EQ(labels(db),
            "1:ULIS 2:SEGPA 3:PPO 4:GPDS");
  EXPECT_EQ(db.scalar("SELECT count(*) FROM settings").as_int(), 1);
}

TEST(InitSchema, RunningTwiceKeepsRowsAndAddsNothing) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  {
    Database db = Database::open(path, kOpenFlags);
    init_schema(db);
    // The changes are committed before the handle closes so they are on disk when the file is
    // reopened.
    db.execute("UPDATE settings SET timeout_session = 45 WHERE id = 1");
    db.execute("DELETE FROM label_types WHERE nom = 'PPO'");
    db.commit();
  }
  Database db = Database::open(path, kOpenFlags);
  init_schema(db);
  // The second init_schema keeps the changed setting and does not add a second settings row.
  EXPECT_EQ(db.scalar("SELECT timeout_session FROM settings").as_int(), 45);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM settings").as_int(), 1);
  // Only the missing label comes back; the others keep their ids.
  EXPECT_EQ(labels(db),
            "1:ULIS 2:SEGPA 4:GPDS 5:PPO");
  test::expect_schema(db, test::creation_schema());
}

TEST(NewVault, MigratedSchemaIsTheFinalOneWithDefaultRows) {
  Database db = open_memory();
  init_schema(db);
  EXPECT_EQ(run_migrations(db, /*verbose=*/false), 12);

  EXPECT_EQ(get_current_version(db), 12);
  EXPECT_EQ(db.scalar("PRAGMA foreign_keys").as_int(), 1);
  test::expect_schema(db, test::final_schema());

  EXPECT_EQ(labels(db),
            "1:ULIS 2:SEGPA 3:PPO 4:GPDS");
  const auto settings = db.query("SELECT * FROM settings");
  ASSERT_EQ(settings.size(), 1u);
  const auto& s = settings[0];
  EXPECT_EQ(s["id"].as_int(), 1);
  EXPECT_EQ(s["start_month"].as_int(), 9);
  EXPECT_EQ(s["start_day"].as_int(), 1);
  EXPECT_EQ(s["archiving_period"].as_text(), "Jamais");
  EXPECT_EQ(s["font_size"].as_text(), "Standard");
  EXPECT_EQ(s["timeout_session"].as_int(), 60);
  // details defaults to an empty string, not NULL.
  EXPECT_EQ(s["details"], Value(""));
  EXPECT_TRUE(is_sqlite_datetime(s["updated_at"].as_text())) << s["updated_at"].as_text();

  // Apart from the two seeded tables, every table of the final schema starts empty.
  for (const auto& table : test::final_schema().tables) {
    if (table.name == "settings" || table.name == "label_types") continue;
    EXPECT_EQ(db.scalar("SELECT count(*) FROM " + table.name).as_int(), 0) << table.name;
  }
}

// ---------------------------------------------------------------------------
// Constraints: every case runs on a fresh vault holding the rows below.

constexpr const char* kBaseRows[] = {
    "INSERT INTO etablissements (nom) VALUES ('Collège Jean Moulin')",
    "INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('DUPONT', 'Jean', 1)",
    "INSERT INTO eleve_labels (eleve_id, label_type_id) VALUES (1, 1)",
    "INSERT INTO work_weeks (week_number, year, date_start, date_end) "
    "VALUES (38, 2025, '2025-09-15', '2025-09-21')",
    "INSERT INTO work_days (work_week_id, day_of_week) VALUES (1, 0)",
    "INSERT INTO archives_annees_scolaires (annee_debut, annee_fin) VALUES (2023, 2024)",
    // eleve_id 7 names no current pupil: archived copies are not linked.
    "INSERT INTO eleves_archives (eleve_id, annee_scolaire_id, nom, prenom) VALUES (7, 1, 'BERNARD', 'Chloé')",
};

struct ConstraintCase {
  const char* what;
  const char* statement;
  bool accepted;
};

// gtest prints the case's label instead of a byte dump of the struct.
void PrintTo(const ConstraintCase& c, std::ostream* os) { *os << c.what; }

class ConstraintTest : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(ConstraintTest, IsEnforced) {
  const ConstraintCase& c = GetParam();
  // Each case gets its own fresh vault and base rows, so an accepted statement cannot affect the
  // next case.
  Database db = new_migrated_vault();
  for (const char* sql : kBaseRows) db.execute(sql);
  if (c.accepted) {
    EXPECT_NO_THROW(db.execute(c.statement)) << c.statement;
    return;
  }
  try {
    db.execute(c.statement);
    ADD_FAILURE() << "accepted: " << c.statement;
  } catch (const DbError& e) {
    // The low byte holds the primary result code. For example, the extended code
    // SQLITE_CONSTRAINT_FOREIGNKEY (787) masked with 0xff gives SQLITE_CONSTRAINT (19), so every
    // kind of constraint failure counts.
    EXPECT_EQ(e.code() & 0xff, SQLITE_CONSTRAINT) << e.what();
  }
}

// Among the cases, a draft pointing at an unknown school is accepted, as are a plan with a NULL
// kind and an archived interview whose original interview id does not exist. The other "unknown"
// references are refused.
INSTANTIATE_TEST_SUITE_P(
    Vault, ConstraintTest,
    ::testing::Values(
        ConstraintCase{"second settings row", "INSERT INTO settings (id) VALUES (2)", false},
        ConstraintCase{"start_month 0", "UPDATE settings SET start_month = 0", false},
        ConstraintCase{"start_month 13", "UPDATE settings SET start_month = 13", false},
        ConstraintCase{"start_month 12", "UPDATE settings SET start_month = 12", true},
        ConstraintCase{"start_month null", "UPDATE settings SET start_month = NULL", false},
        ConstraintCase{"start_day 0", "UPDATE settings SET start_day = 0", false},
        ConstraintCase{"start_day 32", "UPDATE settings SET start_day = 32", false},
        ConstraintCase{"start_day 31", "UPDATE settings SET start_day = 31", true},
        ConstraintCase{"unknown period", "UPDATE settings SET archiving_period = 'Hebdomadaire'", false},
        ConstraintCase{"period in lower case", "UPDATE settings SET archiving_period = 'annuel'", false},
        ConstraintCase{"period Trimestriel", "UPDATE settings SET archiving_period = 'Trimestriel'", true},
        ConstraintCase{"period Mensuel", "UPDATE settings SET archiving_period = 'Mensuel'", true},
        ConstraintCase{"unknown font size", "UPDATE settings SET font_size = 'Petit'", false},
        ConstraintCase{"font size Grand", "UPDATE settings SET font_size = 'Grand'", true},
        ConstraintCase{"second draft row", "INSERT INTO brouillon (id) VALUES (2)", false},
        ConstraintCase{"draft with unknown school", "INSERT INTO brouillon (id, etablissement_id) VALUES (1, 99)",
                       true},
        ConstraintCase{"unknown plan kind", "INSERT INTO accompagnements (eleve_id, type) VALUES (1, 'ULIS')",
                       false},
        ConstraintCase{"plan without kind", "INSERT INTO accompagnements (eleve_id, type) VALUES (1, NULL)", true},
        ConstraintCase{"plan PPRE", "INSERT INTO accompagnements (eleve_id, type) VALUES (1, 'PPRE')", true},
        ConstraintCase{"plan of unknown pupil", "INSERT INTO accompagnements (eleve_id, type) VALUES (9, 'PAI')",
                       false},
        ConstraintCase{"second school of the same name",
                       "INSERT INTO etablissements (nom) VALUES ('Collège Jean Moulin')", false},
        ConstraintCase{"second label of the same name", "INSERT INTO label_types (nom) VALUES ('ULIS')", false},
        ConstraintCase{"pupil without school",
                       "INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('A', 'B', NULL)", false},
        ConstraintCase{"pupil of unknown school",
                       "INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('A', 'B', 99)", false},
        ConstraintCase{"interview of unknown pupil",
                       "INSERT INTO entretiens (eleve_id, date, contenu) VALUES (9, '2025-01-06 10:00:00', 'x')",
                       false},
        ConstraintCase{"interview without date", "INSERT INTO entretiens (eleve_id, contenu) VALUES (1, 'x')",
                       false},
        ConstraintCase{"task of unknown pupil", "INSERT INTO tasks (contenu, eleve_id) VALUES ('x', 9)", false},
        ConstraintCase{"task of unknown school", "INSERT INTO tasks (contenu, etablissement_id) VALUES ('x', 9)",
                       false},
        ConstraintCase{"task attached to nothing", "INSERT INTO tasks (contenu) VALUES ('x')", true},
        ConstraintCase{"same label twice on a pupil",
                       "INSERT INTO eleve_labels (eleve_id, label_type_id) VALUES (1, 1)", false},
        ConstraintCase{"second label on a pupil", "INSERT INTO eleve_labels (eleve_id, label_type_id) VALUES (1, 2)",
                       true},
        ConstraintCase{"link to unknown label", "INSERT INTO eleve_labels (eleve_id, label_type_id) VALUES (1, 9)",
                       false},
        ConstraintCase{"same week number and year",
                       "INSERT INTO work_weeks (week_number, year, date_start, date_end) "
                       "VALUES (38, 2025, '2025-09-22', '2025-09-28')",
                       false},
        ConstraintCase{"same week number in another year",
                       "INSERT INTO work_weeks (week_number, year, date_start, date_end) "
                       "VALUES (38, 2026, '2026-09-14', '2026-09-20')",
                       true},
        ConstraintCase{"same day of the same week",
                       "INSERT INTO work_days (work_week_id, day_of_week) VALUES (1, 0)", false},
        ConstraintCase{"next day of the week", "INSERT INTO work_days (work_week_id, day_of_week) VALUES (1, 1)",
                       true},
        ConstraintCase{"day of unknown week", "INSERT INTO work_days (work_week_id, day_of_week) VALUES (9, 0)",
                       false},
        ConstraintCase{"same archived year",
                       "INSERT INTO archives_annees_scolaires (annee_debut, annee_fin) VALUES (2023, 2024)", false},
        ConstraintCase{"same pupil twice in an archived year",
                       "INSERT INTO eleves_archives (eleve_id, annee_scolaire_id, nom, prenom) "
                       "VALUES (7, 1, 'BERNARD', 'Chloé')",
                       false},
        ConstraintCase{"archived interview of unknown archived pupil",
                       "INSERT INTO entretiens_archives (entretien_id, eleve_archive_id, annee_scolaire_id, "
                       "date, contenu) VALUES (3, 9, 1, '2024-01-08 10:00:00', 'x')",
                       false},
        ConstraintCase{"archived interview of a deleted interview",
                       "INSERT INTO entretiens_archives (entretien_id, eleve_archive_id, annee_scolaire_id, "
                       "date, contenu) VALUES (99, 1, 1, '2024-01-08 10:00:00', 'x')",
                       true}),
    [](const ::testing::TestParamInfo<ConstraintCase>& param_info) {
      // Test names must be identifiers, so every byte that is not alphanumeric becomes '_':
      // "start_month 0" becomes "start_month_0", and each byte of an accented letter becomes '_'.
      std::string name;
      for (const char* p = param_info.param.what; *p; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// ---------------------------------------------------------------------------
// Deletions: what the ON DELETE rules remove and keep.

constexpr const char* kPopulatedRows[] = {
    "INSERT INTO etablissements (nom) VALUES ('Collège Jean Moulin')",  // 1, has the pupil
    "INSERT INTO etablissements (nom) VALUES ('Lycée Victor Hugo')",    // 2, no pupil
    "INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('DUPONT', 'Jean', 1)",
    "INSERT INTO accompagnements (eleve_id, type, details) VALUES (1, 'PAP', 'Dyslexie')",
    "INSERT INTO accompagnements (eleve_id, type) VALUES (1, 'PPS')",
    "INSERT INTO eleve_labels (eleve_id, label_type_id) VALUES (1, 1)",
    "INSERT INTO entretiens (eleve_id, date, contenu) VALUES (1, '2025-01-06 10:00:00', 'premier')",
    "INSERT INTO entretiens (eleve_id, date, contenu) VALUES (1, '2025-02-03 10:00:00', 'second')",
    "INSERT INTO tasks (contenu, eleve_id) VALUES ('appeler la famille', 1)",
    "INSERT INTO tasks (contenu, etablissement_id) VALUES ('réunion', 1)",
    "INSERT INTO tasks (contenu, etablissement_id) VALUES ('conseil', 2)",
    "INSERT INTO archives_annees_scolaires (annee_debut, annee_fin) VALUES (2023, 2024)",
    "INSERT INTO eleves_archives (eleve_id, annee_scolaire_id, nom, prenom) VALUES (1, 1, 'DUPONT', 'Jean')",
    "INSERT INTO entretiens_archives (entretien_id, eleve_archive_id, annee_scolaire_id, date, contenu) "
    "VALUES (1, 1, 1, '2024-01-08 10:00:00', 'archivé')",
    "INSERT INTO work_weeks (week_number, year, date_start, date_end) "
    "VALUES (38, 2025, '2025-09-15', '2025-09-21')",
    "INSERT INTO work_days (work_week_id, day_of_week) VALUES (1, 0)",
    "INSERT INTO work_days (work_week_id, day_of_week) VALUES (1, 1)",
};

struct DeletionCase {
  const char* what;
  // Every statement but the last is a setup step that must succeed.
  std::vector<const char*> statements;  // the last one may be refused
  bool refused;
  // An entry starting with "SELECT" is run as it stands. Any other entry is a table name whose
  // rows are counted.
  std::vector<std::pair<const char*, std::int64_t>> counts;  // table or query -> rows after
};

void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.what; }

class DeletionTest : public ::testing::TestWithParam<DeletionCase> {};

TEST_P(DeletionTest, FollowsTheDeleteRules) {
  const DeletionCase& c = GetParam();
  Database db = new_migrated_vault();
  for (const char* sql : kPopulatedRows) db.execute(sql);
  // Writing the bound as i + 1 < size runs every statement except the last.
  for (std::size_t i = 0; i + 1 < c.statements.size(); ++i) db.execute(c.statements[i]);
  if (c.refused) {
    try {
      db.execute(c.statements.back());
      ADD_FAILURE() << "accepted: " << c.statements.back();
    } catch (const DbError& e) {
      EXPECT_EQ(e.code() & 0xff, SQLITE_CONSTRAINT) << e.what();
      // A refusal must come from a foreign key, not from some other constraint.
      EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
    }
  } else {
    db.execute(c.statements.back());
  }
  for (const auto& [what, expected] : c.counts) {
    const std::string text = what;
    const std::string sql = text.starts_with("SELECT") ? text : "SELECT count(*) FROM " + text;
    EXPECT_EQ(db.scalar(sql).as_int(), expected) << sql;
  }
}

// Deleting a school that still has a pupil is refused. Deleting a pupil removes its plans, labels,
// interviews and own tasks but leaves the archives. Deleting school 1 after its pupil removes its
// remaining task, leaving 1 of the original 3. Deleting an archived year, an archived pupil or a
// week removes what hangs under it.
INSTANTIATE_TEST_SUITE_P(
    Vault, DeletionTest,
    ::testing::Values(
        DeletionCase{"school_with_a_pupil",
                     {"DELETE FROM etablissements WHERE id = 1"},
                     true,
                     {{"etablissements", 2}, {"eleves", 1}, {"tasks", 3}}},
        DeletionCase{"pupil",
                     {"DELETE FROM eleves WHERE id = 1"},
                     false,
                     {{"accompagnements", 0},
                      {"eleve_labels", 0},
                      {"entretiens", 0},
                      {"SELECT count(*) FROM tasks WHERE eleve_id = 1", 0},
                      {"tasks", 2},
                      {"eleves_archives", 1},
                      {"entretiens_archives", 1},
                      {"label_types", 4}}},
        DeletionCase{"school_after_its_pupil",
                     {"DELETE FROM eleves WHERE id = 1", "DELETE FROM etablissements WHERE id = 1"},
                     false,
                     {{"etablissements", 1},
                      {"SELECT count(*) FROM tasks WHERE contenu = 'conseil'", 1},
                      {"tasks", 1}}},
        DeletionCase{"label_type",
                     {"DELETE FROM label_types WHERE nom = 'ULIS'"},
                     false,
                     {{"eleve_labels", 0}, {"eleves", 1}}},
        DeletionCase{"archived_year",
                     {"DELETE FROM archives_annees_scolaires WHERE id = 1"},
                     false,
                     {{"eleves_archives", 0}, {"entretiens_archives", 0}, {"eleves", 1}}},
        DeletionCase{"archived_pupil",
                     {"DELETE FROM eleves_archives WHERE id = 1"},
                     false,
                     {{"entretiens_archives", 0}, {"archives_annees_scolaires", 1}}},
        DeletionCase{"work_week",
                     {"DELETE FROM work_weeks WHERE id = 1"},
                     false,
                     {{"work_days", 0}}}),
    [](const ::testing::TestParamInfo<DeletionCase>& param_info) { return std::string(param_info.param.what); });

// ---------------------------------------------------------------------------

TEST(NewVault, OmittedColumnsTakeTheirDefaults) {
  Database db = new_migrated_vault();
  db.execute("INSERT INTO etablissements (nom) VALUES ('Collège Jean Moulin')");
  db.execute("INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('DUPONT', 'Jean', 1)");
  db.execute("INSERT INTO entretiens (eleve_id, date, contenu) VALUES (1, '2025-01-06 10:00:00', 'x')");
  db.execute("INSERT INTO tasks (contenu) VALUES ('x')");
  db.execute("INSERT INTO brouillon (id) VALUES (1)");
  db.execute("INSERT INTO work_weeks (week_number, year, date_start, date_end) "
             "VALUES (38, 2025, '2025-09-15', '2025-09-21')");

  // query_one returns an optional that is dereferenced here; the insert above makes exactly one
  // row.
  const Row interview = *db.query_one("SELECT * FROM entretiens");
  // observations_classe defaults to 0, while ess and wisc have no default and read NULL.
  EXPECT_EQ(interview["observations_classe"], Value(0));
  EXPECT_TRUE(interview["ess"].is_null());
  EXPECT_TRUE(interview["wisc"].is_null());
  EXPECT_TRUE(is_sqlite_datetime(interview["created_at"].as_text()));

  const Row pupil = *db.query_one("SELECT * FROM eleves");
  EXPECT_EQ(pupil["sexe"], Value("other"));
  EXPECT_EQ(pupil["commentaire"], Value(""));
  EXPECT_EQ(db.scalar("SELECT test_migration FROM etablissements"), Value("test_ok"));
  EXPECT_EQ(db.scalar("SELECT color FROM tasks"), Value("gray"));

  const Row draft = *db.query_one("SELECT * FROM brouillon");
  EXPECT_EQ(draft["plans"], Value("[]"));
  EXPECT_EQ(draft["details"], Value("{}"));
  // The draft's etablissement_id defaults to 0, which matches no school. It is accepted because
  // brouillon's school column has no foreign key.
  EXPECT_EQ(draft["etablissement_id"], Value(0));
  EXPECT_EQ(draft["presence_famille"], Value(0));

  const Row week = *db.query_one("SELECT * FROM work_weeks");
  EXPECT_EQ(week["is_vacation"], Value(0));
  // The work-week defaults are read as reals: 27 target hours and a 0 balance.
  EXPECT_EQ(week["weekly_target_hours"].as_real(), 27.0);
  EXPECT_EQ(week["cumulative_balance"].as_real(), 0.0);
}

TEST(NewVault, DeletedIdsAreNeverGivenAgain) {
  Database db = new_migrated_vault();
  db.execute("INSERT INTO etablissements (nom) VALUES ('A')");
  db.execute("INSERT INTO etablissements (nom) VALUES ('B')");
  db.execute("DELETE FROM etablissements WHERE nom = 'B'");
  db.execute("INSERT INTO etablissements (nom) VALUES ('C')");
  // With AUTOINCREMENT, SQLite remembers the highest id ever used in sqlite_sequence. C therefore
  // gets 3, while a plain rowid table would have reused 2 after B was deleted.
  EXPECT_EQ(db.scalar("SELECT id FROM etablissements WHERE nom = 'C'").as_int(), 3);
}

}  // namespace
}  // namespace qs::vault
