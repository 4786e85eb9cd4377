/*
 * Fills a vault with reproducible test data from one std::mt19937 seeded with options.seed,
 * drawing names, classes, sexes, plans and sentences from fixed lists. Schools, pupils, plans,
 * labels and interviews are inserted in that order inside one transaction. The rows rely on ids
 * numbered from 1 in empty tables. Every value depends on the exact sequence of rng() calls, so
 * adding, removing or reordering a draw changes the whole vault for the same seed.
 */
#include "large_vault.h"

#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace qs::bench {

namespace {

constexpr std::array kNoms = {"MARTIN", "BERNARD", "DUBOIS", "THOMAS", "ROBERT", "RICHARD", "PETIT", "DURAND",
                              "LEROY", "MOREAU", "SIMON", "LAURENT", "LEFÈBVRE", "MICHEL", "GARCIA", "DAVID",
                              "BERTRAND", "ROUX", "VINCENT", "FOURNIER", "MOREL", "GIRARD", "ANDRÉ", "MERCIER"};
constexpr std::array kPrenoms = {"Léa", "Hugo", "Chloé", "Lucas", "Emma", "Louis", "Inès", "Jules", "Manon",
                                 "Nathan", "Zoé", "Noé", "Camille", "Adam", "Sarah", "Raphaël", "Jade", "Éva"};
constexpr std::array kClasses = {"6ème A", "6ème B", "5ème C", "4ème 2", "3ème C", "3ème ULIS", "2nd GT", "1ère G2",
                                 "Terminale STMG", "1ère ST2S"};
// Parallel to kClasses: the same index c picks a pupil's class and its level, so both arrays must
// keep the same length and order.
constexpr std::array kNiveaux = {"Sixième", "Sixième", "Cinquième", "Quatrième", "Troisième", "Troisième",
                                 "Seconde", "Première", "Terminale", "Première"};
constexpr std::array kSexes = {"female", "male", "other"};
constexpr std::array kPlans = {"PPRE", "PAI", "PAP", "PPS"};
constexpr std::array kPhrases = {
    "L'élève décrit une semaine difficile, avec des tensions en classe.",
    "Entretien avec la famille : les parents s'inquiètent des résultats.",
    "Point sur le PAP, les aménagements sont appliqués en mathématiques.",
    "Fatigue importante, sommeil perturbé ; à revoir dans quinze jours.",
    "Bonne progression depuis la dernière rencontre, motivation retrouvée.",
    "Observation en classe : attention fluctuante, besoin d'étayage.",
};

// Returns 3 to 8 sentences. A newline follows every third sentence (i = 2, 5) and a space follows
// the others.
std::string content(std::mt19937& rng) {
  std::string out;
  const int sentences = 3 + static_cast<int>(rng() % 6);
  for (int i = 0; i < sentences; ++i) {
    out += kPhrases[rng() % kPhrases.size()];
    out += (i % 3 == 2) ? "\n" : " ";
  }
  return out;
}

// A date-time inside school year `year`-`year+1`, between September and June.
std::string date_in(std::mt19937& rng, int year) {
  const int month_index = static_cast<int>(rng() % 10);  // Sep .. Jun
  // Maps the ten indices to September through June. Index 0 gives (8+0)%12+1 = 9, index 3 gives
  // 12, index 4 gives 1, index 9 gives 6. January to June fall in year + 1.
  const int month = (8 + month_index) % 12 + 1;
  const int y = month >= 9 ? year : year + 1;
  char buf[32];
  // Day 1 to 28, so every month is valid. Hour 8 to 16, minute 0, 15, 30 or 45.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:00", y, month, 1 + static_cast<int>(rng() % 28),
                8 + static_cast<int>(rng() % 9), static_cast<int>(rng() % 4) * 15);
  return buf;
}

}  // namespace

void generate_large_vault(vault::Database& db, const LargeVaultOptions& o) {
  std::mt19937 rng(o.seed);
  db.begin();
  // Odd numbers become "Collège", even ones "Lycée". Pupils later pick ids 1..schools, which match
  // these rows only in an empty table.
  for (int s = 1; s <= o.schools; ++s) {
    db.execute("INSERT INTO etablissements(nom) VALUES (?)",
               {std::string(s % 2 ? "Collège " : "Lycée ") + "n°" + std::to_string(s)});
  }
  {
    auto pupil = db.prepare(
        "INSERT INTO eleves(nom, prenom, date_naissance, sexe, classe, niveau, etablissement_id, commentaire) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int p = 0; p < o.pupils; ++p) {
      // Drawn first and used twice below, for both class and level.
      const auto c = rng() % kClasses.size();
      char birth[16];
      std::snprintf(birth, sizeof birth, "%04d-%02d-%02d", 2006 + static_cast<int>(rng() % 8),
                    1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
      // The single prepared statement is reset before each new binding and step.
      pupil.reset();
      // The elements of a braced list are evaluated left to right, so the draws happen in a fixed
      // order. The "-p" suffix makes every surname distinct. Every fifth pupil gets a comment, the
      // others an empty string.
      pupil.bind_all({std::string(kNoms[rng() % kNoms.size()]) + "-" + std::to_string(p),
                      std::string(kPrenoms[rng() % kPrenoms.size()]), std::string(birth),
                      std::string(kSexes[rng() % kSexes.size()]), std::string(kClasses[c]),
                      std::string(kNiveaux[c]), 1 + static_cast<int>(rng() % static_cast<unsigned>(o.schools)),
                      p % 5 == 0 ? std::string("Suivi renforcé") : std::string()});
      pupil.step();
    }
  }
  for (int p = 1; p <= o.pupils; ++p) {
    if (p % 3 == 0) {
      // Every third pupil id gets one plan. Every fourth gets label type 1 + (p/4)%4: p = 4 gives
      // 2, 8 gives 3, 12 gives 4, 16 gives 1. This assumes pupils hold ids 1..pupils and label
      // types 1 to 4 exist.
      db.execute("INSERT INTO accompagnements(eleve_id, type, details) VALUES (?, ?, ?)",
                 {p, std::string(kPlans[rng() % kPlans.size()]), std::string("aménagements")});
    }
    if (p % 4 == 0) db.execute("INSERT INTO eleve_labels(eleve_id, label_type_id) VALUES (?, ?)", {p, 1 + (p / 4) % 4});
  }
  auto interview = db.prepare(
      "INSERT INTO entretiens(eleve_id, date, contenu, presence_famille, entretien_telephonique, ess, wisc, "
      "observations_classe) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  for (int i = 0; i < o.interviews; ++i) {
    // Pupil 1 gets exactly 50 interviews; the others share the rest.
    const int pupil = i < 50 ? 1 : 2 + static_cast<int>(rng() % static_cast<unsigned>(o.pupils - 1));
    // rng() % (pupils - 1) + 2 spans 2..pupils. The year spans first_school_year to
    // first_school_year + school_years - 1, which is 2021 to 2025 by default.
    const int year = o.first_school_year + static_cast<int>(rng() % static_cast<unsigned>(o.school_years));
    interview.reset();
    // Flag odds in bind order: family present 1 in 4, phone 1 in 6, ess 1 in 15, wisc 1 in 20,
    // class observations 1 in 8.
    interview.bind_all({pupil, date_in(rng, year), content(rng), static_cast<int>(rng() % 4 == 0),
                        static_cast<int>(rng() % 6 == 0), static_cast<int>(rng() % 15 == 0),
                        static_cast<int>(rng() % 20 == 0), static_cast<int>(rng() % 8 == 0)});
    interview.step();
  }
  db.commit();
}

}  // namespace qs::bench
