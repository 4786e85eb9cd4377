// Archiving one school year: its live interviews move into the archive
// tables, each pupil met gets one copy per archived year, and the pupils left
// without any live interview leave the live tables.
#pragma once

#include <functional>

#include "archive/school_year.h"
#include "vault/db.h"

namespace qs::archive {

struct ResultatArchivage {
  bool annee_existante = false;    // the year already had an archive, which grows
  bool rien_a_archiver = false;    // the year has no live interview: nothing was stored
  long long annee_id = 0;          // the archived year (0 when nothing was stored in a new one)
  long long nb_entretiens = 0;     // interviews moved by this run
  long long nb_eleves_retires = 0; // pupils removed from the live table by this run
};

// Archives the live interviews of `annee` (those of September to December of
// its start year and January to August of its end year) in one transaction
// on `db`, which must have none open. A pupil already copied for this year
// keeps its copy unchanged; the year's counts are recounted and its time
// refreshed. `on_existing_archive`, when given, is called at once when the
// year already has an archive, before any interview is read, so that its
// notice stands even if the run fails. Returns what the run did; with
// `rien_a_archiver` nothing was written. Throws DbError (or another
// std::exception) after rolling back everything the run wrote.
ResultatArchivage archiver_annee(vault::Database& db, const AnneeScolaire& annee,
                                 const std::function<void()>& on_existing_archive = {});

}  // namespace qs::archive
