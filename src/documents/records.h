// The data an interview record is built from, as the export reads it from the
// vault: one pupil, the pupil's support plans, the pupil's interviews. Text
// fields keep the vault's values as they are; a field that may be NULL in the
// vault is an optional.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qs::documents {

// One pupil (live records: `eleves` with its school's name; archived
// documents: `eleves_archives` with its school year).
struct EleveRecord {
  std::string nom;
  std::string prenom;
  std::optional<std::string> date_naissance;  // YYYY-MM-DD as stored
  std::optional<std::string> classe;
  std::optional<std::string> genre;          // the `sexe` column
  std::optional<std::string> etablissement;  // the school's name
  // Archived pupils only: the archived school year.
  long long annee_debut = 0;
  long long annee_fin = 0;
};

// One support plan; only its type is printed.
struct AccompagnementRecord {
  std::string type;
};

// One interview. A flag that is NULL in the vault is not set.
struct EntretienRecord {
  std::string date;  // normally YYYY-MM-DD HH:MM:SS
  std::string contenu;
  bool presence_famille = false;
  bool entretien_telephonique = false;
  bool ess = false;
  bool wisc = false;
};

using Accompagnements = std::vector<AccompagnementRecord>;
using Entretiens = std::vector<EntretienRecord>;

}  // namespace qs::documents
