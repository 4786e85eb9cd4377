// The migration texts are a record of history: each one is the exact change a
// vault received at that version, so they never share definitions with
// schema.cpp (changing today's schema must not change what an old migration
// does). Texts are cut at every ";" by the migrator: no ";" may appear inside
// a literal or a comment. Their own "PRAGMA foreign_keys" lines keep them
// runnable by hand; the migrator skips those and switches enforcement itself.
#include "vault/migrations/versions.h"

namespace qs::vault {

namespace {

// Migration 1. SQLite cannot drop a NOT NULL constraint in place, so eleves is rebuilt: a new
// table is created, filled, the old one dropped and the new one renamed. Because INSERT ... SELECT
// * copies by position, the copy only lands each value in the right column when the existing
// eleves has these eleven columns in this exact order.
const char* const kRetirerNotNullEtablissement = R"sql(
PRAGMA foreign_keys = OFF;
-- Same columns in the same order as eleves (the copy below is positional),
-- etablissement_id nullable and without ON DELETE rule.
CREATE TABLE IF NOT EXISTS eleves_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nom TEXT NOT NULL,
    prenom TEXT NOT NULL,
    date_naissance DATE,
    sexe TEXT NOT NULL DEFAULT 'other',
    classe TEXT,
    niveau TEXT,
    etablissement_id INTEGER,
    phone INTEGER,
    commentaire DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (etablissement_id) REFERENCES etablissements(id)
);
INSERT INTO eleves_new SELECT * FROM eleves;
DROP TABLE eleves;
ALTER TABLE eleves_new RENAME TO eleves;
PRAGMA foreign_keys = ON;
)sql";

// Migration 2 appends one column; existing rows read its default 'test_ok'. On a vault that
// already has the column, the migrator ignores the "duplicate column name" error and the migration
// still counts as applied.
const char* const kTestMigrationColonneTest = R"sql(
ALTER TABLE etablissements ADD COLUMN test_migration TEXT DEFAULT 'test_ok';
)sql";

// Migration 3. IF NOT EXISTS leaves vaults that already have these tables untouched. A week is
// unique per (week_number, year); deleting a week deletes its days through ON DELETE CASCADE once
// enforcement is back on, and the unique index allows at most one row per day_of_week in a given
// week.
const char* const kCreateWorkCalendarTables = R"sql(
CREATE TABLE IF NOT EXISTS work_weeks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    week_number INTEGER NOT NULL,
    year INTEGER NOT NULL,
    date_start DATE NOT NULL,
    date_end DATE NOT NULL,
    is_vacation BOOLEAN DEFAULT 0,
    weekly_target_hours DECIMAL(5,2) DEFAULT 27.0,
    total_hours DECIMAL(5,2) DEFAULT 0,
    hours_balance DECIMAL(5,2) DEFAULT 0,
    cumulative_balance DECIMAL(5,2) DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    UNIQUE (week_number, year)
);
CREATE TABLE IF NOT EXISTS work_days (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    work_week_id INTEGER NOT NULL,
    day_of_week INTEGER NOT NULL,
    morning_location TEXT,
    morning_start TIME,
    morning_end TIME,
    morning_hours DECIMAL(4,2) DEFAULT 0,
    afternoon_location TEXT,
    afternoon_start TIME,
    afternoon_end TIME,
    afternoon_hours DECIMAL(4,2) DEFAULT 0,
    total_hours DECIMAL(4,2) DEFAULT 0,
    FOREIGN KEY (work_week_id) REFERENCES work_weeks(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_work_weeks_year ON work_weeks(year, week_number);
CREATE INDEX IF NOT EXISTS idx_work_days_week ON work_days(work_week_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_work_days_unique ON work_days(work_week_id, day_of_week);
)sql";

// Migration 4. The UPDATE runs on the old table first, so values such as '[""]', '' or NULL are
// already '[]' when rows are copied. The copy is positional (SELECT *), so the old brouillon must
// have these fourteen columns in this order. CHECK (id = 1) keeps the table to a single row at
// most.
const char* const kFixBrouillonPlansDefault = R"sql(
UPDATE brouillon SET plans = '[]' WHERE plans = '[""]' OR plans = '' OR plans IS NULL;
PRAGMA foreign_keys = OFF;
CREATE TABLE IF NOT EXISTS brouillon_new (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    nom TEXT DEFAULT '',
    prenom TEXT DEFAULT '',
    date_naissance DATE DEFAULT '',
    gender TEXT DEFAULT '',
    classe TEXT DEFAULT '',
    etablissement_id INTEGER DEFAULT 0,
    commentaire TEXT DEFAULT '',
    presence_famille BOOLEAN DEFAULT 0,
    entretien_telephonique BOOLEAN DEFAULT 0,
    contenu TEXT DEFAULT '',
    plans TEXT DEFAULT '[]',
    details TEXT DEFAULT '{}',
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO brouillon_new SELECT * FROM brouillon;
DROP TABLE brouillon;
ALTER TABLE brouillon_new RENAME TO brouillon;
PRAGMA foreign_keys = ON;
)sql";

// Migration 5. The INSERT adds row 1 only when it is missing, so a vault with no settings row gets
// one with timeout_session 60. The final UPDATE also covers a vault where the column already
// existed with NULL values and the ALTER was skipped as a duplicate.
const char* const kAddTimeoutSessionSetting = R"sql(
ALTER TABLE settings ADD COLUMN timeout_session INTEGER DEFAULT 60;
INSERT INTO settings (id, timeout_session)
    SELECT 1, 60 WHERE NOT EXISTS (SELECT 1 FROM settings WHERE id = 1);
UPDATE settings SET timeout_session = 60 WHERE timeout_session IS NULL;
)sql";

// Migration 6. ALTER TABLE appends color after every other column of tasks; that position is what
// makes migration 7's positional copy shift values.
const char* const kAddColorToTasks = R"sql(
ALTER TABLE tasks ADD COLUMN color TEXT DEFAULT 'gray';
UPDATE tasks SET color = 'gray' WHERE color IS NULL;
)sql";

