// Route group `etablissements` (prefix /etablissements): the schools.
//
//   GET  /etablissements/             etablissements.index
//   POST /etablissements/add          etablissements.etablissement_add
//   POST /etablissements/update/<id>  etablissements.etablissement_update
//   POST /etablissements/delete/<id>  etablissements.etablissement_delete
#include "routes/routes.h"
#include "text/unicode.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

// SQLite extended result codes keep the primary code in the low byte, so the mask matches every
// constraint kind. For example, SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff gives 19, which
// is SQLITE_CONSTRAINT.
bool is_constraint_error(const vault::DbError& e) { return (e.code() & 0xff) == SQLITE_CONSTRAINT; }

Response index(RequestContext& ctx) {
  auto& db = web::connect_with_key(ctx);
  nlohmann::json schools = nlohmann::json::array();
  // Plain byte order of the stored names: "Zèbre" before "abeille".
  for (const auto& row : db.query("SELECT id, nom, type, created_at FROM etablissements ORDER BY nom COLLATE BINARY")) {
    // Only id and name reach the page, though the query also reads type and creation time.
    schools.push_back({{"id", row["id"].as_int()}, {"nom", row["nom"].as_text()}});
  }
  return web::render_page(ctx, "main/etablissements.html",
                          {{"title", "Établissements"},
                           {"page", "etablissements"},
                           {"etablissements", schools},
                           {"has_etablissements", !schools.empty()}});
}

// A name that is blank after stripping adds nothing and flashes nothing. A name that is already
// present is skipped by `INSERT OR IGNORE` without raising an error.
Response add(RequestContext& ctx) {
  const std::string nom = text::strip(ctx.request.form_value("nom"));
  if (!nom.empty()) {
    auto& db = web::connect_with_key(ctx);
    db.execute("INSERT OR IGNORE INTO etablissements(nom) VALUES (?)", {nom});
    db.commit();
    ctx.flash("success", "Établissement '" + nom + "' ajouté.");
  }
  return ctx.redirect_to("etablissements.index");
}

// A blank name changes nothing. Only constraint errors are handled here; any other database error
// propagates to the caller.
Response update(RequestContext& ctx) {
  const std::string nom = text::strip(ctx.request.form_value("nom"));
  if (!nom.empty()) {
    auto& db = web::connect_with_key(ctx);
    try {
      db.execute("UPDATE etablissements SET nom = ? WHERE id = ?", {nom, ctx.int_param("id")});
      db.commit();
      ctx.flash("success", "Établissement modifié.");
    } catch (const vault::DbError& e) {
      if (!is_constraint_error(e)) throw;
      // The name is unique: another school already carries it.
      db.rollback();
      ctx.flash("error", "Un autre établissement s'appelle déjà '" + nom + "'.");
    }
  }
  return ctx.redirect_to("etablissements.index");
}

// Pupils still attached block the deletion. The answer is then JSON with status 400 and the count,
// not a redirect.
Response remove(RequestContext& ctx) {
  auto& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("id");
  const long long count = db.scalar("SELECT count(*) FROM eleves WHERE etablissement_id = ?", {id}).as_int();
  if (count > 0) {
    return web::json_response({{"error", true},
                               {"message", "Impossible de supprimer cet établissement car " + std::to_string(count) +
                                               " élève(s) y sont rattachés."},
                               {"count", count}},
                              400);
  }
  try {
    db.execute("DELETE FROM etablissements WHERE id = ?", {id});
    db.commit();
    ctx.flash("success", "Établissement supprimé avec succès.");
  } catch (const vault::DbError& e) {
    // A constraint error raised by the delete itself is undone and reported by flash. Other errors
    // propagate.
    if (!is_constraint_error(e)) throw;
    db.rollback();
    ctx.flash("error", "Erreur : cet établissement ne peut pas être supprimé.");
  }
  return ctx.redirect_to("etablissements.index");
}

}  // namespace

void register_etablissements(web::Router& router) {
  // Each path below is relative to the /etablissements prefix, so "/" is the group's index.
  web::RouteGroup g(router, "etablissements", "/etablissements");
  g.guarded({"GET"}, "/", "index", index);
  g.guarded({"POST"}, "/add", "etablissement_add", add);
  g.guarded({"POST"}, "/update/<int:id>", "etablissement_update", update);
  g.guarded({"POST"}, "/delete/<int:id>", "etablissement_delete", remove);
}

}  // namespace qs::routes
