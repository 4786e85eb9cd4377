// Route group `brouillon`: the draft of the home page's new-pupil form.
//
//   POST /                    brouillon.index_brouillon  draft page (GET / is the home page)
//   POST /brouillon/api/save  brouillon.save_brouillon   save or reset (JSON)
//   GET  /api/load            brouillon.load_brouillon   read (JSON)
#include "routes/brouillon.h"

#include "routes/routes.h"
#include "view/view.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using vault::Database;
using vault::Value;
using web::RequestContext;
using web::Response;

namespace {

// A JSON value stored as sent: text, number, boolean as 0 or 1, or NULL.
Value as_stored(const nlohmann::json& v) {
  if (v.is_null()) return Value();
  if (v.is_boolean()) return Value(v.get<bool>() ? 1 : 0);
  if (v.is_number_integer()) return Value(static_cast<long long>(v.get<long long>()));
  if (v.is_number()) return Value(v.get<double>());
  if (v.is_string()) return Value(v.get<std::string>());
  return Value(v.dump());
}

const char* const kDraftKeys[] = {"nom", "prenom", "date_naissance", "gender", "classe", "etablissement_id",
                                  "commentaire", "presence_famille", "entretien_telephonique", "contenu"};

Response index_brouillon(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  auto row = db.query_one("SELECT * FROM brouillon WHERE id = 1");
  return web::render_page(ctx, "inside/brouillon.html",
                          {{"title", "Brouillon"}, {"brouillon", row ? view::row_json(*row) : nlohmann::json(nullptr)}});
}

Response save(RequestContext& ctx) {
  const nlohmann::json body = ctx.request.json();
  if (!body.is_object()) throw web::BadRequest("objet JSON attendu");
  Database& db = web::connect_with_key(ctx);
  const auto reset = body.find("reset");
  if (reset != body.end() && reset->is_boolean() && reset->get<bool>()) {
    db.execute("INSERT OR IGNORE INTO brouillon(id) VALUES (1)");
    db.execute(
        "UPDATE brouillon SET nom = '', prenom = '', classe = '', commentaire = '', contenu = '', "
        "date_naissance = NULL, gender = NULL, etablissement_id = NULL, presence_famille = 0, "
        "entretien_telephonique = 0, plans = '[]', details = '{}', updated_at = CURRENT_TIMESTAMP WHERE id = 1");
    db.commit();
    return web::json_response({{"status", "reset_ok"}});
  }
  std::vector<Value> values;
  for (const char* key : kDraftKeys) {
    // A save without one of the ten keys cannot be stored: the draft keeps its content.
    if (!body.contains(key)) throw web::BadRequest(std::string("brouillon incomplet : clé ") + key + " absente");
    values.push_back(as_stored(body[key]));
  }
  const nlohmann::json plans = body.value("plans", nlohmann::json::array());
  const nlohmann::json details = body.value("details", nlohmann::json::object());
  // Non-ASCII characters written as they are.
  values.emplace_back(plans.dump(-1, ' ', false));
  values.emplace_back(details.dump(-1, ' ', false));
  auto stmt = db.prepare(
      "INSERT INTO brouillon(id, nom, prenom, date_naissance, gender, classe, etablissement_id, commentaire, "
      "presence_famille, entretien_telephonique, contenu, plans, details) "
      "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET nom = excluded.nom, prenom = excluded.prenom, "
      "date_naissance = excluded.date_naissance, gender = excluded.gender, classe = excluded.classe, "
      "etablissement_id = excluded.etablissement_id, commentaire = excluded.commentaire, "
      "presence_famille = excluded.presence_famille, entretien_telephonique = excluded.entretien_telephonique, "
      "contenu = excluded.contenu, plans = excluded.plans, details = excluded.details, "
      "updated_at = CURRENT_TIMESTAMP");
  int index = 1;
  for (const auto& v : values) stmt.bind(index++, v);
  while (stmt.step()) {
  }
  db.commit();
  return web::json_response({{"status", "ok"}});
}

Response load(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  auto row = db.query_one("SELECT * FROM brouillon WHERE id = 1");
  if (!row) return web::json_response({{"error", "Brouillon non trouvé"}});
  return web::json_response(view::row_json(*row));
}

}  // namespace

Response save_brouillon(RequestContext& ctx) { return save(ctx); }

void register_brouillon(web::Router& router) {
  web::RouteGroup g(router, "brouillon");
  g.guarded({"POST"}, "/", "index_brouillon", index_brouillon);
  g.guarded({"POST"}, "/brouillon/api/save", "save_brouillon", save);
  g.guarded({"GET"}, "/api/load", "load_brouillon", load);
}

}  // namespace qs::routes
