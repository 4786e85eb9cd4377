// The statistics shaped for the page: headline figures, tables with their
// totals, and the charts as SVG markup. Pure functions of the figures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "stats/charts.h"
#include "stats/stats.h"

namespace qs::stats {

// The display of one scope: `vide` (no interview at all), `resume` (headline
// figures: libelle, valeur, detail), `tableaux` (the four level lists, each
// with titre, lignes, total and vide), `graphique_niveaux` (interviews by
// level, without and with the family) and `graphique_sexes` (pupils and
// interviews by sex), both SVG markup. `id` makes the charts' ids unique.
nlohmann::json vue_portee(const Statistiques& stats, const std::string& id);

// The chart of interviews by level: one bar per level met in either family
// list, in level order, split into interviews without and with the family.
Graphique graphique_niveaux(const Statistiques& stats);

// The chart comparing schools: one bar per school (name, figures), its
// interviews split by the pupils' sex.
Graphique graphique_etablissements(const std::vector<std::pair<std::string, Statistiques>>& ecoles);

}  // namespace qs::stats