// In vaults where migration 6 appended `color` as the last column, the
// positional copy below shifts every value after `contenu` by one column;
// migration 8 moves them back.
const char* const kFixTasksForeignKeys = R"sql(
PRAGMA foreign_keys = OFF;
CREATE TABLE IF NOT EXISTS tasks_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    contenu TEXT NOT NULL,
    color TEXT DEFAULT 'gray',
    date_realisation DATE,
    eleve_id INTEGER,
    etablissement_id INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE,
    FOREIGN KEY (etablissement_id) REFERENCES etablissements(id) ON DELETE CASCADE
);
INSERT INTO tasks_new SELECT * FROM tasks;
DROP TABLE tasks;
ALTER TABLE tasks_new RENAME TO tasks;
CREATE INDEX IF NOT EXISTS idx_tasks_eleve_id ON tasks(eleve_id);
CREATE INDEX IF NOT EXISTS idx_tasks_date ON tasks(date_realisation);
CREATE INDEX IF NOT EXISTS idx_tasks_etablissement ON tasks(eleve_id, date_realisation);
PRAGMA foreign_keys = ON;
)sql";

// Migration 8. After migration 7, an old row laid out as (id, contenu, date_realisation, eleve_id,
// etablissement_id, created_at, color) ended up with color holding the date, date_realisation
// holding eleve_id, and so on, while created_at held the color. This SELECT reads each value from
// the column it was shifted into: color is taken from created_at, date_realisation from color,
// eleve_id from date_realisation, etablissement_id from eleve_id and created_at from
// etablissement_id. It applies this same mapping to every vault it runs on.
const char* const kFixTasksColumnOrder = R"sql(
PRAGMA foreign_keys = OFF;
CREATE TABLE IF NOT EXISTS tasks_fixed (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    contenu TEXT NOT NULL,
    color TEXT DEFAULT 'gray',
    date_realisation DATE,
    eleve_id INTEGER,
    etablissement_id INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE,
    FOREIGN KEY (etablissement_id) REFERENCES etablissements(id) ON DELETE CASCADE
);
-- Each value goes back to the column it held before migration 7.
INSERT INTO tasks_fixed (id, contenu, color, date_realisation, eleve_id, etablissement_id, created_at)
    SELECT id, contenu, created_at, color, date_realisation, eleve_id, etablissement_id FROM tasks;
DROP TABLE tasks;
ALTER TABLE tasks_fixed RENAME TO tasks;
CREATE INDEX IF NOT EXISTS idx_tasks_eleve_id ON tasks(eleve_id);
CREATE INDEX IF NOT EXISTS idx_tasks_date ON tasks(date_realisation);
CREATE INDEX IF NOT EXISTS idx_tasks_etablissement ON tasks(eleve_id, date_realisation);
PRAGMA foreign_keys = ON;
)sql";

