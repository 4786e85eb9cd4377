/*
 * Renders a horizontal stacked bar chart as one SVG string. barres_empilees_svg picks the scale,
 * writes the root element with its title and description, then adds the legend from legende, a
 * vertical axis on the label column and one row per bar from ligne. Within a row, ligne places
 * segments left to right from x = 170, so the drawing zone between the label and total columns is
 * 720 − 170 − 56 = 494 units. Every chart string goes through echapper before it enters the
 * markup.
 */
#include "stats/charts.h"

#include "text/html.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

namespace qs::stats {

namespace {

// Geometry, in the SVG's own units (the drawing scales to the page width).
constexpr double kLargeur = 720;
// Bars start on this column, and labels are right-aligned 10 units to its left.
constexpr double kColonneLibelle = 170;
constexpr double kColonneTotal = 56;
constexpr double kHauteurLegende = 30;
constexpr double kHauteurLigne = 30;
constexpr double kEpaisseurBarre = 20;
constexpr double kLargeurTexteMin = 26;  // narrower segments carry no value inside

std::string echapper(const std::string& text) { return text::html_escape(text); }

// Labels longer than the label column are cut with "…"; the whole label
// stays in the row's tooltip.
constexpr std::size_t kLibelleMax = 22;  // characters

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). At the lead byte of the 22nd
// character it cuts just before that byte, so a 22-character label becomes 21 characters plus "…"
// and one of 21 stays whole.
std::string abreger(const std::string& text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++chars == kLibelleMax) return text.substr(0, i) + "…";
  }
  return text;
}

long long total(const Barre& b) { return std::accumulate(b.valeurs.begin(), b.valeurs.end(), 0LL); }

std::string legende(const std::vector<Serie>& series) {
  std::string out = "<g class=\"chart__legend\">";
  double x = kColonneLibelle;
  for (const auto& s : series) {
    out += fmt::format("<rect x=\"{:.0f}\" y=\"6\" width=\"14\" height=\"14\" fill=\"{}\" stroke=\"#1f2933\" "
                       "stroke-width=\"0.5\"/><text x=\"{:.0f}\" y=\"18\">{}</text>",
                       x, echapper(s.couleur), x + 20, echapper(s.nom));
    // The next item's offset comes from the name's byte count, 34 plus 8 per byte: "Filles" moves
    // on 82 units, and each accented letter counts twice.
    x += 34 + 8.0 * static_cast<double>(s.nom.size());
  }
  return out + "</g>";
}

std::string ligne(const Graphique& g, const Barre& b, double y, double echelle) {
  std::string out = fmt::format("<g class=\"chart__row\"><text class=\"chart__label\" x=\"{:.0f}\" y=\"{:.1f}\" "
                                "text-anchor=\"end\"><title>{}</title>{}</text>",
                                kColonneLibelle - 10, y + kEpaisseurBarre / 2 + 5, echapper(b.libelle),
                                echapper(abreger(b.libelle)));
  double x = kColonneLibelle;
  // Stops at the shorter of the series and the values, so extra values are not drawn.
  for (std::size_t i = 0; i < g.series.size() && i < b.valeurs.size(); ++i) {
    const long long v = b.valeurs[i];
    // Values of 0 or below draw nothing and leave x where it is.
    if (v <= 0) continue;
    const double w = static_cast<double>(v) * echelle;
    const Serie& s = g.series[i];
    out += fmt::format("<rect x=\"{:.2f}\" y=\"{:.1f}\" width=\"{:.2f}\" height=\"{:.0f}\" fill=\"{}\" stroke=\"#ffffff\" "
                       "stroke-width=\"1\"><title>{} : {}</title></rect>",
                       x, y, w, kEpaisseurBarre, echapper(s.couleur), echapper(s.nom), v);
    if (w >= kLargeurTexteMin) {
      out += fmt::format("<text class=\"chart__value{}\" x=\"{:.2f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>",
                         s.texte_clair ? " chart__value--light" : "", x + w / 2, y + kEpaisseurBarre / 2 + 4.5, v);
    }
    x += w;
  }
  out += fmt::format("<text class=\"chart__total\" x=\"{:.2f}\" y=\"{:.1f}\">{}</text></g>", x + 6,
                     y + kEpaisseurBarre / 2 + 5, total(b));
  return out;
}

}  // namespace

std::string barres_empilees_svg(const Graphique& g, const std::string& id) {
  long long max = 0;
  for (const auto& b : g.barres) max = std::max(max, total(b));
  const double zone = kLargeur - kColonneLibelle - kColonneTotal;
  // When every total is 0 the scale is 0, so every segment is 0 wide. A largest total of 247 gives
  // 494 / 247 = 2 units per item.
  const double echelle = max > 0 ? zone / static_cast<double>(max) : 0;
  // 30 for the legend, 30 per bar and 8 of margin, so three bars give 128.
  const double hauteur = kHauteurLegende + kHauteurLigne * static_cast<double>(g.barres.size()) + 8;
  std::string out = fmt::format(
      "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {:.0f} {:.0f}\" role=\"img\" "
      "aria-labelledby=\"{}-titre {}-desc\" preserveAspectRatio=\"xMinYMin meet\">"
      "<title id=\"{}-titre\">{}</title><desc id=\"{}-desc\">{}</desc>",
      kLargeur, hauteur, echapper(id), echapper(id), echapper(id), echapper(g.titre), echapper(id),
      echapper(g.description));
  out += legende(g.series);
  out += fmt::format("<line x1=\"{:.0f}\" y1=\"{:.0f}\" x2=\"{:.0f}\" y2=\"{:.0f}\" stroke=\"#8a96a3\" stroke-width=\"1\"/>",
                     kColonneLibelle, kHauteurLegende, kColonneLibelle, hauteur - 4);
  // Centres the first 20-unit bar in its 30-unit row: y = 30 + 5 = 35.
  double y = kHauteurLegende + (kHauteurLigne - kEpaisseurBarre) / 2;
  for (const auto& b : g.barres) {
    const long long t = total(b);
    // With proportions set, each nonzero bar gets its own scale, zone / t, and spans the full 494
    // units.
    out += ligne(g, b, y, g.proportions ? (t > 0 ? zone / static_cast<double>(t) : 0) : echelle);
    y += kHauteurLigne;
  }
  return out + "</svg>";
}

}  // namespace qs::stats
