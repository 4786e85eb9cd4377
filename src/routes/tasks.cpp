// Route group `tasks` (prefix /tasks): short to-do notes.
//
//   GET, POST /tasks/                                      tasks.tasks_index
//   POST      /tasks/eleve/<int:eleve_id>/tasks            tasks.create_task     (JSON answer)
//   DELETE    /tasks/eleve/<int:eleve_id>/tasks/<int:id>   tasks.delete_task     (JSON answer)
//   GET       /tasks/eleve/<int:eleve_id>/tasks            tasks.get_tasks       (JSON answer)
//   POST      /tasks/delete/<int:task_id>                  tasks.delete_task_from_list
#include "routes/routes.h"
#include "text/normalize.h"
#include "text/unicode.h"
#include "view/view.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using vault::Database;
using vault::Value;
using web::RequestContext;
using web::Response;

namespace {

// The colours offered by the pages, with the names shown to the user.
const std::pair<const char*, const char*> kColors[] = {
    {"gray", "Gris"}, {"blue", "Bleu"}, {"green", "Vert"}, {"yellow", "Jaune"},
    {"orange", "Orange"}, {"red", "Rouge"}, {"purple", "Violet"}};

// Any colour name not in kColors becomes "gray"; e.g. a stored "pink" gives "gray".
std::string known_color(const std::string& color) {
  for (const auto& [name, label] : kColors) {
    if (color == name) return color;
  }
  return "gray";
}

// "%d/%m/%Y" of a stored due date, or null; a date not in the stored form is shown as stored.
nlohmann::json formatted(const Value& date) {
  if (date.is_null()) return nullptr;
  const std::string text = date.as_text();
  const auto ymd = text::parse_date(text);
  if (!ymd) return text;
  // "dd/mm/yyyy" needs 10 characters plus the terminator, so 16 is enough; e.g. 5 March 2024 gives
  // "05/03/2024".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(ymd->day()), static_cast<unsigned>(ymd->month()),
                static_cast<int>(ymd->year()));
  return std::string(buf);
}

// The task shape of the JSON answers; color and due date stay JSON null when unset, whereas
// tasks_index maps the colour through known_color.
nlohmann::json task_json(const vault::Row& row) {
  return {{"id", row["id"].as_int()},
          {"contenu", row["contenu"].as_text()},
          {"color", row["color"].is_null() ? nlohmann::json(nullptr) : nlohmann::json(row["color"].as_text())},
          {"date_realisation", row["date_realisation"].is_null() ? nlohmann::json(nullptr)
                                                                 : nlohmann::json(row["date_realisation"].as_text())},
          {"created_at", row["created_at"].as_text()},
          {"date_realisation_formatted", formatted(row["date_realisation"])}};
}

// A missing or empty form field becomes SQL NULL, so an unset due date, pupil or school is stored
// as NULL rather than as an empty string.
Value optional_field(const web::Request& rq, const char* name) {
  auto v = rq.form_get(name);
  return v && !v->empty() ? Value(*v) : Value();
}

Response tasks_index(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const web::Request& rq = ctx.request;
  // A POST always ends with a redirect back to the list, with an error or success flash.
  if (rq.method == "POST") {
    const std::string contenu = text::strip(rq.form_value("contenu"));
    if (contenu.empty()) {
      ctx.flash("error", "Le contenu de la tâche est requis.");
    } else {
      // The school comes from the form on its own; it is not taken from the chosen pupil.
      db.execute(
          "INSERT INTO tasks(contenu, date_realisation, eleve_id, etablissement_id, color) VALUES (?, ?, ?, ?, ?)",
          {contenu, optional_field(rq, "date_realisation"), optional_field(rq, "eleve_id"),
           optional_field(rq, "etablissement_id"), optional_field(rq, "color")});
      db.commit();
      ctx.flash("success", "Tâche créée avec succès.");
    }
    return ctx.redirect_to("tasks.tasks_index");
  }
  nlohmann::json tasks = nlohmann::json::array();
  // "date_realisation IS NULL" sorts false first, so dated tasks come first by ascending date and
  // undated ones last; ties show the newest creation first, then the higher id.
  for (const auto& row : db.query(
           "SELECT t.id, t.contenu, t.color, t.date_realisation, t.created_at, e.id AS eleve_id, e.nom AS eleve_nom, "
           "e.prenom AS eleve_prenom, et.id AS etablissement_id, et.nom AS etablissement_nom "
           "FROM tasks t LEFT JOIN eleves e ON e.id = t.eleve_id "
           "LEFT JOIN etablissements et ON et.id = t.etablissement_id "
           "ORDER BY t.date_realisation IS NULL, t.date_realisation, t.created_at DESC, t.id DESC")) {
    nlohmann::json t = view::row_json(row);
    t["date_realisation_formatted"] = formatted(row["date_realisation"]);
    t["color_class"] = known_color(row["color"].as_text());
    if (!row["eleve_id"].is_null()) {
      // Only tasks linked to a pupil get a link to that pupil's page.
      t["eleve_url"] = ctx.url_for("eleves.eleve_detail", {{"eleve_id", row["eleve_id"].as_text()}});
    }
    tasks.push_back(std::move(t));
  }
  nlohmann::json eleves = nlohmann::json::array();
  for (const auto& row : db.query("SELECT id, nom, prenom FROM eleves ORDER BY nom, prenom")) eleves.push_back(view::row_json(row));
  nlohmann::json etablissements = nlohmann::json::array();
  for (const auto& row : db.query("SELECT id, nom FROM etablissements ORDER BY nom")) {
    etablissements.push_back(view::row_json(row));
  }
  nlohmann::json colors = nlohmann::json::array();
  for (const auto& [name, label] : kColors) colors.push_back({{"value", name}, {"label", label}});
  return web::render_page(ctx, "main/tasks/index.html",
                          {{"title", "Tâches"},
                           {"page", "tasks"},
                           {"tasks", tasks},
                           {"has_tasks", !tasks.empty()},
                           {"eleves", eleves},
                           {"etablissements", etablissements},
                           {"colors", colors}});
}

