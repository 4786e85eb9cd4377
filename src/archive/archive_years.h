// The archives home: school years already archived, and school years that
// still have live interviews and so can be archived.
#pragma once

#include <optional>
#include <vector>

#include "archive/school_year.h"
#include "vault/db.h"

namespace qs::archive {

// A school year that still has live interviews.
struct AnneeAArchiver {
  AnneeScolaire annee;
  long long nb_eleves = 0;      // distinct live pupils with an interview in the year
  long long nb_entretiens = 0;  // live interviews in the year, at least 1
  std::optional<long long> archive_id;  // the archived year of the same two years, if any
};

// Every archived year (id, annee_debut, annee_fin, date_archivage,
// nombre_eleves, nombre_entretiens), newest start year first. Throws DbError.
std::vector<vault::Row> lister_annees_archivees(vault::Database& db);

// The school years of the live interviews' dates (September rule), newest
// first, each with its counts. Dates whose date part is not a valid
// "YYYY-MM-DD" are left out. Throws DbError.
std::vector<AnneeAArchiver> lister_annees_a_archiver(vault::Database& db);

// The id of the archived year of `annee`, or nullopt. Throws DbError.
std::optional<long long> trouver_annee_archivee(vault::Database& db, const AnneeScolaire& annee);

}  // namespace qs::archive

namespace qs::archive {

// Sets the archived year's `nombre_eleves` (its pupil copies) and
// `nombre_entretiens` (the archived interviews of those copies), counted
// afresh from the archive tables; with `refresh_time` its `date_archivage`
// becomes the database's current time as well. Opens the implicit
// transaction; the caller commits. Throws DbError.
void recompter_annee(vault::Database& db, long long annee_id, bool refresh_time);

}  // namespace qs::archive
