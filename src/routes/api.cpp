// Route group `api`: JSON endpoints called by the pages' scripts.
//
//   GET  /api/eleves                              api.get_eleves
//   POST /api/save_form                           api.save_form
//   POST /api/brouillon                           api.api_brouillon
//   GET  /api/label-types                         api.get_label_types
//   POST /api/create-label                        api.create_label_type
//   POST /api/eleves/<int:eleve_id>/toggle-label  api.toggle_eleve_label
//   POST /api/eleves/<int:eleve_id>/commentaire   api.update_commentaire
//   GET  /api/session/status                      api.session_status     (checks the session itself)
//   POST /api/session/keepalive                   api.session_keepalive  (checks the session itself)
#include <algorithm>
#include <iostream>

#include "platform/clock.h"
#include "routes/routes.h"
#include "text/unicode.h"
#include "view/view.h"
#include "web/context.h"
#include "web/hooks.h"

namespace qs::routes {

using web::json_response;
using web::RequestContext;
using web::Response;

namespace {

using vault::Database;

// Parses the request body as JSON and turns anything but an object (an array, a number, null,
// unparsable text) into a 400 BadRequest, so the handlers below can call find and value on the top
// level without checking its type.
nlohmann::json body_object(RequestContext& ctx) {
  nlohmann::json body = ctx.request.json();
  if (!body.is_object()) throw web::BadRequest("objet JSON attendu");
  return body;
}

// Returns "" when the key is absent or null. A string comes back stripped, and any other JSON
// value comes back as its stripped dump, so 12 becomes "12" and true becomes "true". Callers treat
// "" as a missing field.
std::string trimmed(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  return text::strip(it->is_string() ? it->get<std::string>() : it->dump());
}

// Lists every pupil, in no set order, with a display name of the upper-cased family name, a space
// and the capitalized first name (nom "dupont", prenom "marie" gives "DUPONT Marie").
Response get_eleves(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : db.query("SELECT id, nom, prenom, sexe FROM eleves")) {
    list.push_back({{"id", row["id"].as_int()},
                    {"eleve_name", text::to_upper(row["nom"].as_text()) + " " + text::capitalize(row["prenom"].as_text())},
                    {"profile_image", ctx.url_for("static", {{"filename", "img/gender/" + row["sexe"].as_text() + ".webp"}})}});
  }
  return web::json_response(list);
}

// A missing "commentaire" stores "" and a string is stored as sent. Null sets the column to SQL
// NULL, and any other JSON value is stored as its dump. An id that matches no pupil updates no
// row, and the handler still answers success.
Response update_commentaire(RequestContext& ctx) {
  const nlohmann::json body = body_object(ctx);
  const nlohmann::json value = body.value("commentaire", nlohmann::json(""));
  Database& db = web::connect_with_key(ctx);
  try {
    db.execute("UPDATE eleves SET commentaire = ? WHERE id = ?",
               {value.is_string() ? vault::Value(value.get<std::string>())
                                  : value.is_null() ? vault::Value() : vault::Value(value.dump()),
                ctx.int_param("eleve_id")});
    db.commit();
  } catch (const vault::DbError&) {
    // On a database error the update is rolled back and the client gets a 500 with a fixed
    // message; the database's own text is not sent.
    db.rollback();
    return web::json_response({{"error", "Erreur lors de la sauvegarde"}}, 500);
  }
  return web::json_response({{"success", true}, {"message", "Commentaire sauvegardé"}});
}

vault::Value flag_value(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return vault::Value(0);
  if (it->is_boolean()) return vault::Value(it->get<bool>() ? 1 : 0);
  if (it->is_number_integer()) return vault::Value(static_cast<long long>(it->get<long long>()));
  return vault::Value(it->is_string() ? it->get<std::string>() : it->dump());
}

// Creates a pupil and an interview inside one begin/commit. Either both inserts are kept or the
// rollback drops both, so a failed interview insert leaves no pupil behind.
Response save_form(RequestContext& ctx) {
  const nlohmann::json body = body_object(ctx);
  const std::string nom = trimmed(body, "nom");
  const std::string prenom = trimmed(body, "prenom");
  const std::string classe = trimmed(body, "classe");
  const std::string etablissement = trimmed(body, "etablissement_id");
  const std::string contenu = trimmed(body, "contenu");
  auto error = [](const char* message) {
    return web::json_response({{"status", "error"}, {"message", message}}, 400);
  };
  // All three checks run before the connection is opened, so a 400 never touches the database. The
  // missing names are reported first, then the school, then the content.
  if (nom.empty() || prenom.empty()) return error("Nom et prénom obligatoires");
  if (etablissement.empty()) return error("Établissement obligatoire.");
  if (contenu.empty()) return error("Le contenu de l'entretien est obligatoire");
  // The birth date is not trimmed. Absent or null stores NULL, a string is stored as sent (even
  // ""), and other JSON is stored as its dump.
  const auto birth = body.find("datenaissance");
  Database& db = web::connect_with_key(ctx);
  try {
    db.begin();
    db.execute("INSERT INTO eleves(nom, prenom, classe, etablissement_id, date_naissance) VALUES (?, ?, ?, ?, ?)",
               {nom, prenom, classe, etablissement,
                birth == body.end() || birth->is_null()
                    ? vault::Value()
                    : vault::Value(birth->is_string() ? birth->get<std::string>() : birth->dump())});
    // The pupil's row id must be read here, before the interview insert, which would replace the
    // last inserted row id with its own.
    const long long id = db.last_insert_rowid();
    // The interview date is the server's local time at the request, in the %Y-%m-%d %H:%M:%S form.
    db.execute(
        "INSERT INTO entretiens(eleve_id, date, contenu, presence_famille, entretien_telephonique) "
        "VALUES (?, ?, ?, ?, ?)",
        {id, platform::format_local_now("%Y-%m-%d %H:%M:%S"), contenu, flag_value(body, "presencefamille"),
         flag_value(body, "entretientelephonique")});
    db.commit();
    return web::json_response({{"status", "ok"}, {"message", "Élève et entretien créés"}, {"eleve_id", id}});
  } catch (const vault::DbError& e) {
    db.rollback();
    // The database error text goes only to standard output; the client sees the generic "Erreur
    // serveur".
    std::cout << "Erreur lors de la création d'un élève : " << e.what() << std::endl;
    return web::json_response({{"status", "error"}, {"message", "Erreur serveur"}}, 500);
  }
}

// Reads neither the body nor the database: every call gets status "moved" and the path
// /brouillon/api/save.
Response api_brouillon(RequestContext&) {
  return web::json_response({{"status", "moved"}, {"message", "Utilisez /brouillon/api/save"}});
}

// Returns every label type as {id, nom}, ordered by name.
Response get_label_types(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& row : db.query("SELECT id, nom FROM label_types ORDER BY nom")) list.push_back(view::row_json(row));
  return web::json_response(list);
}