// Renaming `eleves` makes SQLite rewrite the foreign keys of the tables that
// point to it, so they name `eleves_old` afterwards: migration 10 repairs them.
const char* const kAddOnDeleteRestrictEtablissements = R"sql(
PRAGMA foreign_keys = OFF;
ALTER TABLE eleves RENAME TO eleves_old;
CREATE TABLE eleves (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nom TEXT NOT NULL,
    prenom TEXT NOT NULL,
    date_naissance DATE,
    sexe TEXT NOT NULL DEFAULT 'other',
    classe TEXT,
    niveau TEXT,
    etablissement_id INTEGER NOT NULL,
    phone INTEGER,
    commentaire DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (etablissement_id) REFERENCES etablissements(id) ON DELETE RESTRICT
);
INSERT INTO eleves (id, nom, prenom, date_naissance, sexe, classe, niveau,
                    etablissement_id, phone, commentaire, created_at)
    SELECT id, nom, prenom, date_naissance, sexe, classe, niveau,
           etablissement_id, phone, commentaire, created_at
    FROM eleves_old;
DROP TABLE eleves_old;
CREATE INDEX IF NOT EXISTS idx_accomp_eleve ON accompagnements(eleve_id);
CREATE INDEX IF NOT EXISTS idx_entretiens_eleve ON entretiens(eleve_id);
CREATE INDEX IF NOT EXISTS idx_eleve_labels_eleve ON eleve_labels(eleve_id);
PRAGMA foreign_keys = ON;
)sql";

// Migration 10 rebuilds each of the four tables so that their foreign keys name eleves again.
// Dropping any leftover *_old first keeps the RENAME from failing on a name clash. Copies list
// their columns by name, so the column order of the old table does not matter here. Indexes travel
// with a renamed table and are dropped with it, which is why they are all recreated at the end.
const char* const kFixAllForeignKeysEleves = R"sql(
PRAGMA foreign_keys = OFF;

-- accompagnements
DROP TABLE IF EXISTS accompagnements_old;
ALTER TABLE accompagnements RENAME TO accompagnements_old;
CREATE TABLE accompagnements (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    eleve_id INTEGER NOT NULL,
    type TEXT CHECK (type IN ('PPRE', 'PAI', 'PAP', 'PPS')),
    details TEXT,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE
);
INSERT INTO accompagnements (id, eleve_id, type, details)
    SELECT id, eleve_id, type, details FROM accompagnements_old;
DROP TABLE accompagnements_old;

-- eleve_labels
DROP TABLE IF EXISTS eleve_labels_old;
ALTER TABLE eleve_labels RENAME TO eleve_labels_old;
CREATE TABLE eleve_labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    eleve_id INTEGER NOT NULL,
    label_type_id INTEGER NOT NULL,
    date_ajout DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE,
    FOREIGN KEY (label_type_id) REFERENCES label_types(id) ON DELETE CASCADE,
    UNIQUE (eleve_id, label_type_id)
);
INSERT INTO eleve_labels (id, eleve_id, label_type_id, date_ajout)
    SELECT id, eleve_id, label_type_id, date_ajout FROM eleve_labels_old;
DROP TABLE eleve_labels_old;

-- entretiens, rebuilt without observations_classe (migration 12 appends it)
DROP TABLE IF EXISTS entretiens_old;
ALTER TABLE entretiens RENAME TO entretiens_old;
CREATE TABLE entretiens (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    eleve_id INTEGER NOT NULL,
    date DATE NOT NULL,
    contenu TEXT NOT NULL,
    ess BOOLEAN,
    wisc BOOLEAN,
    presence_famille BOOLEAN,
    entretien_telephonique BOOLEAN,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE
);
INSERT INTO entretiens (id, eleve_id, date, contenu, ess, wisc, presence_famille,
                        entretien_telephonique, created_at)
    SELECT id, eleve_id, date, contenu, ess, wisc, presence_famille,
           entretien_telephonique, created_at
    FROM entretiens_old;
DROP TABLE entretiens_old;

-- tasks
DROP TABLE IF EXISTS tasks_old;
ALTER TABLE tasks RENAME TO tasks_old;
CREATE TABLE tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    contenu TEXT NOT NULL,
    color TEXT DEFAULT 'gray',
    date_realisation DATE,
    eleve_id INTEGER,
    etablissement_id INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE,
    FOREIGN KEY (etablissement_id) REFERENCES etablissements(id) ON DELETE CASCADE
);
INSERT INTO tasks (id, contenu, color, date_realisation, eleve_id, etablissement_id, created_at)
    SELECT id, contenu, color, date_realisation, eleve_id, etablissement_id, created_at
    FROM tasks_old;
DROP TABLE tasks_old;

