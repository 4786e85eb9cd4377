// Route group `statistiques`: the figures of the live records.
//
//   GET /stats  statistiques.stats_index
#include <string>
#include <utility>
#include <vector>

#include "routes/routes.h"
#include "stats/stats.h"
#include "stats/stats_view.h"
#include "view/view.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

// Overall figures, then each school's, in name order; nothing is cached.
Response stats_index(RequestContext& ctx) {
  // Statistics are computed once for all schools and once more per school, so a page with n
  // schools runs calculer_stats n + 1 times.
  vault::Database& db = web::connect_with_key(ctx);
  const auto ecoles = db.query("SELECT * FROM etablissements ORDER BY nom");
  const stats::Statistiques global = stats::calculer_stats(db);
  nlohmann::json par_etab = nlohmann::json::object();
  nlohmann::json etablissements = nlohmann::json::array();
  // The sections of the page: every school together, then each school.
  nlohmann::json portees = nlohmann::json::array(
      {{{"ancre", "global"}, {"titre", "Tous les établissements"}, {"vue", stats::vue_portee(global, "global")}}});
  std::vector<std::pair<std::string, stats::Statistiques>> comparaison;
  for (const auto& row : ecoles) {
    const long long id = row["id"].as_int();
    // The same anchor string names the section and is passed to vue_portee; e.g. school id 7 gives
    // "etab-7".
    const std::string ancre = "etab-" + std::to_string(id);
    stats::Statistiques s = stats::calculer_stats(db, id);
    // Keyed by the id as text because JSON object keys are strings.
    par_etab[std::to_string(id)] = stats::to_json(s);
    etablissements.push_back(view::row_json(row));
    portees.push_back({{"ancre", ancre}, {"titre", row["nom"].as_text()}, {"vue", stats::vue_portee(s, ancre)}});
    // s is moved only after to_json and vue_portee have used it; the pairs keep the name order of
    // the query for the comparison chart.
    comparaison.emplace_back(row["nom"].as_text(), std::move(s));
  }
  return web::render_page(
      ctx, "main/stats.html",
      {{"title", "Statistiques"},
       {"page", "stats"},
       {"stats", stats::to_json(global)},
       {"stats_par_etab", par_etab},
       {"etablissements", etablissements},
       {"has_etablissements", !etablissements.empty()},
       {"portees", portees},
       {"graphique_etablissements",
        stats::barres_empilees_svg(stats::graphique_etablissements(comparaison), "etablissements")}});
}

}  // namespace

void register_statistiques(web::Router& router) {
  web::RouteGroup g(router, "statistiques");
  g.guarded({"GET"}, "/stats", "stats_index", stats_index);
}

}  // namespace qs::routes