// The pupil must exist (404) before the content is checked (400); the task's school is copied from
// the pupil's row, and the colour defaults to "gray" when blank.
Response create_task(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const long long eleve_id = ctx.int_param("eleve_id");
  try {
    auto eleve = db.query_one("SELECT etablissement_id FROM eleves WHERE id = ?", {eleve_id});
    if (!eleve) return web::json_response({{"error", "Élève introuvable"}}, 404);
    const web::Request& rq = ctx.request;
    const std::string contenu = text::strip(rq.form_value("contenu"));
    std::string color = text::strip(rq.form_value("color"));
    if (color.empty()) color = "gray";
    const std::string date = text::strip(rq.form_value("date_realisation"));
    if (contenu.empty()) return web::json_response({{"error", "Le contenu est obligatoire"}}, 400);
    db.execute(
        "INSERT INTO tasks(contenu, color, date_realisation, eleve_id, etablissement_id) VALUES (?, ?, ?, ?, ?)",
        {contenu, color, date.empty() ? Value() : Value(date), eleve_id, (*eleve)["etablissement_id"]});
    // Read before commit, then used to reload the row so the answer includes the stored
    // created_at.
    const long long id = db.last_insert_rowid();
    db.commit();
    auto row = db.query_one("SELECT * FROM tasks WHERE id = ?", {id});
    return web::json_response(task_json(*row), 201);
  } catch (const std::exception& e) {
    db.rollback();
    return web::json_response({{"error", std::string("Erreur serveur: ") + e.what()}}, 500);
  }
}

Response get_tasks(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const long long eleve_id = ctx.int_param("eleve_id");
  // An unknown pupil answers 404, distinct from a pupil with an empty list.
  if (!db.query_one("SELECT 1 FROM eleves WHERE id = ?", {eleve_id})) {
    return web::json_response({{"error", "Élève introuvable"}}, 404);
  }
  nlohmann::json list = nlohmann::json::array();
  // "IS NOT NULL" sorts undated tasks first here, the reverse of the order used by tasks_index.
  for (const auto& row : db.query(
           "SELECT * FROM tasks WHERE eleve_id = ? "
           "ORDER BY date_realisation IS NOT NULL, date_realisation, created_at DESC, id DESC",
           {eleve_id})) {
    list.push_back(task_json(row));
  }
  return web::json_response(list);
}

Response delete_task(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  try {
    // Deletes only when the task belongs to the pupil in the path, so a task of another pupil
    // gives zero changes and the 404 below.
    const long long changed = db.execute("DELETE FROM tasks WHERE id = ? AND eleve_id = ?",
                                         {ctx.int_param("task_id"), ctx.int_param("eleve_id")});
    if (changed == 0) {
      db.rollback();
      return web::json_response({{"error", "Tâche introuvable"}}, 404);
    }
    db.commit();
    return web::json_response({{"success", true}, {"message", "Tâche supprimée"}});
  } catch (const std::exception& e) {
    db.rollback();
    return web::json_response({{"error", std::string("Erreur serveur: ") + e.what()}}, 500);
  }
}

Response delete_task_from_list(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("task_id");
  // Existence is checked first so an unknown id gets a flash message instead of a silent no-op.
  if (!db.query_one("SELECT 1 FROM tasks WHERE id = ?", {id})) {
    ctx.flash("error", "Tâche introuvable.");
  } else {
    db.execute("DELETE FROM tasks WHERE id = ?", {id});
    db.commit();
    ctx.flash("success", "Tâche supprimée avec succès.");
  }
  return ctx.redirect_to("tasks.tasks_index");
}

}  // namespace

// The "/tasks" prefix is joined to each path, so "/" serves "/tasks/" and endpoints read
// "tasks.<name>".
void register_tasks(web::Router& router) {
  web::RouteGroup g(router, "tasks", "/tasks");
  g.guarded({"GET", "POST"}, "/", "tasks_index", tasks_index);
  g.guarded({"POST"}, "/eleve/<int:eleve_id>/tasks", "create_task", create_task);
  g.guarded({"DELETE"}, "/eleve/<int:eleve_id>/tasks/<int:task_id>", "delete_task", delete_task);
  g.guarded({"GET"}, "/eleve/<int:eleve_id>/tasks", "get_tasks", get_tasks);
  g.guarded({"POST"}, "/delete/<int:task_id>", "delete_task_from_list", delete_task_from_list);
}

}  // namespace qs::routes
