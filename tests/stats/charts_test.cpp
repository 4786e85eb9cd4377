// The server-drawn charts: safe markup, proportional bars, values as text.
#include <gtest/gtest.h>

#include <regex>

#include "stats/charts.h"
#include "stats/stats_view.h"

namespace qs::stats {
namespace {

// Collects the width of every rect that is 20 high, in the order it appears in the markup; the
// tests treat these as the bar segments, so a segment that is not drawn leaves no entry.
std::vector<double> widths(const std::string& svg) {
  std::vector<double> out;
  static const std::regex rect(R"re(<rect x="[0-9.]+" y="[0-9.]+" width="([0-9.]+)" height="20")re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
    out.push_back(std::stod((*it)[1]));
  }
  return out;
}

// Two series and two bars. The title, the description and the first label hold markup characters,
// the second label is long enough to be cut, and the second bar's second value is 0.
const Graphique kChart{"Titre <b>", "Description & détail",
                       {{"Filles", "#7b3f7a", true}, {"Garçons", "#7fbfb0", false}},
                       {{"<script>alert(1)</script>", {30, 10}}, {"Lycée Professionnel Jean-Baptiste de La Salle", {5, 0}}},
                       false};

TEST(Charts, MarkupIsEscapedAndUsesNoStyleAttributes) {
  // The id prefix "test" names the title and description elements that aria-labelledby points to.
  const std::string svg = barres_empilees_svg(kChart, "test");
  EXPECT_EQ(svg.find("<script>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(svg.find("<title id=\"test-titre\">Titre &lt;b&gt;</title>"), std::string::npos);
  EXPECT_NE(svg.find("<desc id=\"test-desc\">Description &amp; détail</desc>"), std::string::npos);
  EXPECT_NE(svg.find("aria-labelledby=\"test-titre test-desc\""), std::string::npos);
  // No style attribute may appear anywhere; the series colour must come through a fill attribute.
  EXPECT_EQ(svg.find("style="), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#7b3f7a\""), std::string::npos);
  // A long label is cut; the whole label stays in its tooltip.
  EXPECT_NE(svg.find(">Lycée Professionnel J…</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>Lycée Professionnel Jean-Baptiste de La Salle</title>"), std::string::npos);
}

TEST(Charts, BarsShareOneScaleAndCarryTheirValues) {
  const std::string svg = barres_empilees_svg(kChart, "test");
  const auto w = widths(svg);
  // The three widths are for 30 and 10 in the first bar and 5 in the second bar, which draws
  // nothing for its 0.
  ASSERT_EQ(w.size(), 3u);  // zero values draw no segment
  // 30 and 10 on one shared scale give widths in the ratio 3 to 1.
  EXPECT_NEAR(w[0] / w[1], 3.0, 0.01);
  EXPECT_NEAR(w[0] + w[1], 8 * w[2], 0.05);  // 40 against 5
  EXPECT_NE(svg.find(">40</text>"), std::string::npos);  // the bar's total
  EXPECT_NE(svg.find("<title>Filles : 30</title>"), std::string::npos);
}

TEST(Charts, ProportionsMakeEveryBarFillTheWidth) {
  Graphique shares = kChart;
  shares.proportions = true;
  const auto w = widths(barres_empilees_svg(shares, "parts"));
  ASSERT_EQ(w.size(), 3u);
  // With proportions on, each bar's segments add up to the same full width. So 30+10 spans what 5
  // alone spans, while the first bar keeps its 3 to 1 split.
  EXPECT_NEAR(w[0] + w[1], w[2], 0.05);
  EXPECT_NEAR(w[0] / w[1], 3.0, 0.01);
}

// The only series has only the value 0, so the largest total is 0. The bar must still show 0 as
// its total and print no non-finite number.
TEST(Charts, AllZeroChartDrawsEmptyRowsWithoutDividingByZero) {
  const std::string svg =
      barres_empilees_svg({"Vide", "", {{"Filles", "#000000", true}}, {{"Sixième", {0}}}, false}, "vide");
  EXPECT_TRUE(widths(svg).empty());
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_NE(svg.find(">0</text>"), std::string::npos);
}

// Bar labels come from both lists in school order, with the unset level last. Each bar takes the
// first count of the interview row and then of the family row for its level, or 0 when a list
// lacks that level. For example, Sixième gives {0, 3} because only the family list has it.
TEST(StatsView, LevelChartMergesBothFamilyListsInSchoolOrder) {
  Statistiques s;
  s.entretiens_par_niveau = {{"Troisième", {4, 2, 2}}, {"CAP", {1, 0, 1}}, {"Non renseigné", {2, 1, 1}}};
  s.entretiens_parents = {{"Sixième", {3, 3, 0}}, {"Troisième", {1, 0, 1}}, {"Non renseigné", {1, 1, 0}}};
  const Graphique g = graphique_niveaux(s);
  std::vector<std::string> labels;
  for (const auto& b : g.barres) labels.push_back(b.libelle);
  EXPECT_EQ(labels, (std::vector<std::string>{"Sixième", "Troisième", "CAP", "Non renseigné"}));
  EXPECT_EQ(g.barres[0].valeurs, (std::vector<long long>{0, 3}));
  EXPECT_EQ(g.barres[1].valeurs, (std::vector<long long>{4, 1}));
}

}  // namespace
}  // namespace qs::stats