CREATE INDEX IF NOT EXISTS idx_accomp_eleve ON accompagnements(eleve_id);
CREATE INDEX IF NOT EXISTS idx_entretiens_eleve ON entretiens(eleve_id);
CREATE INDEX IF NOT EXISTS idx_eleve_labels_eleve ON eleve_labels(eleve_id);
CREATE INDEX IF NOT EXISTS idx_eleve_labels_label ON eleve_labels(label_type_id);
CREATE INDEX IF NOT EXISTS idx_tasks_eleve_id ON tasks(eleve_id);
CREATE INDEX IF NOT EXISTS idx_tasks_date ON tasks(date_realisation);
CREATE INDEX IF NOT EXISTS idx_tasks_etablissement ON tasks(eleve_id, date_realisation);
PRAGMA foreign_keys = ON;
)sql";

// Older vaults kept the start of the school year as `year_type`; that column
// stays in place and is no longer read.
const char* const kAddStartMonthDayColumns = R"sql(
CREATE TABLE IF NOT EXISTS temp_check (check_col INTEGER);
DROP TABLE IF EXISTS temp_check;
PRAGMA table_info(settings);
ALTER TABLE settings ADD COLUMN start_month INTEGER DEFAULT 9;
ALTER TABLE settings ADD COLUMN start_day INTEGER DEFAULT 1;
UPDATE settings SET start_month = 9, start_day = 1
    WHERE start_month IS NULL OR start_day IS NULL;
)sql";

// Migration 12 appends observations_classe. If entretiens already has the column, the ALTER error
// is ignored by the migrator and the UPDATE still turns NULL values into 0.
const char* const kAddObservationsClasseToEntretiens = R"sql(
ALTER TABLE entretiens ADD COLUMN observations_classe BOOLEAN DEFAULT 0;
UPDATE entretiens SET observations_classe = 0 WHERE observations_classe IS NULL;
)sql";

// Versions run 1 to 12 without gaps. The migrator sorts pending entries by version, but
// latest_schema_version reads the last entry, so it must carry the highest number. Texts are
// referenced, not copied into a new form, and each entry's statements come from cutting its text
// at ";".
std::vector<Migration> build_migrations() {
  return {
      {1, "retirer_not_null_etablissement",
       "Permet aux élèves de ne pas avoir d'établissement assigné", "2026-01-27",
       kRetirerNotNullEtablissement},
      {2, "test_migration_colonne_test",
       "Migration de test : ajoute une colonne test_migration à la table etablissements",
       "2026-01-27", kTestMigrationColonneTest},
      {3, "create_work_calendar_tables",
       "Création des tables pour le système de calendrier de travail hebdomadaire", "2026-01-27",
       kCreateWorkCalendarTables},
      {4, "fix_brouillon_plans_default",
       "Correction de la valeur par défaut de plans dans brouillon ([] au lieu de [\"\"])",
       "2026-01-28", kFixBrouillonPlansDefault},
      {5, "add_timeout_session_setting",
       "Ajout du paramètre timeout_session dans la table settings", "2026-01-30",
       kAddTimeoutSessionSetting},
      {6, "add_color_to_tasks", "Ajout de la colonne color dans la table tasks", "2026-01-31",
       kAddColorToTasks},
      {7, "fix_tasks_foreign_keys", "Correction des clés étrangères de la table tasks",
       "2026-01-31", kFixTasksForeignKeys},
      {8, "fix_tasks_column_order",
       "Correction de l'ordre des colonnes dans tasks suite à la migration 7", "2026-02-05",
       kFixTasksColumnOrder},
      {9, "add_on_delete_restrict_etablissements",
       "Ajout de ON DELETE RESTRICT sur la FK etablissement_id dans eleves", "2026-02-10",
       kAddOnDeleteRestrictEtablissements},
      {10, "fix_all_foreign_keys_eleves",
       "Correction de toutes les FK qui pointent vers eleves_old au lieu de eleves", "2026-02-10",
       kFixAllForeignKeysEleves},
      {11, "add_start_month_day_columns", "Colonnes start_month/start_day (remplace year_type)",
       "2026-02-15", kAddStartMonthDayColumns},
      {12, "add_observations_classe_to_entretiens",
       "Ajout du champ observations en classe dans les entretiens", "2026-06-28",
       kAddObservationsClasseToEntretiens},
  };
}

}  // namespace

// The list is built on the first call; function-local static initialisation is thread-safe. It is
// never modified afterwards, so the pointers the migrator keeps into it stay valid for a whole
// run.
const std::vector<Migration>& MIGRATIONS() {
  static const std::vector<Migration> migrations = build_migrations();
  return migrations;
}

// With this list, this is 12, the target that run_migrations brings every vault up to.
int latest_schema_version() { return MIGRATIONS().back().version; }

}  // namespace qs::vault
