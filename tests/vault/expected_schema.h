// The vault schema written out as data (columns, keys, unique constraints,
// indexes) and the checks that compare a live database with it. The tables
// below are the reference; they are deliberately not derived from the SQL of
// init_schema or of the migrations.
#pragma once

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "vault/db.h"

namespace qs::test {

struct ExpectedColumn {
  ExpectedColumn(std::string name_, std::string type_, bool notnull_ = false, std::string dflt_ = "",
                 bool pk_ = false)
      : name(std::move(name_)), type(std::move(type_)), notnull(notnull_), dflt(std::move(dflt_)), pk(pk_) {}

  // Compared exactly with the live column name, so a renamed column shows up as a mismatch.
  std::string name;
  std::string type;  // declared type, "" for none
  bool notnull = false;
  // Kept with its quotes, so "'Jamais'" is the SQL text literal and "9" is a number; describe()
  // shows an empty value as "-".
  std::string dflt;  // default as written in the schema, "" for none
  // Marks the column's place in the primary key; only the shared `id` column sets it.
  bool pk = false;
};

struct ExpectedForeignKey {
  std::string from;
  std::string table;
  std::string to;
  std::string on_delete;  // "NO ACTION" when there is no rule
};

// A table's expected shape; columns are compared in declared order, while foreign keys and unique
// constraints are compared as sorted sets.
struct ExpectedTable {
  std::string name;
  // True unless the CREATE TABLE text contains AUTOINCREMENT; `settings` and `brouillon` set it to
  // false.
  bool autoincrement = true;
  std::vector<ExpectedColumn> columns;
  std::vector<ExpectedForeignKey> foreign_keys;
  // Each inner list holds the columns of one UNIQUE constraint in key order, rendered as e.g.
  // "(eleve_id, label_type_id)".
  std::vector<std::vector<std::string>> unique_constraints;
};

// An index made by CREATE INDEX; indexes that SQLite builds for UNIQUE constraints are checked per
// table instead.
struct ExpectedIndex {
  ExpectedIndex(std::string name_, std::string table_, std::vector<std::string> columns_, bool unique_ = false)
      : name(std::move(name_)), table(std::move(table_)), columns(std::move(columns_)), unique(unique_) {}

  std::string name;
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
};

struct ExpectedSchema {
  std::vector<ExpectedTable> tables;
  std::vector<ExpectedIndex> indexes;

