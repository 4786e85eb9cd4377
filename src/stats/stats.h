// The statistics of the live records: pupils seen and interviews held,
// overall or for one school, each split by the pupil's sex. Everything is
// counted by aggregate queries over the live tables on every call; the
// archive tables are never counted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/db.h"

namespace qs::stats {

// Items counted, and among them those whose pupil is "female" and "male";
// pupils of any other sex count in `total` only.
struct Comptes {
  long long total = 0;
  long long filles = 0;
  long long garcons = 0;
  bool operator==(const Comptes&) const = default;
};

// The interviews of one level: the pupil's `niveau`, or "Non renseigné" for
// a null or empty level.
struct LigneNiveau {
  std::string niveau;
  Comptes comptes;
  bool operator==(const LigneNiveau&) const = default;
};

// The figures of one scope.
struct Statistiques {
  Comptes beneficiaires;                        // pupils with at least one interview
  std::vector<LigneNiveau> entretiens_par_niveau;  // presence_famille = 0
  std::vector<LigneNiveau> entretiens_parents;     // presence_famille = 1
  std::vector<LigneNiveau> wisc_par_niveau;        // wisc = 1
  std::vector<LigneNiveau> entretiens_ess;         // ess = 1
  long long wisc_total = 0;                     // sum of wisc_par_niveau
  long long appels_total = 0;                   // entretien_telephonique = 1
  Comptes totaux;                               // all interviews
};

inline constexpr const char* kNiveauNonRenseigne = "Non renseigné";

// The figures of the pupils of school `etablissement_id` and their
// interviews, or of every pupil when it is nullopt: seven aggregate queries.
// Level rows are ordered Sixième to Terminale, then other levels, then "Non
// renseigné" (which always comes last among the family interviews). Flags
// count only when exactly 1 (or 0 for interviews without the family).
// Throws DbError.
Statistiques calculer_stats(vault::Database& db, std::optional<long long> etablissement_id = std::nullopt);

// The figures as the page context names them: beneficiaires,
// entretiens_par_niveau, entretiens_parents, wisc_par_niveau, entretiens_ess,
// wisc_total, appels_total, totaux.
nlohmann::json to_json(const Statistiques& stats);

}  // namespace qs::stats
