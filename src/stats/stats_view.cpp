/*
 * Shapes the figures of one scope for the page. vue_portee sums the family and ESS level lists
 * into headline figures, builds four tables with tableau, and renders two charts by passing
 * graphique_niveaux and graphique_sexes to barres_empilees_svg under ids derived from its `id`.
 * The sex splits draw girls, boys and a third segment computed as total minus both.
 * graphique_etablissements uses the same three series for a chart the caller draws.
 */
#include "stats/stats_view.h"

#include <algorithm>

namespace qs::stats {

namespace {

// Each chart lists these series in the same order as it pushes its values. texte_clair marks the
// series whose inside values are written light.
const Serie kSansFamille{"Sans la famille", "#1f5f8b", true};
const Serie kAvecFamille{"Avec la famille", "#9cc3de", false};
const Serie kFilles{"Filles", "#7b3f7a", true};
const Serie kGarcons{"Garçons", "#7fbfb0", false};
const Serie kAutres{"Autre ou non précisé", "#d5dae1", false};

// Follows the SQL order of calculer_stats: the seven known levels rank 1 to 7, any other level 98
// and "Non renseigné" 99, so it ends the merged list.
int rang_niveau(const std::string& niveau) {
  static const char* const ordre[] = {"Sixième", "Cinquième", "Quatrième", "Troisième",
                                      "Seconde", "Première",  "Terminale"};
  for (int i = 0; i < 7; ++i) {
    if (niveau == ordre[i]) return i + 1;
  }
  return niveau == kNiveauNonRenseigne ? 99 : 98;
}

// Counts pupils who are neither "female" nor "male": total 10, filles 4 and garcons 5 give 1.
long long autres(const Comptes& c) { return c.total - c.filles - c.garcons; }

std::vector<long long> par_sexe(const Comptes& c) { return {c.filles, c.garcons, autres(c)}; }

long long somme(const std::vector<LigneNiveau>& rows) {
  long long n = 0;
  for (const auto& r : rows) n += r.comptes.total;
  return n;
}

// Only counts above 1 take the plural, so 0 girls and 1 boy read "0 fille, 1 garçon".
std::string detail_sexes(const Comptes& c) {
  return std::to_string(c.filles) + (c.filles > 1 ? " filles, " : " fille, ") + std::to_string(c.garcons) +
         (c.garcons > 1 ? " garçons" : " garçon");
}

nlohmann::json tableau(const std::string& titre, const std::vector<LigneNiveau>& rows) {
  nlohmann::json lignes = nlohmann::json::array();
  // Holds the column sums for the table's total row; they stay all zero when rows is empty, the
  // case where vide is true.
  Comptes t;
  for (const auto& r : rows) {
    lignes.push_back({{"niveau", r.niveau}, {"total", r.comptes.total}, {"filles", r.comptes.filles},
                      {"garcons", r.comptes.garcons}});
    t.total += r.comptes.total;
    t.filles += r.comptes.filles;
    t.garcons += r.comptes.garcons;
  }
  return {{"titre", titre},
          {"lignes", lignes},
          {"vide", rows.empty()},
          {"total", {{"total", t.total}, {"filles", t.filles}, {"garcons", t.garcons}}}};
}

// With proportions set, both bars fill the width, so they show shares instead of comparing pupil
// counts with interview counts.
Graphique graphique_sexes(const Statistiques& s) {
  return {"Élèves et entretiens selon le sexe",
          "Part des filles, des garçons et des autres parmi les élèves suivis et parmi les entretiens.",
          {kFilles, kGarcons, kAutres},
          {{"Élèves suivis", par_sexe(s.beneficiaires)}, {"Entretiens", par_sexe(s.totaux)}},
          true};
}

}  // namespace

Graphique graphique_niveaux(const Statistiques& s) {
  std::vector<std::string> niveaux;
  // Takes levels from both lists, without duplicates and in first-seen order, so a level met only
  // with the family still gets a bar.
  for (const auto* list : {&s.entretiens_par_niveau, &s.entretiens_parents}) {
    for (const auto& r : *list) {
      if (std::find(niveaux.begin(), niveaux.end(), r.niveau) == niveaux.end()) niveaux.push_back(r.niveau);
    }
  }
  // The sort is stable, so levels of equal rank (all those ranked 98) keep their first-seen order.
  std::stable_sort(niveaux.begin(), niveaux.end(),
                   [](const std::string& a, const std::string& b) { return rang_niveau(a) < rang_niveau(b); });
  auto valeur = [](const std::vector<LigneNiveau>& rows, const std::string& niveau) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const LigneNiveau& r) { return r.niveau == niveau; });
    // A level missing from one list counts 0 in that segment.
    return it == rows.end() ? 0LL : it->comptes.total;
  };
  Graphique g{"Entretiens par niveau", "Nombre d'entretiens par niveau scolaire, sans et avec la famille.",
              {kSansFamille, kAvecFamille}, {}, false};
  for (const auto& n : niveaux) {
    g.barres.push_back({n, {valeur(s.entretiens_par_niveau, n), valeur(s.entretiens_parents, n)}});
  }
  return g;
}

Graphique graphique_etablissements(const std::vector<std::pair<std::string, Statistiques>>& ecoles) {
  Graphique g{"Entretiens par établissement",
              "Nombre d'entretiens dans chaque établissement, répartis entre filles, garçons et autres.",
              {kFilles, kGarcons, kAutres},
              {},
              false};
  // The bars follow the order in which the schools are given.
  for (const auto& [nom, s] : ecoles) g.barres.push_back({nom, par_sexe(s.totaux)});
  return g;
}

nlohmann::json vue_portee(const Statistiques& s, const std::string& id) {
  const long long avec_famille = somme(s.entretiens_parents);
  const long long ess = somme(s.entretiens_ess);
  nlohmann::json resume = nlohmann::json::array({
      {{"libelle", "Élèves suivis"}, {"valeur", s.beneficiaires.total}, {"detail", detail_sexes(s.beneficiaires)}},
      {{"libelle", "Entretiens"}, {"valeur", s.totaux.total}, {"detail", detail_sexes(s.totaux)}},
      {{"libelle", "Avec la famille"}, {"valeur", avec_famille}, {"detail", nullptr}},
      {{"libelle", "Examens cognitifs"}, {"valeur", s.wisc_total}, {"detail", nullptr}},
      {{"libelle", "ESS"}, {"valeur", ess}, {"detail", nullptr}},
      {{"libelle", "Appels téléphoniques"}, {"valeur", s.appels_total}, {"detail", nullptr}},
  });
  // vide depends only on totaux. The suffixes keep the two charts' ids apart, and a distinct `id`
  // per scope keeps several scopes apart on one page.
  return {{"vide", s.totaux.total == 0},
          {"resume", resume},
          {"tableaux", nlohmann::json::array({tableau("Entretiens sans la famille", s.entretiens_par_niveau),
                                              tableau("Entretiens avec la famille", s.entretiens_parents),
                                              tableau("Examens cognitifs", s.wisc_par_niveau),
                                              tableau("ESS", s.entretiens_ess)})},
          {"graphique_niveaux", barres_empilees_svg(graphique_niveaux(s), id + "-niveaux")},
          {"graphique_sexes", barres_empilees_svg(graphique_sexes(s), id + "-sexes")}};
}

}  // namespace qs::stats
