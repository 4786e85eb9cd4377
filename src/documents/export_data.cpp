/*
 * Turns vault rows into the records the interview documents are built from, for both live and
 * archived pupils. Each reader runs one statement through the given connection, and the shared
 * helpers map a row to a record by column name. The pupil readers give nullopt when no row
 * matches, while the list readers give an empty list.
 */
#include "documents/export_data.h"

namespace qs::documents {

namespace {

// The four flags are stored as integers, and any non-zero value reads as true.
EntretienRecord entretien_from(const vault::Row& row) {
  EntretienRecord e;
  e.date = row["date"].as_text();
  e.contenu = row["contenu"].as_text();
  e.presence_famille = row["presence_famille"].as_int() != 0;
  e.entretien_telephonique = row["entretien_telephonique"].as_int() != 0;
  e.ess = row["ess"].as_int() != 0;
  e.wisc = row["wisc"].as_int() != 0;
  return e;
}

// Keeps the rows' order, so the statement's ORDER BY decides the record's order.
Entretiens entretiens_from(const std::vector<vault::Row>& rows) {
  Entretiens out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(entretien_from(row));
  return out;
}

// The pupil's fields that live and archived pupils share; the school's name
// is in the column `etablissement`.
EleveRecord eleve_from(const vault::Row& row, const char* etablissement) {
  EleveRecord eleve;
  eleve.nom = row["nom"].as_text();
  eleve.prenom = row["prenom"].as_text();
  eleve.date_naissance = row["date_naissance"].as_optional_text();
  eleve.classe = row["classe"].as_optional_text();
  eleve.genre = row["sexe"].as_optional_text();
  eleve.etablissement = row[etablissement].as_optional_text();
  return eleve;
}

}  // namespace

std::optional<EleveRecord> read_eleve(vault::Database& db, long long eleve_id) {
  // The LEFT JOIN keeps a pupil whose school row is missing, and its `etablissement` column then
  // reads as null; the alias matches the column name passed to eleve_from below.
  auto row = db.query_one(
      "SELECT e.nom, e.prenom, e.date_naissance, e.classe, e.etablissement_id, e.sexe, et.nom AS etablissement "
      "FROM eleves e LEFT JOIN etablissements et ON et.id = e.etablissement_id WHERE e.id = ?",
      {eleve_id});
  if (!row) return std::nullopt;
  return eleve_from(*row, "etablissement");
}

Accompagnements read_accompagnements(vault::Database& db, long long eleve_id) {
  Accompagnements out;
  for (const auto& row : db.query("SELECT type FROM accompagnements WHERE eleve_id = ? ORDER BY id", {eleve_id})) {
    out.push_back(AccompagnementRecord{row["type"].as_text()});
  }
  return out;
}

Entretiens read_entretiens(vault::Database& db, long long eleve_id) {
  return entretiens_from(db.query(
      "SELECT id, date, contenu, entretien_telephonique, presence_famille, ess, wisc FROM entretiens "
      "WHERE eleve_id = ? ORDER BY date DESC",
      {eleve_id}));
}

// Unlike read_eleve, this is an inner JOIN, so an archived pupil whose school-year row is missing
// yields no row and therefore nullopt.
std::optional<EleveRecord> read_eleve_archive(vault::Database& db, long long eleve_archive_id) {
  auto row = db.query_one(
      "SELECT ea.nom, ea.prenom, ea.date_naissance, ea.classe, ea.sexe, ea.etablissement_nom, a.annee_debut, "
      "a.annee_fin FROM eleves_archives ea JOIN archives_annees_scolaires a ON a.id = ea.annee_scolaire_id "
      "WHERE ea.id = ?",
      {eleve_archive_id});
  if (!row) return std::nullopt;
  EleveRecord eleve = eleve_from(*row, "etablissement_nom");
  // Only archived pupils carry these years; read_eleve leaves them unset.
  eleve.annee_debut = (*row)["annee_debut"].as_int();
  eleve.annee_fin = (*row)["annee_fin"].as_int();
  return eleve;
}

// Same mapping as read_entretiens, keyed on the archived pupil's id.
Entretiens read_entretiens_archives(vault::Database& db, long long eleve_archive_id) {
  return entretiens_from(db.query(
      "SELECT date, contenu, entretien_telephonique, presence_famille, ess, wisc FROM entretiens_archives "
      "WHERE eleve_archive_id = ? ORDER BY date DESC",
      {eleve_archive_id}));
}

}  // namespace qs::documents
