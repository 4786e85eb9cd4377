/*
 * Moves chosen pupil copies of one archived year back into the live tables inside one transaction.
 * For each copy it finds or creates the live school, then updates or creates the live pupil,
 * reinserts the archived interviews under that pupil, and deletes the copy together with its
 * interviews. Afterwards the year row is deleted once it has no copies left; otherwise its counts
 * are recounted and its archiving time is kept. An unknown year returns nullopt, and a malformed
 * id throws, leaving the transaction uncommitted.
 */
#include "archive/restore.h"

#include <stdexcept>

#include "archive/archive_years.h"
#include "archive/integer_text.h"

namespace qs::archive {

namespace {

using vault::Database;
using vault::Row;
using vault::Value;

long long lire_identifiant(const std::string& text) {
  const auto id = parse_integer(text);
  // A malformed id aborts the whole restore, not just that entry.
  if (!id) throw std::invalid_argument("identifiant d'élève invalide « " + text + " »");
  return *id;
}

// The live school of a copy: the same school when it still exists (whatever
// its name now), else a school of the copied name, created when none exists.
// NULL when the copy holds no school.
Value resoudre_etablissement(Database& db, const Row& copie) {
  const Value& id = copie["etablissement_id"];
  const std::string nom = copie["etablissement_nom"].as_text();
  // A NULL or 0 id, or an empty stored name, means the copy had no school.
  if (id.is_null() || id.as_int() == 0 || nom.empty()) return Value();
  // The original school is reused even when it has been renamed since the copy.
  if (db.query_one("SELECT 1 FROM etablissements WHERE id = ?", {id})) return id;
  const std::string par_nom = "SELECT id FROM etablissements WHERE nom = ?";
  if (auto found = db.query_one(par_nom, {nom})) return (*found)[0];
  // If the insert throws DbError, the name is looked up once more, and NULL is returned when it is
  // still absent.
  try {
    db.execute("INSERT INTO etablissements(nom) VALUES (?)", {nom});
    return Value(static_cast<long long>(db.last_insert_rowid()));
  } catch (const vault::DbError&) {
    auto again = db.query_one(par_nom, {nom});
    return again ? (*again)[0] : Value();
  }
}

// The live pupil of a copy, updated from it when it is still live (live ids
// are never reused), else created anew. Returns its id.
long long resoudre_eleve(Database& db, const Row& copie, const Value& etablissement) {
  const Value& eleve_id = copie["eleve_id"];
  // A copy without an original pupil id, or whose pupil is no longer in the live table, goes to
  // the insert below and gets a new id.
  if (!eleve_id.is_null() && db.query_one("SELECT 1 FROM eleves WHERE id = ?", {eleve_id})) {
    // The live pupil's fields are overwritten with the copy's values, including the school
    // resolved above.
    db.execute(
        "UPDATE eleves SET nom = ?1, prenom = ?2, phone = ?3, date_naissance = ?4, sexe = ?5, classe = ?6, "
        "etablissement_id = ?7, commentaire = ?8 WHERE id = ?9",
        {copie["nom"], copie["prenom"], copie["phone"], copie["date_naissance"], copie["sexe"], copie["classe"],
         etablissement, copie["commentaire"], eleve_id});
    return eleve_id.as_int();
  }
  db.execute(
      "INSERT INTO eleves(nom, prenom, phone, date_naissance, sexe, classe, etablissement_id, commentaire) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {copie["nom"], copie["prenom"], copie["phone"], copie["date_naissance"], copie["sexe"], copie["classe"],
       etablissement, copie["commentaire"]});
  return db.last_insert_rowid();
}

// Moves one copy back; returns the number of interviews restored.
long long restaurer_copie(Database& db, const Row& copie) {
  const long long copie_id = copie["id"].as_int();
  const long long eleve_id = resoudre_eleve(db, copie, resoudre_etablissement(db, copie));
  // Interviews get new live ids and are inserted in archived id order; the returned count is the
  // number of rows inserted.
  const long long nb = db.execute(
      "INSERT INTO entretiens(eleve_id, date, contenu, ess, wisc, presence_famille, entretien_telephonique) "
      "SELECT ?, date, contenu, ess, wisc, presence_famille, entretien_telephonique FROM entretiens_archives "
      "WHERE eleve_archive_id = ? ORDER BY id",
      {eleve_id, copie_id});
  // The interviews are deleted before the copy they refer to.
  db.execute("DELETE FROM entretiens_archives WHERE eleve_archive_id = ?", {copie_id});
  db.execute("DELETE FROM eleves_archives WHERE id = ?", {copie_id});
  return nb;
}

}  // namespace

std::optional<ResultatRestauration> restaurer_eleves(Database& db, long long annee_id,
                                                     const std::vector<std::string>& eleve_ids) {
  vault::Transaction tx(db);
  // An unknown year returns before anything is written.
  if (!db.query_one("SELECT 1 FROM archives_annees_scolaires WHERE id = ?", {annee_id})) return std::nullopt;
  ResultatRestauration r;
  for (const std::string& text : eleve_ids) {
    // The year condition skips ids of copies from another year, just as it skips ids that exist
    // nowhere.
    auto copie = db.query_one("SELECT * FROM eleves_archives WHERE id = ? AND annee_scolaire_id = ?",
                              {lire_identifiant(text), annee_id});
    if (!copie) continue;
    r.nb_entretiens += restaurer_copie(db, *copie);
    ++r.nb_eleves;
  }
  // When the last copy is gone the year row goes too, and annee_supprimee reports it; otherwise
  // the counts are refreshed and the archiving time is left as it was.
  if (db.scalar("SELECT count(*) FROM eleves_archives WHERE annee_scolaire_id = ?", {annee_id}).as_int() == 0) {
    db.execute("DELETE FROM archives_annees_scolaires WHERE id = ?", {annee_id});
    r.annee_supprimee = true;
  } else {
    recompter_annee(db, annee_id, false);
  }
  tx.commit();
  return r;
}

}  // namespace qs::archive
