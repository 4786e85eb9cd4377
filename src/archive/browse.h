// Reading the archive: one archived year with its pupil copies, one pupil
// copy with its interviews, and what the pages show of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vault/db.h"

namespace qs::archive {

// The archived year (id, annee_debut, annee_fin, date_archivage,
// nombre_eleves, nombre_entretiens), or nullopt. Throws DbError.
std::optional<vault::Row> lire_annee_archivee(vault::Database& db, long long annee_id);

// The pupil copies of a year, all columns plus `nb_entretiens` (0 for a copy
// without interviews), by surname then first name compared byte by byte.
// Throws DbError.
std::vector<vault::Row> lister_eleves_archives(vault::Database& db, long long annee_id);

// A pupil copy, all columns plus `annee_debut` and `annee_fin` of its year, or
// nullopt. Throws DbError.
std::optional<vault::Row> lire_eleve_archive(vault::Database& db, long long eleve_archive_id);

// The archived interviews of a copy, all columns, newest date first.
// Throws DbError.
std::vector<vault::Row> lister_entretiens_archives(vault::Database& db, long long eleve_archive_id);

// Whole years of age on the day the copy was made: `date_archivage` is
// "YYYY-MM-DD HH:MM:SS" (its date part is used), `date_naissance`
// "YYYY-MM-DD". nullopt when the birth date is empty or either date cannot
// be read.
std::optional<int> age_a_la_copie(const std::optional<std::string>& date_naissance,
                                  const std::optional<std::string>& date_archivage);

// A database time (UTC, "YYYY-MM-DD HH:MM:SS") as the same moment in local
// time, in the same form. Text that is not such a time comes back unchanged.
std::string heure_locale(const std::string& utc);

}  // namespace qs::archive