// Rejects an empty name and a name already present with 400. Otherwise it inserts the name and
// answers 201 with the new id and the stored name.
Response create_label_type(RequestContext& ctx) {
  const nlohmann::json body = body_object(ctx);
  const std::string nom = trimmed(body, "nom");
  if (nom.empty()) return web::json_response({{"error", "Le nom est requis"}}, 400);
  Database& db = web::connect_with_key(ctx);
  if (db.query_one("SELECT 1 FROM label_types WHERE nom = ?", {nom})) {
    return web::json_response({{"error", "Cette étiquette existe déjà"}}, 400);
  }
  // A DbError from this insert or commit is not caught here, so it leaves the handler.
  db.execute("INSERT INTO label_types(nom) VALUES (?)", {nom});
  const long long id = db.last_insert_rowid();
  db.commit();
  return web::json_response({{"id", id}, {"nom", nom}, {"success", true}}, 201);
}

// Flips one pupil–label pair: if the link exists it is deleted, otherwise it is inserted, and
// "action" tells the client which happened.
Response toggle_eleve_label(RequestContext& ctx) {
  const nlohmann::json body = body_object(ctx);
  const auto it = body.find("label_id");
  // label_id must be present and not falsy: absent, null, 0 or 0.0, "" and false all give 400.
  // Other values, even a list or an object, go on to the query.
  if (it == body.end() || it->is_null() || (it->is_number() && it->get<double>() == 0) ||
      (it->is_string() && it->get<std::string>().empty()) || (it->is_boolean() && !it->get<bool>())) {
    return web::json_response({{"error", "label_id requis"}}, 400);
  }
  // An integer binds as an integer and a string as text. Any other JSON binds as its dump, so 3.5
  // binds as "3.5" and true as "true".
  const vault::Value label = it->is_number_integer() ? vault::Value(static_cast<long long>(it->get<long long>()))
                                                     : vault::Value(it->is_string() ? it->get<std::string>() : it->dump());
  const long long eleve = ctx.int_param("eleve_id");
  Database& db = web::connect_with_key(ctx);
  try {
    std::string action;
    // The existence check and the write use the same connection and are committed together. A
    // DbError from either is rolled back and answered with 500.
    if (db.query_one("SELECT 1 FROM eleve_labels WHERE eleve_id = ? AND label_type_id = ?", {eleve, label})) {
      db.execute("DELETE FROM eleve_labels WHERE eleve_id = ? AND label_type_id = ?", {eleve, label});
      action = "removed";
    } else {
      db.execute("INSERT INTO eleve_labels(eleve_id, label_type_id) VALUES (?, ?)", {eleve, label});
      action = "added";
    }
    db.commit();
    return web::json_response({{"success", true}, {"action", action}});
  } catch (const vault::DbError&) {
    db.rollback();
    return web::json_response({{"error", "Erreur lors de la mise à jour"}}, 500);
  }
}

