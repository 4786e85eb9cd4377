// Charts drawn by the server as inline SVG markup: they show without any
// script, scale with the page, and print. Colours are presentation
// attributes (fill="..."), never style attributes; values are written as
// text (inside their segment when it is wide enough, and every bar's total
// after it), so a chart stays readable in black and white.
#pragma once

#include <string>
#include <vector>

namespace qs::stats {

struct Serie {
  std::string nom;      // shown in the legend
  std::string couleur;  // "#rrggbb"
  bool texte_clair = false;  // values written inside the bar in white
};

struct Barre {
  std::string libelle;
  std::vector<long long> valeurs;  // one per series, in the series' order
};

struct Graphique {
  std::string titre;        // the chart's accessible name
  std::string description;  // one sentence that says what it shows
  std::vector<Serie> series;
  std::vector<Barre> barres;
  bool proportions = false;  // every bar fills the width: shows shares, not sizes
};

// A horizontal stacked bar chart: one row per bar with its label, its
// segments in series order, each segment's value inside it when it fits,
// the bar's total after it, and a legend above. Bars share one scale (the
// largest total), or each fills the width when `proportions` is set. `id` prefixes the ids of the title and description, so it
// must be unique in the page. All text is escaped. An empty chart or one
// whose totals are all 0 draws the rows with empty bars.
std::string barres_empilees_svg(const Graphique& graphique, const std::string& id);

}  // namespace qs::stats
