/*
 * Reads the archive home's lists and recounts an archived year. The years to archive come from the
 * distinct dates of live interviews, which are mapped to school years in C++ and then counted in
 * SQL through the sql_date_dans_annee filter; each year also carries the id of any existing
 * archive with the same bounds. recompter_annee rewrites a year's stored counts from the archive
 * tables and is called by both archiving and restoring.
 */
#include "archive/archive_years.h"

#include <functional>
#include <set>

namespace qs::archive {

std::vector<vault::Row> lister_annees_archivees(vault::Database& db) {
  return db.query(
      "SELECT id, annee_debut, annee_fin, date_archivage, nombre_eleves, nombre_entretiens "
      "FROM archives_annees_scolaires ORDER BY annee_debut DESC, annee_fin DESC");
}

std::optional<long long> trouver_annee_archivee(vault::Database& db, const AnneeScolaire& annee) {
  auto row = db.query_one("SELECT id FROM archives_annees_scolaires WHERE annee_debut = ? AND annee_fin = ?",
                          {annee.debut, annee.fin});
  if (!row) return std::nullopt;
  return (*row)[0].as_int();
}

std::vector<AnneeAArchiver> lister_annees_a_archiver(vault::Database& db) {
  // std::greater<> sorts in descending order and merges the many dates of one school year into a
  // single entry.
  std::set<AnneeScolaire, std::greater<>> annees;
  for (const auto& row : db.query("SELECT DISTINCT date FROM entretiens WHERE date IS NOT NULL")) {
    if (auto annee = get_annee_scolaire_from_date(row[0].as_text())) annees.insert(*annee);
  }
  const std::string sql =
      "SELECT count(*), count(DISTINCT eleve_id) FROM entretiens WHERE " + sql_date_dans_annee("date");
  std::vector<AnneeAArchiver> out;
  for (const auto& annee : annees) {
    // count(*) always yields one row, so counts always holds a value; the two placeholders take
    // the year's start and end.
    auto counts = db.query_one(sql, {annee.debut, annee.fin});
    const long long nb_entretiens = (*counts)[0].as_int();
    // A year found from a date but counted empty by the SQL filter is not offered.
    if (nb_entretiens == 0) continue;
    out.push_back({annee, (*counts)[1].as_int(), nb_entretiens, trouver_annee_archivee(db, annee)});
  }
  return out;
}

}  // namespace qs::archive

namespace qs::archive {

void recompter_annee(vault::Database& db, long long annee_id, bool refresh_time) {
  // ?1 is a single bound value used three times; the optional time clause is joined in before
  // WHERE.
  db.execute(std::string("UPDATE archives_annees_scolaires SET "
                         "nombre_eleves = (SELECT count(*) FROM eleves_archives WHERE annee_scolaire_id = ?1), "
                         "nombre_entretiens = (SELECT count(*) FROM entretiens_archives en "
                         "  JOIN eleves_archives ea ON ea.id = en.eleve_archive_id WHERE ea.annee_scolaire_id = ?1)") +
                 (refresh_time ? ", date_archivage = CURRENT_TIMESTAMP" : "") + " WHERE id = ?1",
             {annee_id});
}

}  // namespace qs::archive
