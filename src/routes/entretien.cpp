// Route group `entretien`: editing and deleting interviews (and, with the
// documents, exporting a pupil's record).
//
//   GET, POST /entretien/<int:entretien_id>/modifier  entretien.modifier_entretien
//   GET       /entretien/<int:entretien_id>/delete    entretien.delete_entretien
#include <iostream>

#include "routes/routes.h"
#include "text/normalize.h"
#include "view/view.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using vault::Database;
using web::RequestContext;
using web::Response;

namespace {

int flag(const web::Request& request, const char* name) { return request.form_get(name) ? 1 : 0; }

Response not_found(RequestContext& ctx) {
  ctx.flash("error", "Entretien introuvable");
  return ctx.redirect_to("eleves.index");
}

Response modifier(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("entretien_id");
  const std::string id_text = std::to_string(id);
  if (ctx.request.method != "POST") {
    auto entretien = db.query_one("SELECT * FROM entretiens WHERE id = ?", {id});
    if (!entretien) return not_found(ctx);
    auto eleve = db.query_one(
        "SELECT e.*, et.nom AS etablissement_nom FROM eleves e "
        "LEFT JOIN etablissements et ON et.id = e.etablissement_id WHERE e.id = ?",
        {(*entretien)["eleve_id"].as_int()});
    nlohmann::json row = view::row_json(*entretien);
    for (const char* f : {"presence_famille", "entretien_telephonique", "ess", "wisc", "observations_classe"}) {
      row[f] = (*entretien)[f].as_int() != 0;
    }
    nlohmann::json data = {{"title", "Modifier l'entretien"},
                           {"page", "eleves"},
                           {"entretien", row},
                           {"eleve", eleve ? view::row_json(*eleve) : nlohmann::json(nullptr)}};
    // The date as the date-time input of the form expects it.
    const std::string date = (*entretien)["date"].as_text();
    if (auto tm = text::parse_iso_datetime(date)) {
      const std::string stored = text::normalize_datetime(*tm);
      data["date_input"] = stored.substr(0, 10) + "T" + stored.substr(11, 5);
    }
    return web::render_page(ctx, "main/eleves/modifier_entretien.html", std::move(data));
  }
  const web::Request& rq = ctx.request;
  const std::string date = text::normalize_datetime(rq.form_get("date_entretien"));
  const std::string contenu = rq.form_value("contenu");
  if (contenu.empty()) {
    ctx.flash("error", "La date et le contenu sont obligatoires");
    return ctx.redirect_to("entretien.modifier_entretien", {{"entretien_id", id_text}});
  }
  db.execute(
      "UPDATE entretiens SET date = ?, contenu = ?, presence_famille = ?, entretien_telephonique = ?, ess = ?, "
      "wisc = ?, observations_classe = ? WHERE id = ?",
      {date, contenu, flag(rq, "presence_famille"), flag(rq, "entretien_telephonique"), flag(rq, "ess"),
       flag(rq, "wisc"), flag(rq, "observations_classe"), id});
  db.commit();
  auto row = db.query_one("SELECT eleve_id FROM entretiens WHERE id = ?", {id});
  if (!row) return not_found(ctx);
  ctx.flash("success", "Entretien modifié avec succès");
  return ctx.redirect_to("eleves.eleve_detail", {{"eleve_id", (*row)[0].as_text()}});
}

Response supprimer(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("entretien_id");
  auto row = db.query_one("SELECT eleve_id FROM entretiens WHERE id = ?", {id});
  try {
    db.execute("DELETE FROM entretiens WHERE id = ?", {id});
    db.commit();
    ctx.flash("success", "Entretien supprimé.");
  } catch (const vault::DbError& e) {
    db.rollback();
    std::cout << "Erreur lors de la suppression d'un entretien : " << e.what() << std::endl;
    ctx.flash("error", "Erreur lors de la suppression.");
  }
  if (!row) return ctx.redirect_to("eleves.index");
  return ctx.redirect_to("eleves.eleve_detail", {{"eleve_id", (*row)[0].as_text()}});
}

}  // namespace

void register_entretien(web::Router& router) {
  web::RouteGroup g(router, "entretien");
  g.guarded({"GET", "POST"}, "/entretien/<int:entretien_id>/modifier", "modifier_entretien", modifier);
  g.guarded({"GET"}, "/entretien/<int:entretien_id>/delete", "delete_entretien", supprimer);
}

}  // namespace qs::routes
