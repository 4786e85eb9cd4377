/*
 * Moves one school year's live interviews into the archive inside a single transaction.
 * selectionner reads the year's interviews once, ordered by pupil, and packs their ids and their
 * distinct pupil ids into two JSON arrays. copier_eleves then copies each pupil not yet copied for
 * the year, and copier_entretiens copies each interview under its pupil's copy. Only after the
 * copied count matches the selection are the live interviews deleted, then the pupils left with no
 * live interview, and finally the year is recounted. Any throw before commit leaves tx to roll
 * back every step, including a newly inserted year row.
 */
#include "archive/archiver.h"

#include <stdexcept>
#include <string>

#include "archive/archive_years.h"

namespace qs::archive {

namespace {

// The ids of the interviews to move and of their pupils, as JSON arrays that
// the statements below read with json_each: one parameter, whatever the count.
struct Selection {
  std::string entretiens = "[";
  std::string eleves = "[";
  long long nb_entretiens = 0;
};

Selection selectionner(vault::Database& db, const AnneeScolaire& annee) {
  Selection s;
  long long dernier_eleve = -1;
  // The join leaves out interviews without a live pupil; ordering by pupil keeps each pupil's rows
  // together, which the duplicate check below relies on.
  auto stmt = db.prepare("SELECT en.id, en.eleve_id FROM entretiens en JOIN eleves e ON e.id = en.eleve_id WHERE " +
                         sql_date_dans_annee("en.date") + " ORDER BY en.eleve_id, en.date, en.id");
  stmt.bind_all({annee.debut, annee.fin});
  while (stmt.step()) {
    const long long eleve = stmt.column(1).as_int();
    // The post-increment yields 0 only for the first row, so that row gets no comma; rows (10,3),
    // (11,3), (12,5) give "[10,11,12]" and pupils "[3,5]".
    s.entretiens += (s.nb_entretiens++ ? "," : "") + std::to_string(stmt.column(0).as_int());
    // A pupil id is added only when it differs from the previous row's; -1 marks that no pupil has
    // been seen yet.
    if (eleve != dernier_eleve) s.eleves += (dernier_eleve >= 0 ? "," : "") + std::to_string(eleve);
    dernier_eleve = eleve;
  }
  s.entretiens += "]";
  s.eleves += "]";
  return s;
}

// One copy per pupil and year: pupils copied by an earlier run keep theirs.
void copier_eleves(vault::Database& db, long long annee_id, const std::string& eleves) {
  // The LEFT JOIN keeps pupils without a school and stores a NULL school name for them; for the
  // others, the school's current name is stored beside its id.
  db.execute(
      "INSERT INTO eleves_archives(eleve_id, annee_scolaire_id, nom, prenom, phone, date_naissance, sexe, classe, "
      "  etablissement_id, etablissement_nom, commentaire) "
      "SELECT e.id, ?2, e.nom, e.prenom, e.phone, e.date_naissance, e.sexe, e.classe, e.etablissement_id, et.nom, "
      "  e.commentaire "
      "FROM eleves e LEFT JOIN etablissements et ON et.id = e.etablissement_id "
      "WHERE e.id IN (SELECT value FROM json_each(?1)) "
      "  AND NOT EXISTS (SELECT 1 FROM eleves_archives ea WHERE ea.eleve_id = e.id AND ea.annee_scolaire_id = ?2) "
      "ORDER BY e.id",
      {eleves, annee_id});
}

long long copier_entretiens(vault::Database& db, long long annee_id, const std::string& entretiens) {
  // Each interview joins its pupil's copy for this year, so an interview whose pupil has no copy
  // is not inserted and the returned count falls short; ORDER BY j.key inserts the rows in
  // selection order.
  return db.execute(
      "INSERT INTO entretiens_archives(entretien_id, eleve_archive_id, annee_scolaire_id, date, contenu, ess, wisc, "
      "  presence_famille, entretien_telephonique) "
      "SELECT en.id, ea.id, ?2, en.date, en.contenu, en.ess, en.wisc, en.presence_famille, en.entretien_telephonique "
      "FROM json_each(?1) j JOIN entretiens en ON en.id = j.value "
      "  JOIN eleves_archives ea ON ea.eleve_id = en.eleve_id AND ea.annee_scolaire_id = ?2 "
      "ORDER BY j.key",
      {entretiens, annee_id});
}

}  // namespace

ResultatArchivage archiver_annee(vault::Database& db, const AnneeScolaire& annee,
                                 const std::function<void()>& on_existing_archive) {
  vault::Transaction tx(db);
  ResultatArchivage r;
  if (auto id = trouver_annee_archivee(db, annee)) {
    r.annee_existante = true;
    r.annee_id = *id;
    if (on_existing_archive) on_existing_archive();
  } else {
    db.execute("INSERT INTO archives_annees_scolaires(annee_debut, annee_fin) VALUES (?, ?)", {annee.debut, annee.fin});
    // The new year's id, used as annee_scolaire_id by every copy below.
    r.annee_id = db.last_insert_rowid();
  }
  const Selection s = selectionner(db, annee);
  if (s.nb_entretiens == 0) {
    r.rien_a_archiver = true;
    if (!r.annee_existante) r.annee_id = 0;
    return r;  // the transaction rolls back: a year row inserted above is not kept
  }
  copier_eleves(db, r.annee_id, s.eleves);
  r.nb_entretiens = copier_entretiens(db, r.annee_id, s.entretiens);
  // A short copy throws before any deletion, so the rollback leaves the live rows in place.
  if (r.nb_entretiens != s.nb_entretiens) throw std::runtime_error("copie incomplète des entretiens");
  db.execute("DELETE FROM entretiens WHERE id IN (SELECT value FROM json_each(?))", {s.entretiens});
  // Only pupils of this selection are candidates, and any of them still holding interviews from
  // other years stay live.
  r.nb_eleves_retires = db.execute(
      "DELETE FROM eleves WHERE id IN (SELECT value FROM json_each(?)) "
      "AND NOT EXISTS (SELECT 1 FROM entretiens en WHERE en.eleve_id = eleves.id)",
      {s.eleves});
  // Recounts from the archive tables, so a year that already had copies gets totals for all runs,
  // not just this one.
  recompter_annee(db, r.annee_id, true);
  tx.commit();
  return r;
}

}  // namespace qs::archive
