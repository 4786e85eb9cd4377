// A new vault is created at schema version 0 and the twelve migrations then
// run over it, so the definitions here are those the migrations expect to
// find: they differ from the current schema only in `etablissements` (no
// `test_migration`, which migration 2 adds) and `entretiens`
// (`observations_classe` without default before `entretien_telephonique`,
// which migrations 10 and 12 move to the end with default 0).
#include "vault/schema.h"

#include <array>

namespace qs::vault {

namespace {

// Settings hold one row, since the CHECK on id admits only 1. A row inserted with nothing but its
// id gets start_month 9, start_day 1, archiving_period 'Jamais', font_size 'Standard' and
// timeout_session 60. The CHECKs reject values such as start_month 13 or font_size 'Petit'.
constexpr const char* kSettings = R"sql(
CREATE TABLE IF NOT EXISTS settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    start_month INTEGER NOT NULL DEFAULT 9 CHECK (start_month BETWEEN 1 AND 12),
    start_day INTEGER NOT NULL DEFAULT 1 CHECK (start_day BETWEEN 1 AND 31),
    archiving_period TEXT NOT NULL DEFAULT 'Jamais'
        CHECK (archiving_period IN ('Annuel', 'Trimestriel', 'Mensuel', 'Jamais')),
    font_size TEXT NOT NULL DEFAULT 'Standard' CHECK (font_size IN ('Standard', 'Grand')),
    timeout_session INTEGER DEFAULT 60,
    details TEXT DEFAULT '',
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql";

// Inserts row 1 only when it is missing, so a second init_schema leaves stored settings untouched
// instead of failing on the primary key; every column but id takes its default.
constexpr const char* kSettingsRow =
    "INSERT INTO settings (id) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM settings WHERE id = 1)";

// `eleves` names `etablissements` before that table exists, which SQLite allows.
constexpr std::array kCoreTables = {
    R"sql(
CREATE TABLE IF NOT EXISTS eleves (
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
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS etablissements (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nom TEXT NOT NULL UNIQUE,
    type TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS accompagnements (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    eleve_id INTEGER NOT NULL,
    type TEXT CHECK (type IN ('PPRE', 'PAI', 'PAP', 'PPS')),
    details TEXT,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS label_types (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    nom TEXT NOT NULL UNIQUE,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS eleve_labels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    eleve_id INTEGER NOT NULL,
    label_type_id INTEGER NOT NULL,
    date_ajout DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE,
    FOREIGN KEY (label_type_id) REFERENCES label_types(id) ON DELETE CASCADE,
    UNIQUE (eleve_id, label_type_id)
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS entretiens (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    eleve_id INTEGER NOT NULL,
    date DATE NOT NULL,
    contenu TEXT NOT NULL,
    ess BOOLEAN,
    wisc BOOLEAN,
    presence_famille BOOLEAN,
    observations_classe BOOLEAN,
    entretien_telephonique BOOLEAN,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS brouillon (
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
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    contenu TEXT NOT NULL,
    color TEXT DEFAULT 'gray',
    date_realisation DATE,
    eleve_id INTEGER,
    etablissement_id INTEGER,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_id) REFERENCES eleves(id) ON DELETE CASCADE,
    FOREIGN KEY (etablissement_id) REFERENCES etablissements(id) ON DELETE CASCADE
))sql",
};

// These index tasks, so they must run after kCoreTables has created that table; an index on a
// missing table fails and aborts init_schema.
constexpr std::array kTaskIndexes = {
    "CREATE INDEX IF NOT EXISTS idx_tasks_eleve_id ON tasks(eleve_id)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_date ON tasks(date_realisation)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_etablissement ON tasks(eleve_id, date_realisation)",
};

// Archive rows keep their own copies of names and etablissement_nom and reference no live table,
// so deleting a pupil or a school leaves its archives in place. Deleting a year cascades to its
// eleves_archives and entretiens_archives, and archived interviews also go with their archived
// pupil. UNIQUE keeps one archived copy of a pupil per year. The indexes follow the tables in the
// same array because exec_all runs it in order.
constexpr std::array kArchiveTables = {
    R"sql(
CREATE TABLE IF NOT EXISTS archives_annees_scolaires (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    annee_debut INTEGER NOT NULL,
    annee_fin INTEGER NOT NULL,
    date_archivage DATETIME DEFAULT CURRENT_TIMESTAMP,
    nombre_eleves INTEGER DEFAULT 0,
    nombre_entretiens INTEGER DEFAULT 0,
    UNIQUE (annee_debut, annee_fin)
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS eleves_archives (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    eleve_id INTEGER NOT NULL,
    annee_scolaire_id INTEGER NOT NULL,
    nom TEXT NOT NULL,
    prenom TEXT NOT NULL,
    phone INTEGER,
    date_naissance DATE,
    sexe TEXT NOT NULL DEFAULT 'other',
    classe TEXT,
    etablissement_id INTEGER,
    etablissement_nom TEXT,
    commentaire TEXT DEFAULT '',
    date_archivage DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (annee_scolaire_id) REFERENCES archives_annees_scolaires(id) ON DELETE CASCADE,
    UNIQUE (eleve_id, annee_scolaire_id)
))sql",
    R"sql(
CREATE TABLE IF NOT EXISTS entretiens_archives (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entretien_id INTEGER NOT NULL,
    eleve_archive_id INTEGER NOT NULL,
    annee_scolaire_id INTEGER NOT NULL,
    date DATE NOT NULL,
    contenu TEXT NOT NULL,
    ess BOOLEAN,
    wisc BOOLEAN,
    presence_famille BOOLEAN,
    entretien_telephonique BOOLEAN,
    date_archivage DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (eleve_archive_id) REFERENCES eleves_archives(id) ON DELETE CASCADE,
    FOREIGN KEY (annee_scolaire_id) REFERENCES archives_annees_scolaires(id) ON DELETE CASCADE
))sql",
    "CREATE INDEX IF NOT EXISTS idx_eleves_archives_annee ON eleves_archives(annee_scolaire_id)",
    "CREATE INDEX IF NOT EXISTS idx_entretiens_archives_eleve ON entretiens_archives(eleve_archive_id)",
    "CREATE INDEX IF NOT EXISTS idx_entretiens_archives_annee ON entretiens_archives(annee_scolaire_id)",
};

// Each indexes a child column that references eleves or label_types; with foreign keys on, SQLite
// looks up child rows by these columns on every parent delete, which without an index scans the
// whole child table.
constexpr std::array kPupilIndexes = {
    "CREATE INDEX IF NOT EXISTS idx_accomp_eleve ON accompagnements(eleve_id)",
    "CREATE INDEX IF NOT EXISTS idx_entretiens_eleve ON entretiens(eleve_id)",
    "CREATE INDEX IF NOT EXISTS idx_eleve_labels_eleve ON eleve_labels(eleve_id)",
    "CREATE INDEX IF NOT EXISTS idx_eleve_labels_label ON eleve_labels(label_type_id)",
};

// Inserted in this order, so a new vault numbers them 1 to 4.
constexpr std::array kDefaultLabels = {"ULIS", "SEGPA", "PPO", "GPDS"};

// A week is unique by (week_number, year) and a day by (work_week_id, day_of_week), so a week
// holds at most one row per day number, and deleting a week deletes its days. A new week defaults
// to 27.0 target hours with zero totals and balances.
constexpr std::array kWorkCalendar = {
    R"sql(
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
))sql",
    R"sql(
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
))sql",
    "CREATE INDEX IF NOT EXISTS idx_work_weeks_year ON work_weeks(year, week_number)",
    "CREATE INDEX IF NOT EXISTS idx_work_days_week ON work_days(work_week_id)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_work_days_unique ON work_days(work_week_id, day_of_week)",
};

