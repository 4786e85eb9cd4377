// A vault database with the full schema in a temporary folder, and short
// helpers that write schools, pupils and interviews the way the pupil pages
// store them. Shared by the archive and statistics tests.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "vault/db.h"
#include "vault/migrations/migrator.h"
#include "vault/schema.h"

namespace qs::test {

// The defaults make a complete pupil on their own, so a test sets only the fields it checks;
// niveau and date_naissance stay empty unless a test gives them.
struct PupilFields {
  std::string nom = "DUPONT";
  std::string prenom = "Jean";
  std::string sexe = "other";
  std::optional<std::string> niveau = std::nullopt;
  std::optional<std::string> date_naissance = std::nullopt;
  std::string classe = "3ème C";
};

// The four optional flags default to 0, not to an empty value, so a test gets an absent flag only
// by setting it to std::nullopt.
struct InterviewFlags {
  std::optional<int> presence_famille = 0;
  std::optional<int> wisc = 0;
  std::optional<int> ess = 0;
  std::optional<int> entretien_telephonique = 0;
  int observations_classe = 0;
};

class RecordsDb {
  TempDir dir_;  // declared first: it outlives the connection

 public:
  // Creates vault.db in the temporary folder, turns foreign key checks on, builds the schema and
  // applies the migrations. It then commits, so every helper starts from a committed, fully
  // migrated database.
  RecordsDb() {
    db = vault::Database::open(dir_.path() / "vault.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec("PRAGMA foreign_keys = ON");
    vault::init_schema(db);
    vault::run_migrations(db, false);
    db.commit();
  }

  long long school(const std::string& nom) {
    db.execute("INSERT INTO etablissements(nom) VALUES (?)", {nom});
    return commit_id();
  }

  // Phone and commentaire are fixed in the SQL text, so every pupil written here carries the same
  // two values whatever the fields say.
  long long pupil(long long school_id, const PupilFields& p = {}) {
    db.execute(
        "INSERT INTO eleves(nom, prenom, sexe, niveau, date_naissance, classe, etablissement_id, phone, commentaire) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 612345678, 'suivi régulier')",
        {p.nom, p.prenom, p.sexe, p.niveau, p.date_naissance, p.classe, school_id});
    return commit_id();
  }

  long long interview(long long pupil_id, const std::string& date, const InterviewFlags& f = {},
                      const std::string& contenu = "Compte rendu") {
    db.execute(
        "INSERT INTO entretiens(eleve_id, date, contenu, presence_famille, wisc, ess, entretien_telephonique, "
        "observations_classe) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {pupil_id, date, contenu, f.presence_famille, f.wisc, f.ess, f.entretien_telephonique, f.observations_classe});
    return commit_id();
  }

  // The default condition "1" is true for every row, so count("eleves") counts the whole table.
  // Both table and where are pasted into the SQL text as given.
  long long count(const std::string& table, const std::string& where = "1") {
    return db.scalar("SELECT count(*) FROM " + table + " WHERE " + where).as_int();
  }

  vault::Database db;

 private:
  // The rowid is read before the commit so it belongs to the insert just made. Each helper commits
  // its own row, so tests read committed data.
  long long commit_id() {
    const long long id = db.last_insert_rowid();
    db.commit();
    return id;
  }
};

}  // namespace qs::test
