/*
 * Exercises the router on a table shaped like the application's: RouteGroup registers each route
 * under a group name and an optional prefix, and the endpoint becomes "group.name". match()
 * returns an outcome (found with parsed parameters, not found, method not allowed with the allowed
 * methods, or redirect to the slash form), and url_for() rebuilds paths from names and parameters.
 * Registration refuses duplicate endpoint names and unknown converters by throwing
 * std::invalid_argument.
 */
#include "web/router.h"

#include <gtest/gtest.h>

namespace qs::web {
namespace {

Handler named(const std::string& name) {
  // Each handler answers with its own name, so the handlers can be told apart.
  return [name](RequestContext&) { return text_response(name); };
}

// A table shaped like the application's: three routes share "/", a trailing
// slash route, integer parameters next to literal segments.
Router sample_router() {
  Router r;
  RouteGroup main(r, "main");
  // Three groups share "/", split by method: GET resolves to main and POST to brouillon, even
  // though meetings accepts both, so routes registered earlier take precedence.
  main.guarded({"GET"}, "/", "index", named("main.index"));
  RouteGroup brouillon(r, "brouillon");
  brouillon.guarded({"POST"}, "/", "index_brouillon", named("brouillon.index_brouillon"));
  RouteGroup meetings(r, "meetings");
  meetings.guarded({"GET", "POST"}, "/", "meetings_index", named("meetings.meetings_index"));
  RouteGroup eleves(r, "eleves");
  eleves.guarded({"GET"}, "/eleve/<int:eleve_id>", "eleve_detail", named("eleves.eleve_detail"));
  eleves.guarded({"GET", "POST"}, "/eleve/<int:eleve_id>/modifier", "modifier_eleve", named("m"));
  // The third argument is a prefix; together with the "/" pattern it gives the trailing-slash path
  // "/etablissements/".
  RouteGroup etab(r, "etablissements", "/etablissements");
  etab.guarded({"GET"}, "/", "index", named("etablissements.index"));
  etab.guarded({"POST"}, "/delete/<int:id>", "etablissement_delete", named("d"));
  RouteGroup calendar(r, "calendar", "/calendar");
  calendar.guarded({"GET"}, "/week/<int:week_id>", "view_week", named("v"));
  // "add" is a literal segment and not an integer, so "/week/add/12" never matches view_week, and
  // "/week/12" never matches add_week.
  calendar.guarded({"GET"}, "/week/add/<int:week_number>", "add_week", named("a"));
  // Added without a group, so its name has no prefix; the path converter also takes slashes, as
  // "css/app.css" shows.
  r.add(Route{"static", {"GET"}, "/static/<path:filename>", false, nullptr, {}, false});
  return r;
}

TEST(Router, DispatchFollowsTheTable) {
  const Router r = sample_router();
  struct Case {
    std::string method, path;
    RouteMatch::Outcome outcome;
    std::string route;
    std::map<std::string, std::string> params;
  };
  using O = RouteMatch::Outcome;
  // HEAD is served by the GET route; "007" is normalised to "7"; negative, decimal, non-numeric
  // and overflowing values fail the int converter and give NotFound rather than an error; a
  // missing trailing slash redirects for any method.
  const Case cases[] = {
      {"GET", "/", O::Found, "main.index", {}},
      {"POST", "/", O::Found, "brouillon.index_brouillon", {}},
      {"HEAD", "/", O::Found, "main.index", {}},
      {"GET", "/eleve/42", O::Found, "eleves.eleve_detail", {{"eleve_id", "42"}}},
      {"GET", "/eleve/007", O::Found, "eleves.eleve_detail", {{"eleve_id", "7"}}},
      {"GET", "/eleve/-1", O::NotFound, "", {}},
      {"GET", "/eleve/1.5", O::NotFound, "", {}},
      {"GET", "/eleve/abc", O::NotFound, "", {}},
      {"GET", "/eleve/99999999999999999999", O::NotFound, "", {}},
      {"GET", "/eleve/", O::NotFound, "", {}},
      {"POST", "/eleve/3", O::MethodNotAllowed, "", {}},
      {"GET", "/etablissements/", O::Found, "etablissements.index", {}},
      {"GET", "/etablissements", O::RedirectWithSlash, "", {}},
      {"POST", "/etablissements", O::RedirectWithSlash, "", {}},
      {"GET", "/etablissements/delete/4", O::MethodNotAllowed, "", {}},
      {"GET", "/calendar/week/add/12", O::Found, "calendar.add_week", {{"week_number", "12"}}},
      {"GET", "/calendar/week/12", O::Found, "calendar.view_week", {{"week_id", "12"}}},
      {"GET", "/static/css/app.css", O::Found, "static", {{"filename", "css/app.css"}}},
      {"GET", "/inconnu", O::NotFound, "", {}},
  };
  for (const auto& c : cases) {
    const RouteMatch m = r.match(c.method, c.path);
    EXPECT_EQ(m.outcome, c.outcome) << c.method << " " << c.path;
    // Route and parameters are only meaningful when the outcome is Found.
    if (c.outcome == O::Found) {
      EXPECT_EQ(m.route->name, c.route) << c.path;
      EXPECT_EQ(m.params, c.params) << c.path;
    }
  }
  const RouteMatch m = r.match("DELETE", "/");
  // The allowed list gathers the methods of all three "/" routes, each once, with HEAD added for
  // the GET route, in first-seen order.
  EXPECT_EQ(m.allowed, (std::vector<std::string>{"GET", "POST", "HEAD"}));
}

TEST(Router, UrlForBuildsPathsAndQueries) {
  const Router r = sample_router();
  EXPECT_EQ(r.url_for("main.index"), "/");
  // Two names that share the pattern "/" both build "/".
  EXPECT_EQ(r.url_for("meetings.meetings_index"), "/");
  EXPECT_EQ(r.url_for("etablissements.index"), "/etablissements/");
  EXPECT_EQ(r.url_for("eleves.eleve_detail", {{"eleve_id", "5"}}), "/eleve/5");
  // Parameters that are not in the pattern become the query string, UTF-8 percent-encoded: 'â' is
  // the bytes C3 A2.
  EXPECT_EQ(r.url_for("eleves.eleve_detail", {{"eleve_id", "5"}, {"onglet", "tâches"}}),
            "/eleve/5?onglet=t%C3%A2ches");
  EXPECT_EQ(r.url_for("static", {{"filename", "img/gender/male.webp"}}), "/static/img/gender/male.webp");
  // A missing parameter, a value the int converter rejects, and an unknown endpoint all throw
  // std::invalid_argument.
  EXPECT_THROW(r.url_for("eleves.eleve_detail"), std::invalid_argument);
  EXPECT_THROW(r.url_for("eleves.eleve_detail", {{"eleve_id", "x"}}), std::invalid_argument);
  EXPECT_THROW(r.url_for("nulle.part"), std::invalid_argument);
}

TEST(Router, RefusesDuplicateNamesAndBadPatterns) {
  Router r;
  RouteGroup g(r, "g");
  g.open({"GET"}, "/a", "a", named("a"));
  // The same endpoint name in the same group is refused even though the path differs.
  EXPECT_THROW(g.open({"GET"}, "/b", "a", named("b")), std::invalid_argument);
  // "float" is not a converter the router accepts.
  EXPECT_THROW(g.open({"GET"}, "/c/<float:x>", "c", named("c")), std::invalid_argument);
}

}  // namespace
}  // namespace qs::web