// N is deduced from each array, so one template serves arrays of every length; the string literals
// in the arrays were deduced as const char*, matching the parameter.
template <std::size_t N>
void exec_all(Database& db, const std::array<const char*, N>& statements) {
  // Runs the statements in array order and stops at the first that throws, leaving the rest unrun;
  // the exception reaches init_schema's catch.
  for (const char* sql : statements) db.exec(sql);
}

void insert_default_labels(Database& db) {
  for (const char* label : kDefaultLabels) {
    // ?1 appears twice but binds one value, the label. The NOT EXISTS test makes a second run
    // insert nothing where a plain INSERT would fail on the UNIQUE nom: with ULIS present, the
    // SELECT yields no row and raises no error.
    db.execute(
        "INSERT INTO label_types (nom) SELECT ?1 "
        "WHERE NOT EXISTS (SELECT 1 FROM label_types WHERE nom = ?1)",
        {label});
  }
}

}  // namespace

void init_schema(Database& db) {
  // Switching enforcement has no effect inside a transaction, so it comes first.
  db.exec("PRAGMA foreign_keys = ON");
  // When the caller already has a transaction open, none is begun here and the error path leaves
  // the rollback to the caller.
  const bool own_transaction = !db.in_transaction();
  if (own_transaction) db.begin();
  // The order follows dependencies: the settings row needs its table, each index needs its table,
  // and the labels need label_types from kCoreTables.
  try {
    db.exec(kSettings);
    db.execute(kSettingsRow);
    exec_all(db, kCoreTables);
    exec_all(db, kTaskIndexes);
    exec_all(db, kArchiveTables);
    exec_all(db, kPupilIndexes);
    insert_default_labels(db);
    exec_all(db, kWorkCalendar);
    db.commit();
  } catch (...) {
    // The first error is the one worth reporting; a rollback that fails too
    // leaves the transaction to be rolled back when the connection closes.
    if (own_transaction) {
      // The rollback undoes every table, index and row created since begin(), since SQLite's
      // schema changes are transactional.
      try {
        db.rollback();
      } catch (const DbError&) {
      }
    }
    // A bare throw rethrows the exception being handled, whatever its type, never a DbError the
    // rollback raised.
    throw;
  }
}

}  // namespace qs::vault
