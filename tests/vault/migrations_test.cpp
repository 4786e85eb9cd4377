/*
 * Tests the vault migration runner and its twelve schema migrations on in-memory and on-disk
 * SQLite databases. The helpers turn query results into "|"-joined text lines, so a whole database
 * can be snapshotted before a run and compared after it. vault_at builds a vault stopped at a
 * chosen version, always calling init_schema before any migration. The tests cover how migration
 * text is cut into statements, the shape of the migration list, rollback and logging when a
 * migration fails, duplicate-column tolerance, foreign keys being off during a run, concurrent
 * runs on one file, and an older encrypted fixture whose rows must survive all twelve steps.
 */
#include "vault/migrations/migrator.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "vault/cipher_test_support.h"
#include "vault/expected_schema.h"
#include "vault/kdf.h"
#include "vault/schema.h"
#include "vault/store.h"

namespace qs::vault {
namespace {

using test::TempDir;

// Read-write plus create-if-missing, so opening a path that does not exist yet makes a new empty
// database.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Each ":memory:" open gets its own private database, so tests that use this share no state.
Database open_memory() { return Database::open(":memory:", kOpenFlags); }

// A new vault taken through the migrations up to `version` only.
Database vault_at(int version) {
  Database db = open_memory();
  init_schema(db);
  run_migrations_up_to(db, version, /*verbose=*/false);
  return db;
}

// Text is wrapped in single quotes, and inner quotes are not doubled, so the value Préparer l'ESS
// renders as 'Préparer l'ESS'. Integers and reals fall through to as_text, so the integer 1
// renders as 1 while the text "1" renders as '1'.
std::string render(const Value& v) {
  if (v.is_null()) return "NULL";
  if (v.is_text()) return "'" + v.as_text() + "'";
  return v.as_text();
}

// The rows of a query, one line each, values separated by "|".
std::vector<std::string> rows(Database& db, const std::string& sql) {
  std::vector<std::string> lines;
  for (const auto& r : db.query(sql)) {
    std::string line;
    // The separator goes only between values, so a row of 1, 'a' and NULL becomes "1|'a'|NULL"
    // with no leading or trailing bar.
    for (std::size_t i = 0; i < r.size(); ++i) line += (i ? "|" : "") + render(r[i]);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> table_names(Database& db) {
  std::vector<std::string> names;
  // The list includes sqlite_sequence once any AUTOINCREMENT table exists, because SQLite records
  // that table in sqlite_master too.
  for (const auto& r : db.query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    names.push_back(r[0].as_text());
  }
  return names;
}

// Everything a failed migration must leave untouched: the schema's text and
// every row of every table.
std::vector<std::string> whole_database(Database& db) {
  // The schema text comes first, sorted by type and then name, so indexes, tables and triggers
  // always appear in the same order between two snapshots.
  auto lines = rows(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  for (const auto& table : table_names(db)) {
    // The table name is spliced in double quotes, and rows are ordered by rowid so two snapshots
    // of unchanged data compare equal line for line.
    for (auto& line : rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid")) {
      lines.push_back(table + ": " + line);
    }
  }
  // user_version is appended so that a run which only changes the version number still shows a
  // difference.
  lines.push_back("user_version " + std::to_string(get_current_version(db)));
  return lines;
}

std::vector<std::string> column_names(Database& db, const std::string& table) {
  std::vector<std::string> names;
  for (const auto& r : db.query("SELECT name FROM pragma_table_info(?)", {table})) {
    names.push_back(r[0].as_text());
  }
  return names;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each '\n', so a trailing newline adds no empty last line. This lets captured
  // logs compare equal to a plain vector of lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // Searching restarts one character past each match, so overlapping matches are counted: "aa"
  // occurs 3 times in "aaaa".
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Cutting migration texts into statements.

struct SplitCase {
  const char* sql;
  std::vector<std::string> statements;
};

TEST(MigrationStatements, CutAtSemicolonsTrimmedWithoutForeignKeySwitches) {
  const SplitCase cases[] = {
      {"CREATE TABLE a (x);\n  INSERT INTO a VALUES (1) ;\n\n", {"CREATE TABLE a (x)", "INSERT INTO a VALUES (1)"}},
      {"SELECT 1", {"SELECT 1"}},
      {"", {}},
      {" ;\t;\n; ", {}},
      {"PRAGMA foreign_keys = OFF;pragma Foreign_Keys=on;\nPRAGMA table_info(a)", {"PRAGMA table_info(a)"}},
      {"-- un commentaire\n-- sur deux lignes;\nUPDATE a SET x = 2",
       {"-- un commentaire\n-- sur deux lignes", "UPDATE a SET x = 2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(migration_statements(c.sql), c.statements) << c.sql;
  }
}

// The list must hold exactly twelve entries, with version equal to position plus one, a
// four-two-two digit date, and a non-empty description.
TEST(MigrationList, TwelveVersionsInOrderEachCutIntoWholeStatements) {
  const auto& migrations = MIGRATIONS();
  ASSERT_EQ(migrations.size(), 12u);
  const std::regex date(R"(\d{4}-\d{2}-\d{2})");
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    const Migration& m = migrations[i];
    SCOPED_TRACE(m.name);
    EXPECT_EQ(m.version, static_cast<int>(i) + 1);
    EXPECT_TRUE(std::regex_match(m.date, date)) << m.date;
    EXPECT_FALSE(m.description.empty());
    // A ";" inside a literal or a comment would leave a piece unfinished.
    for (const auto& statement : migration_statements(m.sql)) {
      // sqlite3_complete is true only when the text ends a whole statement. A piece cut inside a
      // string literal or a trigger body fails this check.
      EXPECT_TRUE(sqlite3_complete((statement + ";").c_str())) << statement;
    }
  }
  // latest_schema_version must agree with the last entry of the list.
  EXPECT_EQ(latest_schema_version(), 12);
}

// ---------------------------------------------------------------------------
// The runner, on small migration lists of its own.

TEST(Migrator, FailedMigrationIsRolledBackAndStopsTheRun) {
  // Migration 2 creates b and inserts into a before its third statement fails. Afterwards only
  // version 1's table and row remain, which shows the whole of migration 2 was undone and
  // migration 3 never started.
  Database db = open_memory();
  const std::vector<Migration> list = {
      {1, "cree_a", "", "2026-01-01", "CREATE TABLE a (x INTEGER); INSERT INTO a VALUES (1)"},
      {2, "echoue", "", "2026-01-02",
       "CREATE TABLE b (y); INSERT INTO a VALUES (2); INSERT INTO nulle_part VALUES (1)"},
      {3, "jamais", "", "2026-01-03", "CREATE TABLE c (z)"},
  };
  // Progress lines go to stdout and the error line goes to stderr, so each stream is captured and
  // checked on its own.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    apply_migrations(db, list, 3);
    // This line is reached only if apply_migrations returned instead of throwing.
    ADD_FAILURE() << "no error";
  } catch (const MigrationError& e) {
    EXPECT_STREQ(e.what(), "Migration 2 a échoué: no such table: nulle_part");
    EXPECT_EQ(e.version(), 2);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "[Migrations] ✗ Erreur lors de la migration 2: no such table: nulle_part\n");
  // The log stops at the "→" line of migration 2: no success line follows it, and nothing is
  // logged for migration 3.
  EXPECT_EQ(split_lines(out), (std::vector<std::string>{
                                  "[Migrations] Version actuelle de la base : 0",
                                  "[Migrations] 3 migration(s) à appliquer...",
                                  "[Migrations] → Application de la migration 1: cree_a",
                                  "[Migrations] ✓ Migration 1 appliquée avec succès",
                                  "[Migrations] → Application de la migration 2: echoue",
                              }));
  EXPECT_EQ(get_current_version(db), 1);
  EXPECT_EQ(table_names(db), std::vector<std::string>{"a"});
  EXPECT_EQ(rows(db, "SELECT x FROM a"), std::vector<std::string>{"1"});
  // After the failure no transaction is left open, and foreign keys read 1 again.
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(db.scalar("PRAGMA foreign_keys").as_int(), 1);
}

TEST(Migrator, ToleratesExistingColumnsAndRunsWithForeignKeysOff) {
  // The vault has no init_schema. The runner works on any database, and here the tables are made
  // by hand to test cascades.
  Database db = open_memory();
  // Foreign keys are switched on first. The surviving child row then shows that the runner turned
  // enforcement off for the run, and the final check shows it was turned back on.
  db.exec("PRAGMA foreign_keys = ON");
  db.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY, nom TEXT);"
          "CREATE TABLE enfant (parent_id INTEGER REFERENCES parent(id) ON DELETE CASCADE);"
          "INSERT INTO parent VALUES (1, 'p'); INSERT INTO enfant VALUES (1);");
  const std::vector<Migration> list = {
      {1, "colonnes", "", "2026-01-01",
       "-- seulement des commentaires\n-- dans ce morceau;\n"
       "ALTER TABLE parent ADD COLUMN nom TEXT;\n"
       "ALTER TABLE parent ADD COLUMN ajout TEXT DEFAULT 'oui';\n"
       "PRAGMA foreign_keys = ON;\n"
       "DELETE FROM parent"},
  };
  testing::internal::CaptureStdout();
  // apply_migrations returns the number of migrations it applied, here 1.
  EXPECT_EQ(apply_migrations(db, list, 1), 1);
  const std::string out = testing::internal::GetCapturedStdout();

  // Exactly one warning is expected, for the single duplicate column.
  EXPECT_EQ(occurrences(out, "[Migrations] ⚠ Colonne déjà existante, ignorée\n"), 1u) << out;
  EXPECT_NE(out.find("[Migrations] ✓ Toutes les migrations ont été appliquées ! (version 1)\n"),
            std::string::npos);
  EXPECT_EQ(get_current_version(db), 1);
  // ADD COLUMN appends, so the new column comes after the existing ones.
  EXPECT_EQ(column_names(db, "parent"), (std::vector<std::string>{"id", "nom", "ajout"}));
  // The delete ran without enforcement: no cascade reached the child row.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM enfant").as_int(), 1);
  EXPECT_EQ(db.scalar("PRAGMA foreign_keys").as_int(), 1);
}

// An open transaction makes run_migrations throw std::logic_error before it applies anything, so
// the version read after the rollback is still 0.
TEST(Migrator, RefusesToRunInsideAnOpenTransaction) {
  Database db = open_memory();
  init_schema(db);
  db.begin();
  EXPECT_THROW(run_migrations(db, false), std::logic_error);
  db.rollback();
  EXPECT_EQ(get_current_version(db), 0);
}

TEST(Migrator, CurrentVersionIsZeroWhenUnreadable) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  // The file is filled with 4096 copies of one byte and has no valid database header.
  // get_current_version returns 0 for it instead of throwing.
  test::write_bytes(path, std::vector<std::uint8_t>(4096, 0x5a));
  Database db = Database::open(path, SQLITE_OPEN_READWRITE);
  EXPECT_EQ(get_current_version(db), 0);

  Database good = open_memory();
  // set_version writes the number that get_current_version reads back.
  set_version(good, 7);
  EXPECT_EQ(get_current_version(good), 7);
}

TEST(Migrator, FlagNameHidesTheFolderNameAndIsStable) {
  // The same input must always give the same name, a different accent must change it, and the
  // input text must not appear in it.
  const std::string eva = migration_flag_name("Eva_Noel");
  EXPECT_EQ(eva, migration_flag_name("Eva_Noel"));
  EXPECT_NE(eva, migration_flag_name("Eva_Noël"));
  EXPECT_TRUE(eva.starts_with("migrations_done_")) << eva;
  EXPECT_EQ(eva.find("Eva"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The twelve migrations.

TEST(Migrations, NewVaultLogsEveryStep) {
  struct Step {
    int version;
    const char* name;
    int existing_columns;  // "duplicate column name" pieces on a new vault
  };
  // On a new vault init_schema already creates some columns that later migrations add. Each such
  // ADD COLUMN piece logs one warning: one for migration 5, one for migration 6 and two for
  // migration 11.
  const Step steps[] = {
      {1, "retirer_not_null_etablissement", 0},
      {2, "test_migration_colonne_test", 0},
      {3, "create_work_calendar_tables", 0},
      {4, "fix_brouillon_plans_default", 0},
      {5, "add_timeout_session_setting", 1},
      {6, "add_color_to_tasks", 1},
      {7, "fix_tasks_foreign_keys", 0},
      {8, "fix_tasks_column_order", 0},
      {9, "add_on_delete_restrict_etablissements", 0},
      {10, "fix_all_foreign_keys_eleves", 0},
      {11, "add_start_month_day_columns", 2},
      {12, "add_observations_classe_to_entretiens", 0},
  };
  // The full expected log is built from the steps: two header lines, then a "→" line, any warnings
  // and a "✓" line per step, then a closing line.
  std::vector<std::string> expected = {"[Migrations] Version actuelle de la base : 0",
                                       "[Migrations] 12 migration(s) à appliquer..."};
  for (const auto& s : steps) {
    expected.push_back(fmt::format("[Migrations] → Application de la migration {}: {}", s.version, s.name));
    for (int i = 0; i < s.existing_columns; ++i) {
      expected.push_back("[Migrations] ⚠ Colonne déjà existante, ignorée");
    }
    expected.push_back(fmt::format("[Migrations] ✓ Migration {} appliquée avec succès", s.version));
  }
  expected.push_back("[Migrations] ✓ Toutes les migrations ont été appliquées ! (version 12)");

  Database db = open_memory();
  init_schema(db);
  testing::internal::CaptureStdout();
  // With the default verbose setting the run returns 12 and prints every line.
  EXPECT_EQ(run_migrations(db), 12);
  EXPECT_EQ(split_lines(testing::internal::GetCapturedStdout()), expected);
}

TEST(Migrations, UpToDateVaultAppliesNothing) {
  // A vault already at 12 must apply nothing. The verbose run prints only two lines, the quiet run
  // prints nothing, and the snapshot does not change.
  Database db = vault_at(12);
  const auto before = whole_database(db);

  testing::internal::CaptureStdout();
  EXPECT_EQ(run_migrations(db), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Migrations] Version actuelle de la base : 12\n[Migrations] ✓ Base de données à jour !\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(run_migrations(db, /*verbose=*/false), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(whole_database(db), before);
}

TEST(Migrations, Migration9PointsChildKeysAtEleves_oldAndMigration10RepairsThem) {
  const char* const children[] = {"accompagnements", "eleve_labels", "entretiens", "tasks"};
  // The table name is spliced into the SQL inside quotes. DISTINCT gives one line per parent table
  // however many keys point at it.
  const auto parents = [](Database& db, const char* table) {
    return rows(db, fmt::format("SELECT DISTINCT \"table\" FROM pragma_foreign_key_list('{}') "
                                "WHERE \"from\" = 'eleve_id'",
                                table));
  };
  // After migration 9, the eleve_id keys of all four child tables name eleves_old. Migration 10
  // must point them back at eleves.
  Database db = vault_at(9);
  for (const char* table : children) {
    EXPECT_EQ(parents(db, table), std::vector<std::string>{"'eleves_old'"}) << table;
  }
  run_migrations_up_to(db, 10, false);
  for (const char* table : children) {
    EXPECT_EQ(parents(db, table), std::vector<std::string>{"'eleves'"}) << table;
  }
  // At version 10 entretiens has no observations_classe column; that column only comes with
  // migration 12.
  EXPECT_EQ(column_names(db, "entretiens"),
            (std::vector<std::string>{"id", "eleve_id", "date", "contenu", "ess", "wisc", "presence_famille",
                                      "entretien_telephonique", "created_at"}));
}

// Vaults made before migration 6 had no `color` in `tasks`; 6 appended it and
// 7's positional copy shifted every later value by one column.
TEST(Migrations, Migration8PutsShiftedTaskValuesBack) {
  // A vault at 5 already has tasks.color from init_schema. tasks is therefore dropped and rebuilt
  // without it, recreating the layout that migrations 6 and 7 were written for.
  Database db = vault_at(5);
  // Enforcement is off so that tasks can be dropped and rebuilt while other tables refer to it. It
  // is switched back on afterwards, as a normal connection would have it.
  db.exec("PRAGMA foreign_keys = OFF");
  db.exec(R"sql(
    DROP TABLE tasks;
    CREATE TABLE tasks (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        contenu TEXT NOT NULL,
        date_realisation DATE,
        eleve_id INTEGER,
        etablissement_id INTEGER,
        created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
        FOREIGN KEY (eleve_id) REFERENCES eleves(id),
        FOREIGN KEY (etablissement_id) REFERENCES etablissements(id));
    INSERT INTO etablissements (nom) VALUES ('Collège Jean Moulin'), ('Lycée Victor Hugo');
    INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('DUPONT', 'Jean', 1);
    INSERT INTO tasks VALUES (1, 'Appeler la famille', '2025-03-14', 1, NULL, '2025-03-01 10:00:00');
    INSERT INTO tasks VALUES (2, 'Préparer l''ESS', NULL, NULL, 2, '2025-03-02 11:30:00');
  )sql");
  db.exec("PRAGMA foreign_keys = ON");
  // The columns are named in final order with color third, so any shift shows up as values sitting
  // under the wrong headings.
  const std::string select =
      "SELECT id, contenu, color, date_realisation, eleve_id, etablissement_id, created_at FROM tasks ORDER BY id";

  run_migrations_up_to(db, 7, false);
  ASSERT_EQ(get_current_version(db), 7);
  // After 7 each value from date_realisation onward sits one column to the right. For example
  // '2025-03-14' lands under color and 'gray' lands under created_at.
  EXPECT_EQ(rows(db, select), (std::vector<std::string>{
                                  "1|'Appeler la famille'|'2025-03-14'|1|NULL|'2025-03-01 10:00:00'|'gray'",
                                  "2|'Préparer l'ESS'|NULL|NULL|2|'2025-03-02 11:30:00'|'gray'",
                              }));

  // Migration 8 puts every value back under its own column.
  run_migrations_up_to(db, 8, false);
  const std::vector<std::string> in_place = {
      "1|'Appeler la famille'|'gray'|'2025-03-14'|1|NULL|'2025-03-01 10:00:00'",
      "2|'Préparer l'ESS'|'gray'|NULL|NULL|2|'2025-03-02 11:30:00'",
  };
  EXPECT_EQ(rows(db, select), in_place);

  // Migrations 9 through 12 then apply (4 runs) and leave the repaired values as they are.
  EXPECT_EQ(run_migrations(db, false), 4);
  EXPECT_EQ(rows(db, select), in_place);
  test::expect_schema(db, test::final_schema());
  // Deleting pupil 1 cascades only to task 1, whose eleve_id is 1. Task 2 is attached to a school
  // and stays.
  db.execute("DELETE FROM eleves WHERE id = 1");  // the pupil's task goes with it
  EXPECT_EQ(rows(db, "SELECT id FROM tasks"), std::vector<std::string>{"2"});
}

// Two interviews are written at version 0, with observations_classe set to 1 and NULL. A third is
// added after migration 10 without that column. After migration 12 all three read 0.
TEST(Migrations, InterviewsGetObservationsClasseZeroAfterMigration12) {
  Database db = open_memory();
  init_schema(db);
  db.exec(R"sql(
    INSERT INTO etablissements (nom) VALUES ('Collège Jean Moulin');
    INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('DUPONT', 'Jean', 1);
    INSERT INTO entretiens (eleve_id, date, contenu, ess, observations_classe)
        VALUES (1, '2025-01-06 10:00:00', 'coché', 1, 1),
               (1, '2025-01-13 10:00:00', 'vide', 0, NULL);
  )sql");
  run_migrations_up_to(db, 10, false);
  db.execute("INSERT INTO entretiens (eleve_id, date, contenu) VALUES (1, '2025-02-03 10:00:00', 'après 10')");
  // execute leaves a transaction open (every later use is followed by commit), and run_migrations
  // refuses to start inside one.
  db.commit();

  EXPECT_EQ(run_migrations(db, false), 2);
  EXPECT_EQ(rows(db, "SELECT id, contenu, ess, observations_classe FROM entretiens ORDER BY id"),
            (std::vector<std::string>{"1|'coché'|1|0", "2|'vide'|0|0", "3|'après 10'|NULL|0"}));
  EXPECT_EQ(column_names(db, "entretiens").back(), "observations_classe");
}

TEST(Migrations, PupilWithoutSchoolMakesMigration9FailEveryTimeAndKeepsVersion8) {
  // Pupil 2 has no school. Migration 9's rebuild of eleves rejects the NULL, and each attempt must
  // fail the same way and leave the vault at version 8.
  Database db = vault_at(8);
  db.exec(R"sql(
    INSERT INTO etablissements (nom) VALUES ('Collège Jean Moulin');
    INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('DUPONT', 'Jean', 1);
    INSERT INTO eleves (nom, prenom, etablissement_id) VALUES ('MARTIN', 'Léa', NULL);
    INSERT INTO entretiens (eleve_id, date, contenu) VALUES (2, '2025-01-06 10:00:00', 'premier');
    INSERT INTO accompagnements (eleve_id, type) VALUES (1, 'PAI');
  )sql");
  const auto before = whole_database(db);
  const std::string error = "NOT NULL constraint failed: eleves.etablissement_id";

  // Two attempts show that the first failure leaves nothing behind that would change the second.
  for (int attempt = 0; attempt < 2; ++attempt) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
      run_migrations(db, true);
      ADD_FAILURE() << "no error";
    } catch (const MigrationError& e) {
      EXPECT_EQ(e.what(), "Migration 9 a échoué: " + error);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Migrations] ✗ Erreur lors de la migration 9: " + error + "\n");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("✓ Migration 9"), std::string::npos) << out;
    // The whole-database snapshot, user_version included, matches the one taken before the first
    // attempt.
    EXPECT_EQ(whole_database(db), before);
    EXPECT_EQ(db.scalar("PRAGMA foreign_keys").as_int(), 1);
  }

  // Once the NULL is repaired and committed, migrations 9 to 12 apply. The pupils and pupil 2's
  // interview come through intact.
  db.execute("UPDATE eleves SET etablissement_id = 1 WHERE etablissement_id IS NULL");
  db.commit();
  EXPECT_EQ(run_migrations(db, false), 4);
  test::expect_schema(db, test::final_schema());
  EXPECT_EQ(rows(db, "SELECT id, nom, etablissement_id FROM eleves ORDER BY id"),
            (std::vector<std::string>{"1|'DUPONT'|1", "2|'MARTIN'|1"}));
  EXPECT_EQ(rows(db, "SELECT eleve_id, contenu FROM entretiens"), std::vector<std::string>{"2|'premier'"});
}

// Two connections race to migrate the same file. One must apply all twelve migrations and the
// other must find the vault already up to date.
TEST(Migrations, ConcurrentRunsOnOneVaultApplyEachMigrationOnce) {
  TempDir dir;
  const auto path = dir.path() / "vault.db";
  {
    // The schema is created and the handle closed, so each thread opens its own connection.
    Database db = Database::open(path, kOpenFlags);
    init_schema(db);
  }
  // The latch releases both threads together, so their runs overlap.
  std::latch start(2);
  // -1 marks a thread that never got as far as storing a result.
  int applied[2] = {-1, -1};
  std::string errors[2];
  const auto check = [&](int i) {
    try {
      Database db = Database::open(path, SQLITE_OPEN_READWRITE);
      // The busy timeout makes the second connection wait up to 10 s for the first one's lock
      // instead of failing at once with SQLITE_BUSY.
      sqlite3_busy_timeout(db.handle(), 10000);
      start.arrive_and_wait();
      applied[i] = run_migrations(db);
    } catch (const std::exception& e) {
      errors[i] = e.what();
    }
  };
  testing::internal::CaptureStdout();
  {
    // jthread joins when the block ends, so both runs finish before the captured output is read.
    std::jthread a(check, 0);
    std::jthread b(check, 1);
  }
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(errors[0] + errors[1], "");
  EXPECT_EQ(applied[0] + applied[1], 12);
  // A sum of 12 and a product of 0 mean one run applied 12 and the other applied 0.
  EXPECT_EQ(applied[0] * applied[1], 0);
  EXPECT_EQ(occurrences(out, "→ Application de la migration"), 12u) << out;
  for (int v = 1; v <= 12; ++v) {
    EXPECT_EQ(occurrences(out, fmt::format("✓ Migration {} appliquée avec succès\n", v)), 1u) << v;
  }
  // Exactly one "à jour" line appears, from the run that found version 12.
  EXPECT_EQ(occurrences(out, "✓ Base de données à jour !"), 1u);

  Database db = Database::open(path, SQLITE_OPEN_READWRITE);
  EXPECT_EQ(get_current_version(db), 12);
  test::expect_schema(db, test::final_schema());
}

// ---------------------------------------------------------------------------
// A vault written by an older installation, with real data, at version 0.

constexpr const char* kEvaPassword = "\xC3\x89l\xC3\xA8ve-No\xC3\xABl-2026";  // Élève-Noël-2026
// The expected output of the key derivation for the fixture's password, salt and iteration count.
// It is checked at the comparison below before the database is opened.
constexpr const char* kEvaKey = "a9de10cca751f434b7521821678212f7c7f2096fe875c5469c93b92a3d8335e4";

// Every row of every table, as column name -> rendered value.
using TableRows = std::vector<std::map<std::string, std::string>>;
// Each row becomes a map keyed by column name, so comparisons still work after columns are
// reordered or added. sqlite_sequence is skipped, so only the program's own tables are compared.
std::map<std::string, TableRows> all_rows(Database& db) {
  std::map<std::string, TableRows> tables;
  for (const auto& table : table_names(db)) {
    if (table == "sqlite_sequence") continue;
    auto& out = tables[table];
    for (const auto& r : db.query("SELECT * FROM \"" + table + "\" ORDER BY rowid")) {
      auto& row = out.emplace_back();
      for (std::size_t i = 0; i < r.size(); ++i) row[r.names()[i]] = render(r[i]);
    }
  }
  return tables;
}

// The fixture is copied into a temporary folder so migrating it does not touch the stored copy.
// The salt and iteration count come from its metadata file.
TEST(Migrations, OlderEncryptedVaultKeepsEveryRow) {
  TempDir dir;
  const auto folder = test::copy_fixture("sqlcipher4/Eva_Noel", dir.path());
  const auto meta_bytes = test::read_bytes(folder / META_FILENAME);
  const VaultMetadata meta = parse_metadata(std::string(meta_bytes.begin(), meta_bytes.end()));
  const auto salt = from_hex(meta.kdf_salt_hex);
  // from_hex returns an empty optional when the metadata holds text that is not valid hex.
  ASSERT_TRUE(salt);
  const std::string key = derive_sqlcipher_key(kEvaPassword, *salt, static_cast<int>(meta.kdf_iter));
  ASSERT_EQ(key, kEvaKey);

  {
    Database db = open_vault_database(folder / DB_FILENAME, key);
    // Running the migrations with enforcement on is the condition the runner must handle by
    // switching foreign keys off itself.
    db.exec("PRAGMA foreign_keys = ON");  // as every connection of the program
    ASSERT_EQ(get_current_version(db), 0);
    // The fixture starts at version 0 with the schema init_schema would have made.
    test::expect_schema(db, test::creation_schema());
    const auto before = all_rows(db);

    EXPECT_EQ(run_migrations(db, false), 12);
    test::expect_schema(db, test::final_schema());
    const auto after = all_rows(db);
    // Rows are matched by position in rowid order, and every old column must keep its rendered
    // value. at() throws if a table or column has disappeared.
    for (const auto& [table, old_rows] : before) {
      SCOPED_TRACE(table);
      ASSERT_EQ(after.at(table).size(), old_rows.size());
      for (std::size_t i = 0; i < old_rows.size(); ++i) {
        for (const auto& [column, value] : old_rows[i]) {
          // observations_classe is skipped because after migration 12 every interview reads 0,
          // whatever it held before.
          if (table == "entretiens" && column == "observations_classe") continue;
          EXPECT_EQ(after.at(table)[i].at(column), value) << column << " of row " << i;
        }
      }
    }
  }

  // Reopened from disk: the rebuilt tables are whole and hold the known data.
  Database db = open_vault_database(folder / DB_FILENAME, key);
  // The vault is reopened from disk; "ok" means the rebuilt tables and their indexes are
  // consistent.
  EXPECT_EQ(db.scalar("PRAGMA integrity_check").as_text(), "ok");
  EXPECT_EQ(get_current_version(db), 12);
  // These checks compare the vault against data known to be in the fixture: settings, schools,
  // pupils, plans, labels, interviews, archives and the work calendar.
  EXPECT_EQ(rows(db, "SELECT timeout_session, start_month, start_day, details FROM settings"),
            std::vector<std::string>{"45|8|25|'Secteur nord'"});
  EXPECT_EQ(rows(db, "SELECT id, nom, test_migration FROM etablissements ORDER BY id"),
            (std::vector<std::string>{"1|'Collège Jean Moulin'|'test_ok'", "2|'Lycée Victor Hugo'|'test_ok'"}));
  EXPECT_EQ(rows(db, "SELECT nom, prenom, sexe, classe, date_naissance IS NULL FROM eleves ORDER BY nom"),
            (std::vector<std::string>{"'DUPONT'|'Jean'|'male'|'3ème C'|0", "'MARTIN'|'Léa'|'female'|'2nd 1'|0",
                                      "'NGUYEN'|'Anh'|'other'|'6ème A'|1"}));
  EXPECT_EQ(rows(db, "SELECT e.nom, a.type, coalesce(a.details, '') FROM accompagnements a "
                     "JOIN eleves e ON e.id = a.eleve_id ORDER BY e.nom, a.type"),
            (std::vector<std::string>{"'DUPONT'|'PAP'|'Dyslexie'", "'DUPONT'|'PPS'|''", "'MARTIN'|'PAI'|'asthme'"}));
  EXPECT_EQ(rows(db, "SELECT e.nom, t.nom FROM eleve_labels l JOIN eleves e ON e.id = l.eleve_id "
                     "JOIN label_types t ON t.id = l.label_type_id ORDER BY e.nom"),
            (std::vector<std::string>{"'DUPONT'|'ULIS'", "'MARTIN'|'GPDS'"}));
  EXPECT_EQ(rows(db, "SELECT count(*), min(date), max(date), sum(observations_classe) FROM entretiens"),
            std::vector<std::string>{"5|'2024-10-03 09:05:00'|'2025-11-04 08:30:00'|0"});
  // The pattern includes a newline together with "<" and "&", checking that multi-line text with
  // those characters survives the table rebuilds.
  EXPECT_EQ(db.scalar("SELECT count(*) FROM entretiens WHERE contenu LIKE ?",
                      {"%\nScore < 70 & attention > moyenne.%"})
                .as_int(),
            1);
  EXPECT_EQ(rows(db, "SELECT y.annee_debut, y.annee_fin, p.nom, p.prenom, "
                     "(SELECT count(*) FROM entretiens_archives i WHERE i.eleve_archive_id = p.id) "
                     "FROM archives_annees_scolaires y JOIN eleves_archives p ON p.annee_scolaire_id = y.id"),
            std::vector<std::string>{"2023|2024|'BERNARD'|'Chloé'|2"});
  EXPECT_EQ(rows(db, "SELECT week_number, year, is_vacation FROM work_weeks ORDER BY week_number"),
            (std::vector<std::string>{"38|2025|0", "39|2025|1"}));
  EXPECT_EQ(db.scalar("SELECT count(*) FROM work_days").as_int(), 1);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM tasks").as_int(), 0);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM brouillon").as_int(), 0);
}

}  // namespace
}  // namespace qs::vault