  // Returns a reference into `tables` so callers can edit a copied schema in place; the name must
  // be one of the tables.
  ExpectedTable& table(const std::string& name) {
    return *std::find_if(tables.begin(), tables.end(),
                         [&](const ExpectedTable& t) { return t.name == name; });
  }
};

// The schema every handler works on: a vault at the latest version.
inline ExpectedSchema final_schema() {
  // Shared default of every created_at, updated_at and date_archivage column.
  const std::string ts = "CURRENT_TIMESTAMP";
  const ExpectedColumn id{"id", "INTEGER", false, "", true};
  ExpectedSchema s;
  s.tables = {
      {"settings",
       false,
       {id,
        {"start_month", "INTEGER", true, "9"},
        {"start_day", "INTEGER", true, "1"},
        {"archiving_period", "TEXT", true, "'Jamais'"},
        {"font_size", "TEXT", true, "'Standard'"},
        {"timeout_session", "INTEGER", false, "60"},
        {"details", "TEXT", false, "''"},
        {"updated_at", "DATETIME", false, ts}},
       {},
       {}},
      {"etablissements",
       true,
       {id,
        {"nom", "TEXT", true},
        {"type", "TEXT"},
        {"created_at", "DATETIME", false, ts},
        {"test_migration", "TEXT", false, "'test_ok'"}},
       {},
       {{"nom"}}},
      {"eleves",
       true,
       {id,
        {"nom", "TEXT", true},
        {"prenom", "TEXT", true},
        {"date_naissance", "DATE"},
        {"sexe", "TEXT", true, "'other'"},
        {"classe", "TEXT"},
        {"niveau", "TEXT"},
        {"etablissement_id", "INTEGER", true},
        {"phone", "INTEGER"},
        {"commentaire", "", false, "''"},
        {"created_at", "DATETIME", false, ts}},
       {{"etablissement_id", "etablissements", "id", "RESTRICT"}},
       {}},
      {"accompagnements",
       true,
       {id, {"eleve_id", "INTEGER", true}, {"type", "TEXT"}, {"details", "TEXT"}},
       {{"eleve_id", "eleves", "id", "CASCADE"}},
       {}},
      {"label_types",
       true,
       {id, {"nom", "TEXT", true}, {"created_at", "DATETIME", false, ts}},
       {},
       {{"nom"}}},
      {"eleve_labels",
       true,
       {id,
        {"eleve_id", "INTEGER", true},
        {"label_type_id", "INTEGER", true},
        {"date_ajout", "DATETIME", false, ts}},
       {{"eleve_id", "eleves", "id", "CASCADE"}, {"label_type_id", "label_types", "id", "CASCADE"}},
       {{"eleve_id", "label_type_id"}}},
      {"entretiens",
       true,
       {id,
        {"eleve_id", "INTEGER", true},
        {"date", "DATE", true},
        {"contenu", "TEXT", true},
        {"ess", "BOOLEAN"},
        {"wisc", "BOOLEAN"},
        {"presence_famille", "BOOLEAN"},
        {"entretien_telephonique", "BOOLEAN"},
        {"created_at", "DATETIME", false, ts},
        {"observations_classe", "BOOLEAN", false, "0"}},
       {{"eleve_id", "eleves", "id", "CASCADE"}},
       {}},
      {"brouillon",
       false,
       {id,
        {"nom", "TEXT", false, "''"},
        {"prenom", "TEXT", false, "''"},
        {"date_naissance", "DATE", false, "''"},
        {"gender", "TEXT", false, "''"},
        {"classe", "TEXT", false, "''"},
        {"etablissement_id", "INTEGER", false, "0"},
        {"commentaire", "TEXT", false, "''"},
        {"presence_famille", "BOOLEAN", false, "0"},
        {"entretien_telephonique", "BOOLEAN", false, "0"},
        {"contenu", "TEXT", false, "''"},
        {"plans", "TEXT", false, "'[]'"},
        {"details", "TEXT", false, "'{}'"},
        {"updated_at", "DATETIME", false, ts}},
       {},
       {}},
      {"tasks",
       true,
       {id,
        {"contenu", "TEXT", true},
        {"color", "TEXT", false, "'gray'"},
        {"date_realisation", "DATE"},
        {"eleve_id", "INTEGER"},
        {"etablissement_id", "INTEGER"},
        {"created_at", "DATETIME", false, ts}},
       {{"eleve_id", "eleves", "id", "CASCADE"},
        {"etablissement_id", "etablissements", "id", "CASCADE"}},
       {}},
      {"archives_annees_scolaires",
       true,
       {id,
        {"annee_debut", "INTEGER", true},
        {"annee_fin", "INTEGER", true},
        {"date_archivage", "DATETIME", false, ts},
        {"nombre_eleves", "INTEGER", false, "0"},
        {"nombre_entretiens", "INTEGER", false, "0"}},
       {},
       {{"annee_debut", "annee_fin"}}},
      {"eleves_archives",
       true,
       {id,
        {"eleve_id", "INTEGER", true},
        {"annee_scolaire_id", "INTEGER", true},
        {"nom", "TEXT", true},
        {"prenom", "TEXT", true},
        {"phone", "INTEGER"},
        {"date_naissance", "DATE"},
        {"sexe", "TEXT", true, "'other'"},
        {"classe", "TEXT"},
        {"etablissement_id", "INTEGER"},
        {"etablissement_nom", "TEXT"},
        {"commentaire", "TEXT", false, "''"},
        {"date_archivage", "DATETIME", false, ts}},
       {{"annee_scolaire_id", "archives_annees_scolaires", "id", "CASCADE"}},
       {{"eleve_id", "annee_scolaire_id"}}},
      {"entretiens_archives",
       true,
       {id,
        {"entretien_id", "INTEGER", true},
        {"eleve_archive_id", "INTEGER", true},
        {"annee_scolaire_id", "INTEGER", true},
        {"date", "DATE", true},
        {"contenu", "TEXT", true},
        {"ess", "BOOLEAN"},
        {"wisc", "BOOLEAN"},
        {"presence_famille", "BOOLEAN"},
        {"entretien_telephonique", "BOOLEAN"},
        {"date_archivage", "DATETIME", false, ts}},
       {{"eleve_archive_id", "eleves_archives", "id", "CASCADE"},
        {"annee_scolaire_id", "archives_annees_scolaires", "id", "CASCADE"}},
       {}},
      {"work_weeks",
       true,
       {id,
        {"week_number", "INTEGER", true},
        {"year", "INTEGER", true},
        {"date_start", "DATE", true},
        {"date_end", "DATE", true},
        {"is_vacation", "BOOLEAN", false, "0"},
        {"weekly_target_hours", "DECIMAL(5,2)", false, "27.0"},
        {"total_hours", "DECIMAL(5,2)", false, "0"},
        {"hours_balance", "DECIMAL(5,2)", false, "0"},
        {"cumulative_balance", "DECIMAL(5,2)", false, "0"},
        {"created_at", "DATETIME", false, ts},
        {"updated_at", "DATETIME", false, ts}},
       {},
       {{"week_number", "year"}}},
      {"work_days",
       true,
       {id,
        {"work_week_id", "INTEGER", true},
        {"day_of_week", "INTEGER", true},
        {"morning_location", "TEXT"},
        {"morning_start", "TIME"},
        {"morning_end", "TIME"},
        {"morning_hours", "DECIMAL(4,2)", false, "0"},
        {"afternoon_location", "TEXT"},
        {"afternoon_start", "TIME"},
        {"afternoon_end", "TIME"},
        {"afternoon_hours", "DECIMAL(4,2)", false, "0"},
        {"total_hours", "DECIMAL(4,2)", false, "0"}},
       {{"work_week_id", "work_weeks", "id", "CASCADE"}},
       {}},
  };
  // The one unique index here, idx_work_days_unique, keeps a week to one row per day_of_week.
  s.indexes = {
      {"idx_tasks_eleve_id", "tasks", {"eleve_id"}},
      {"idx_tasks_date", "tasks", {"date_realisation"}},
      {"idx_tasks_etablissement", "tasks", {"eleve_id", "date_realisation"}},
      {"idx_eleves_archives_annee", "eleves_archives", {"annee_scolaire_id"}},
      {"idx_entretiens_archives_eleve", "entretiens_archives", {"eleve_archive_id"}},
      {"idx_entretiens_archives_annee", "entretiens_archives", {"annee_scolaire_id"}},
      {"idx_accomp_eleve", "accompagnements", {"eleve_id"}},
      {"idx_entretiens_eleve", "entretiens", {"eleve_id"}},
      {"idx_eleve_labels_eleve", "eleve_labels", {"eleve_id"}},
      {"idx_eleve_labels_label", "eleve_labels", {"label_type_id"}},
      {"idx_work_weeks_year", "work_weeks", {"year", "week_number"}},
      {"idx_work_days_week", "work_days", {"work_week_id"}},
      {"idx_work_days_unique", "work_days", {"work_week_id", "day_of_week"}, true},
  };
  return s;
}

// A new vault as created, before any migration: `etablissements` has no
// `test_migration`, and `entretiens` has `observations_classe` without
// default between `presence_famille` and `entretien_telephonique`.
inline ExpectedSchema creation_schema() {
  // Starts from the final schema and undoes the migrations, so both reference schemas share every
  // table they do not change.
  ExpectedSchema s = final_schema();
  // test_migration is the last column of etablissements, so pop_back removes exactly that column.
  s.table("etablissements").columns.pop_back();
  auto& entretiens = s.table("entretiens").columns;
  // Drops observations_classe, which is last in the final layout and has default "0", before it is
  // put back at its creation position.
  entretiens.pop_back();
  // The search runs after pop_back, so the iterator is still valid when insert uses it.
  const auto telephone = std::find_if(entretiens.begin(), entretiens.end(), [](const ExpectedColumn& c) {
    return c.name == "entretien_telephonique";
  });
  // Inserting before the found column turns "presence_famille, entretien_telephonique, created_at,
  // observations_classe" into "presence_famille, observations_classe, entretien_telephonique,
  // created_at", with no default.
  entretiens.insert(telephone, ExpectedColumn{"observations_classe", "BOOLEAN"});
  return s;
}

// ---------------------------------------------------------------------------
// Reading the live schema, rendered as comparable lines.

inline std::string describe(const ExpectedColumn& c) {
  // For the shared id column this gives "id type=INTEGER notnull=false default=- pk=true";
  // expected and live columns both pass through here, so they compare as plain strings.
  return fmt::format("{} type={} notnull={} default={} pk={}", c.name, c.type, c.notnull,
                     c.dflt.empty() ? "-" : c.dflt, c.pk);
}

inline std::string describe(const ExpectedForeignKey& fk) {
  // Example: "eleve_id -> eleves.id on delete CASCADE".
  return fmt::format("{} -> {}.{} on delete {}", fk.from, fk.table, fk.to, fk.on_delete);
}

inline std::string describe(const ExpectedIndex& i) {
  // Example: "idx_work_days_unique on work_days(work_week_id, day_of_week) unique=true".
  return fmt::format("{} on {}({}) unique={}", i.name, i.table, fmt::join(i.columns, ", "), i.unique);
}

// Lists an index's columns in key order, which is why "(a, b)" and "(b, a)" count as different
// constraints.
inline std::vector<std::string> index_columns(vault::Database& db, const std::string& index) {
  std::vector<std::string> columns;
  for (const auto& r : db.query("SELECT name FROM pragma_index_info(?) ORDER BY seqno", {index})) {
    columns.push_back(r["name"].as_text());
  }
  return columns;
}

inline std::vector<std::string> live_columns(vault::Database& db, const std::string& table) {
  std::vector<std::string> lines;
  // table_xinfo also lists hidden columns; ordering by cid keeps the declared order so column
  // position is checked.
  for (const auto& r : db.query("SELECT * FROM pragma_table_xinfo(?) ORDER BY cid", {table})) {
    // The live row is turned into an ExpectedColumn and rendered by the same describe() that
    // renders the expected one.
    lines.push_back(describe(ExpectedColumn{r["name"].as_text(), r["type"].as_text(),
                                            r["notnull"].as_int() != 0, r["dflt_value"].as_text(),
                                            r["pk"].as_int() != 0}) +
                    (r["hidden"].as_int() != 0 ? " hidden" : ""));
  }
  return lines;
}

inline std::vector<std::string> live_foreign_keys(vault::Database& db, const std::string& table) {
  std::vector<std::string> lines;
  for (const auto& r : db.query("SELECT * FROM pragma_foreign_key_list(?)", {table})) {
    lines.push_back(describe(ExpectedForeignKey{r["from"].as_text(), r["table"].as_text(),
                                                r["to"].as_text(), r["on_delete"].as_text()}));
  }
  // Sorted so the order in which constraints are declared does not matter; expect_schema sorts its
  // expected lines the same way.
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline std::vector<std::string> live_unique_constraints(vault::Database& db, const std::string& table) {
  std::vector<std::string> lines;
  // Origin 'u' keeps only indexes that SQLite creates for UNIQUE constraints; primary-key indexes
  // ('pk') and CREATE INDEX ones ('c') are left out.
  for (const auto& r : db.query("SELECT name FROM pragma_index_list(?) WHERE origin = 'u'", {table})) {
    // Renders each constraint like the expected strings, e.g. "(week_number, year)".
    lines.push_back(fmt::format("({})", fmt::join(index_columns(db, r["name"].as_text()), ", ")));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

inline bool live_autoincrement(vault::Database& db, const std::string& table) {
  // Reads the stored CREATE TABLE statement and looks for the keyword there.
  const std::string sql =
      db.scalar("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table}).as_text();
  std::string upper;
  // The cast to unsigned char keeps toupper defined for bytes above 127; uppercasing makes the
  // search match the keyword in any case.
  for (char c : sql) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A substring test on the whole statement.
  return upper.find("AUTOINCREMENT") != std::string::npos;
}

// Compares the whole live schema of `db` with `expected`: the set of tables,
// every table's columns in order, its foreign keys, unique constraints and
// AUTOINCREMENT, and the set of explicit indexes. No view or trigger exists.
inline void expect_schema(vault::Database& db, const ExpectedSchema& expected) {
  // Expected names are sorted because the live query returns tables in name order.
  std::vector<std::string> expected_tables;
  for (const auto& t : expected.tables) expected_tables.push_back(t.name);
  std::sort(expected_tables.begin(), expected_tables.end());
  std::vector<std::string> tables;
  // Leaves out SQLite's own tables such as sqlite_sequence; the ESCAPE makes "_" a literal
  // underscore, not the LIKE wildcard for any one character.
  for (const auto& r : db.query("SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name")) {
    tables.push_back(r[0].as_text());
  }
  // EXPECT_ rather than ASSERT_ so one run reports every difference instead of stopping at the
  // first.
  EXPECT_EQ(tables, expected_tables);
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE type IN ('view', 'trigger')").as_int(), 0);

  // Walks only the expected tables; a missing or extra table has already failed the check above.
  for (const auto& t : expected.tables) {
    // Adds the table name to every failure message raised inside this loop.
    SCOPED_TRACE("table " + t.name);
    std::vector<std::string> columns;
    for (const auto& c : t.columns) columns.push_back(describe(c));
    // Not sorted: column order is part of the schema being checked.
    EXPECT_EQ(live_columns(db, t.name), columns);

    std::vector<std::string> fks;
    for (const auto& fk : t.foreign_keys) fks.push_back(describe(fk));
    std::sort(fks.begin(), fks.end());
    EXPECT_EQ(live_foreign_keys(db, t.name), fks);

    std::vector<std::string> uniques;
    for (const auto& u : t.unique_constraints) uniques.push_back(fmt::format("({})", fmt::join(u, ", ")));
    std::sort(uniques.begin(), uniques.end());
    EXPECT_EQ(live_unique_constraints(db, t.name), uniques);

    // A table the database lacks is already reported above.
    EXPECT_EQ(live_autoincrement(db, t.name), t.autoincrement);
  }

  std::vector<std::string> indexes;
  for (const auto& r : db.query("SELECT m.name, m.tbl_name, l.\"unique\" AS uniq FROM sqlite_master m "
                                "JOIN pragma_index_list(m.tbl_name) l ON l.name = m.name "
                                "WHERE m.type = 'index' AND l.origin = 'c' ORDER BY m.name")) {
    const std::string name = r["name"].as_text();
    indexes.push_back(describe(ExpectedIndex{name, r["tbl_name"].as_text(), index_columns(db, name),
                                             r["uniq"].as_int() != 0}));
  }
  std::vector<std::string> expected_indexes;
  for (const auto& i : expected.indexes) expected_indexes.push_back(describe(i));
  // Each line starts with the index name followed by a space, so sorting lines gives the same name
  // order as the query's ORDER BY.
  std::sort(expected_indexes.begin(), expected_indexes.end());
  EXPECT_EQ(indexes, expected_indexes);
}

}  // namespace qs::test