// Reports the minutes left before the idle timeout without refreshing last_activity. A missing
// last_activity counts as now, giving the full delay. With a 15-minute delay and a last activity
// 600 s ago, 15 − 10 leaves 5 and should_warn is false; after 14.5 minutes, 0.5 is left and
// should_warn is true. max keeps the result at 0 or above.
Response session_status(RequestContext& ctx) {
  // The locked reply carries "remaining", while the active reply below carries
  // "remaining_minutes".
  if (!ctx.session.truthy("unlocked")) return json_response({{"status", "locked"}, {"remaining", 0}}, 401);
  const double delay = web::session_delay_minutes(ctx.session);
  const double last = ctx.session.get_number("last_activity").value_or(platform::now_seconds());
  const double remaining = std::max(0.0, delay - (platform::now_seconds() - last) / 60.0);
  return json_response({{"status", "active"}, {"remaining_minutes", remaining}, {"should_warn", remaining <= 1.0}});
}

// Stamps last_activity with the current time in seconds, so the next status call counts from here.
// A locked session gets 401, and no stamp is written.
Response session_keepalive(RequestContext& ctx) {
  if (!ctx.session.truthy("unlocked")) return json_response({{"status", "locked"}}, 401);
  ctx.session.set("last_activity", platform::now_seconds());
  return json_response({{"status", "refreshed"}});
}

}  // namespace

// The seven guarded routes sit behind the group's access guard. The two session routes are
// registered open, which is why their handlers test "unlocked" themselves and answer locked
// sessions with a 401 JSON body.
void register_api(web::Router& router) {
  web::RouteGroup api(router, "api");
  api.guarded({"GET"}, "/api/eleves", "get_eleves", get_eleves);
  api.guarded({"POST"}, "/api/save_form", "save_form", save_form);
  api.guarded({"POST"}, "/api/brouillon", "api_brouillon", api_brouillon);
  api.guarded({"GET"}, "/api/label-types", "get_label_types", get_label_types);
  api.guarded({"POST"}, "/api/create-label", "create_label_type", create_label_type);
  api.guarded({"POST"}, "/api/eleves/<int:eleve_id>/toggle-label", "toggle_eleve_label", toggle_eleve_label);
  api.guarded({"POST"}, "/api/eleves/<int:eleve_id>/commentaire", "update_commentaire", update_commentaire);
  api.open({"GET"}, "/api/session/status", "session_status", session_status);
  api.open({"POST"}, "/api/session/keepalive", "session_keepalive", session_keepalive);
}

}  // namespace qs::routes
