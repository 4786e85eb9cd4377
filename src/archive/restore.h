// Restoring archived pupils: each selected pupil copy becomes a live pupil
// again (the very pupil when it is still live), with its archived interviews
// as new live interviews, and leaves the archive.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vault/db.h"

namespace qs::archive {

struct ResultatRestauration {
  long long nb_eleves = 0;       // pupil copies restored
  long long nb_entretiens = 0;   // interviews restored
  bool annee_supprimee = false;  // no copy was left, so the archived year was deleted
};

// Restores the pupil copies of the archived year `annee_id` whose ids are in
// `eleve_ids` (form values, in the posted order), in one transaction on `db`,
// which must have none open. Ids that match no copy of that year are skipped.
// The year is then recounted, or deleted when no copy is left. Returns
// nullopt, having written nothing, when no archived year has that id.
// Throws std::invalid_argument for a value that is not an integer and DbError
// for a refusal of the database (a pupil left without a school), after
// rolling back everything.
std::optional<ResultatRestauration> restaurer_eleves(vault::Database& db, long long annee_id,
                                                     const std::vector<std::string>& eleve_ids);

}  // namespace qs::archive
