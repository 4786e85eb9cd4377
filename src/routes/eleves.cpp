// Route group `eleves`: the pupils and the addition of their interviews.
//
//   GET       /eleves                                eleves.index
//   GET       /eleve/<int:eleve_id>                  eleves.eleve_detail
//   POST      /nouvel-eleve                          eleves.nouvel_eleve
//   POST      /eleve/<int:eleve_id>/entretien/nouveau eleves.nouveau_entretien
//   GET, POST /eleve/<int:eleve_id>/modifier         eleves.modifier_eleve
//   GET       /eleve/<int:eleve_id>/delete           eleves.delete_eleve
#include "routes/eleves.h"

#include <iostream>

#include "platform/clock.h"
#include "routes/routes.h"
#include "text/normalize.h"
#include "text/unicode.h"
#include "view/filters.h"
#include "view/view.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using vault::Database;
using web::RequestContext;
using web::Response;

// Aggregates computed once per table rather than once per pupil. The
// interviews are read in one pass over their table: going through the index
// on eleve_id would look up every interview's date in the table one by one
// (a third of the query's time on 20,000 interviews).
const char* const kElevesListSql = R"(
    SELECT e.id, e.nom, e.prenom, e.date_naissance, e.sexe, e.classe,
           et.nom AS etablissement_nom,
           a.accompagnements,
           l.etiquettes,
           coalesce(s.nb, 0) AS nb_entretiens,
           s.dernier AS dernier_entretien_date
    FROM eleves e
    LEFT JOIN etablissements et ON et.id = e.etablissement_id
    LEFT JOIN (SELECT eleve_id, count(*) AS nb, max(date) AS dernier FROM entretiens NOT INDEXED GROUP BY eleve_id) s
           ON s.eleve_id = e.id
    LEFT JOIN (SELECT eleve_id, group_concat(DISTINCT type) AS accompagnements FROM accompagnements GROUP BY eleve_id) a
           ON a.eleve_id = e.id
    LEFT JOIN (SELECT el.eleve_id, group_concat(DISTINCT lt.nom) AS etiquettes
               FROM eleve_labels el JOIN label_types lt ON lt.id = el.label_type_id GROUP BY el.eleve_id) l
           ON l.eleve_id = e.id
    ORDER BY dernier_entretien_date IS NULL, dernier_entretien_date DESC, e.nom, e.prenom)";

// The LEFT JOIN still finds a pupil who has no establishment, with an empty establishment name
// that detail warns about.
const char* const kEleveSql =
    "SELECT e.*, et.nom AS etablissement_nom FROM eleves e "
    "LEFT JOIN etablissements et ON et.id = e.etablissement_id WHERE e.id = ?";

// Interviews come newest first for the detail page.
const char* const kEleveEntretiensSql =
    "SELECT id, date, contenu, presence_famille, entretien_telephonique, ess, wisc, observations_classe, "
    "created_at FROM entretiens WHERE eleve_id = ? ORDER BY date DESC";

namespace {

// Plans offered as boxes on the edit form. A stored type outside this list still appears in
// accompagnements_checked but has no box.
const char* const kPlanTypes[] = {"PPRE", "PAI", "PAP", "PPS"};

Response index(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  // A list of thousands of rows: each row is rendered on its own, with links
  // and shown values prepared here by the same functions the templates'
  // filters use.
  const auto rows = db.query(kElevesListSql);
  std::vector<view::Data> lignes;
  lignes.reserve(rows.size());
  for (const auto& row : rows) {
    view::Data e = view::row_data(row);
    // Each row gets its own link, built here because the rows are rendered outside the page
    // template.
    e.set("url", ctx.url_for("eleves.eleve_detail", {{"eleve_id", row["id"].as_text()}}));
    e.set("classe_html", view::beautiful_classes(row["classe"].as_text()));
    // The key is set only for pupils with at least one interview, so the row template can test
    // whether it exists.
    if (!row["dernier_entretien_date"].is_null()) {
      e.set("dernier_entretien", view::format_date_simple(row["dernier_entretien_date"].as_text()));
    }
    lignes.push_back(std::move(e));
  }
  nlohmann::json etablissements = nlohmann::json::array();
  // Distinct names only, for the list's establishment choices.
  for (const auto& row : db.query("SELECT DISTINCT nom FROM etablissements ORDER BY nom")) {
    etablissements.push_back(view::row_json(row));
  }
  return web::render_page(ctx, "main/eleves/index.html",
                          {{"title", "Élèves"},
                           {"page", "eleves"},
                           {"lignes", ctx.view.render_rows("main/eleves/ligne.html", lignes)},
                           {"has_eleves", !lignes.empty()},
                           {"etablissements", etablissements}});
}

Response detail(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("eleve_id");
  auto eleve = db.query_one(kEleveSql, {id});
  // An unknown id answers a 404 text instead of the page.
  if (!eleve) return web::text_response("Élève introuvable chelou", 404);
  if ((*eleve)["etablissement_nom"].as_text().empty()) {
    ctx.flash("error", "Attention : cet élève n'est associé à aucun établissement");
  }
  nlohmann::json entretiens = nlohmann::json::array();
  for (const auto& row : db.query(kEleveEntretiensSql, {id})) {
    nlohmann::json e = view::row_json(row);
    // Flags as truth values for the template (0 and 1 are both non-empty texts).
    for (const char* f : {"presence_famille", "entretien_telephonique", "ess", "wisc", "observations_classe"}) {
      e[f] = row[f].as_int() != 0;
    }
    entretiens.push_back(std::move(e));
  }
  nlohmann::json accompagnements = nlohmann::json::array();
  for (const auto& row : db.query("SELECT type, details FROM accompagnements WHERE eleve_id = ? ORDER BY type", {id})) {
    accompagnements.push_back(view::row_json(row));
  }
  nlohmann::json labels = nlohmann::json::array();
  // Only the label ids are sent, so the template can mark the pupil's labels among all label
  // types.
  for (const auto& row : db.query("SELECT label_type_id FROM eleve_labels WHERE eleve_id = ?", {id})) {
    labels.push_back(row[0].as_int());
  }
  const auto [date_naissance, age] = text::format_date_and_age((*eleve)["date_naissance"].as_optional_text());
  // The date and time are read from the clock once. today_input keeps characters 0–9, puts T in
  // place of the space at position 10, and keeps the time after it, which is the shape a
  // datetime-local input expects.
  const std::string today = platform::format_local_now("%Y-%m-%d %H:%M");
  nlohmann::json data = {{"title", (*eleve)["prenom"].as_text() + " " + (*eleve)["nom"].as_text()},
                         {"page", "eleves"},
                         {"eleve", view::row_json(*eleve)},
                         {"entretiens", entretiens},
                         {"has_entretiens", !entretiens.empty()},
                         {"accompagnements", accompagnements},
                         {"has_accompagnements", !accompagnements.empty()},
                         {"eleve_labels_ids", labels},
                         {"eleve_id", id},
                         {"date_naissance", date_naissance ? nlohmann::json(*date_naissance) : nullptr},
                         {"age", age ? nlohmann::json(*age) : nullptr},
                         {"today", today},
                         {"today_input", today.substr(0, 10) + "T" + today.substr(11)}};
  return web::render_page(ctx, "main/eleves/eleve_detail.html", std::move(data));
}

// Hour or minute padded to two characters ("" becomes "00").
std::string two_digits(const std::string& s) { return s.size() >= 2 ? s : std::string(2 - s.size(), '0') + s; }

// Only the field's presence counts, so a ticked box gives 1 whatever its value, and an unticked
// box, which is not sent, gives 0.
int flag(const web::Request& request, const char* name) { return request.form_get(name) ? 1 : 0; }

Response nouvel_eleve(RequestContext& ctx) {
  const web::Request& rq = ctx.request;
  // The last name is stored in upper case and the first name capitalized, both after trimming.
  const std::string nom = text::to_upper(text::strip(rq.form_value("nom")));
  const std::string prenom = text::capitalize(text::strip(rq.form_value("prenom")));
  const std::string classe = text::strip(rq.form_value("classe"));
  const std::string birthdate = text::strip(rq.form_value("birthdate"));
  const std::string etablissement = text::strip(rq.form_value("etablissement_id"));
  const std::string gender = text::strip(rq.form_value("gender"));
  const std::string commentaire = text::strip(rq.form_value("commentaire"));
  const std::string contenu = text::strip(rq.form_value("contenu"));
  const std::string date_entretien = text::strip(rq.form_value("date_entretien"));

  // With no interview date, the time now (with seconds) is used. Otherwise the date, the padded
  // hour and the padded minute are joined as "date HH:MM" ("9" and "5" give 09:05) and normalized.
  const std::string date =
      date_entretien.empty()
          ? platform::format_local_now("%Y-%m-%d %H:%M:%S")
          : text::normalize_datetime(date_entretien + " " + two_digits(text::strip(rq.form_value("heure_entretien"))) +
                                     ":" + two_digits(text::strip(rq.form_value("minute_entretien"))));

  // Every failed check is gathered into one flash, joined with "; ", so the user sees all problems
  // at once.
  std::vector<std::string> errors;
  if (nom.empty() || prenom.empty()) errors.emplace_back("Nom et prénom sont obligatoires.");
  if (etablissement.empty()) errors.emplace_back("Établissement obligatoire.");
  if (contenu.empty()) errors.emplace_back("Le contenu de l'entretien est obligatoire.");
  if (!errors.empty()) {
    std::string message;
    for (const auto& e : errors) message += (message.empty() ? "" : "; ") + e;
    ctx.flash("error", message);
    // Goes back to the home page, where the form lives; the draft is emptied only after a
    // successful save, so it survives here.
    return ctx.redirect_to("main.index");
  }

  Database& db = web::connect_with_key(ctx);
  long long eleve_id = 0;
  try {
    // The pupil, the interview, the plans and the labels are written inside one transaction, so a
    // DbError rolls them all back together.
    db.begin();
    db.execute(
        "INSERT INTO eleves(nom, prenom, date_naissance, sexe, classe, niveau, etablissement_id, commentaire) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {nom, prenom, birthdate.empty() ? vault::Value() : vault::Value(birthdate),
         gender.empty() ? std::string("other") : gender, text::std_classe(classe), text::std_niveau(classe),
         etablissement, commentaire});
    // The new pupil's id links the interview, plans and labels written next.
    eleve_id = db.last_insert_rowid();
    db.execute(
        "INSERT INTO entretiens(eleve_id, date, contenu, entretien_telephonique, presence_famille, ess, wisc, "
        "observations_classe) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {eleve_id, date, contenu, flag(rq, "entretien_telephonique"), flag(rq, "presence_famille"), flag(rq, "ess"),
         flag(rq, "wisc"), flag(rq, "observations_classe")});
    for (const auto& plan : rq.form_list("plans")) {
      // Each ticked plan reads its own details_<plan> field; empty details are stored as NULL.
      const std::string details = text::strip(rq.form_value("details_" + plan));
      db.execute("INSERT INTO accompagnements(eleve_id, type, details) VALUES (?, ?, ?)",
                 {eleve_id, plan, details.empty() ? vault::Value() : vault::Value(details)});
    }
    for (const auto& label : rq.form_list("selectedLabels")) {
      db.execute("INSERT INTO eleve_labels(eleve_id, label_type_id) VALUES (?, ?)", {eleve_id, label});
    }
    // The pupil is committed first; the draft is cleared afterwards and committed on its own.
    db.commit();
    ctx.flash("success", "Élève et entretien créés avec succès.");
    empty_brouillon(db);
    db.commit();
  } catch (const vault::DbError& e) {
    db.rollback();
    std::cout << "Erreur lors de la création d'un élève : " << e.what() << std::endl;
    ctx.flash("error", "Une erreur est survenue lors de l'enregistrement.");
    return ctx.redirect_to("eleves.index");
  }
  return ctx.redirect_to("eleves.eleve_detail", {{"eleve_id", std::to_string(eleve_id)}});
}

Response nouveau_entretien(RequestContext& ctx) {
  const web::Request& rq = ctx.request;
  const long long eleve_id = ctx.int_param("eleve_id");
  const std::string id_text = std::to_string(eleve_id);
  // The date is normalized from the optional form field; an empty content is checked next, before
  // the database is opened.
  std::string date = text::normalize_datetime(rq.form_get("date_entretien"));
  const std::string contenu = rq.form_value("contenu");
  if (contenu.empty()) {
    ctx.flash("error", "Contenu d'entretien est obligatoires");
    return ctx.redirect_to("eleves.eleve_detail", {{"eleve_id", id_text}});
  }
  // Stored in the canonical form, whatever form the date came in.
  if (auto tm = text::parse_iso_datetime(date)) date = text::normalize_datetime(*tm);
  Database& db = web::connect_with_key(ctx);
  // The pupil's existence is checked first, so an interview is never written for an unknown id,
  // which answers 404.
  if (!db.query_one("SELECT 1 FROM eleves WHERE id = ?", {eleve_id})) {
    return web::text_response("Élève introuvable chelou", 404);
  }
  db.execute(
      "INSERT INTO entretiens(eleve_id, date, contenu, presence_famille, entretien_telephonique, ess, wisc, "
      "observations_classe) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {eleve_id, date, contenu, flag(rq, "presence_famille"), flag(rq, "entretien_telephonique"), flag(rq, "ess"),
       flag(rq, "wisc"), flag(rq, "observations_classe")});
  db.commit();
  ctx.flash("success", "Nouvel entretien enregistré avec succès");
  return ctx.redirect_to("eleves.eleve_detail", {{"eleve_id", id_text}});
}

// Builds the edit page: establishments, plan boxes, sex choices and level choices, each marked as
// selected from the stored pupil. An unknown id raises a 404 HttpError.
Response modifier_page(RequestContext& ctx, Database& db, long long id) {
  auto eleve = db.query_one("SELECT * FROM eleves WHERE id = ?", {id});
  if (!eleve) throw web::HttpError(404);
  nlohmann::json etablissements = nlohmann::json::array();
  for (const auto& row : db.query("SELECT * FROM etablissements ORDER BY nom")) {
    nlohmann::json e = view::row_json(row);
    // The pupil's establishment is matched by comparing ids as integers.
    e["selected"] = row["id"].as_int() == (*eleve)["etablissement_id"].as_int();
    etablissements.push_back(e);
  }
  std::vector<std::string> checked;
  for (const auto& row : db.query("SELECT type FROM accompagnements WHERE eleve_id = ?", {id})) {
    checked.push_back(row[0].as_text());
  }
  nlohmann::json plans = nlohmann::json::array();
  for (const char* type : kPlanTypes) {
    plans.push_back({{"type", type}, {"checked", std::find(checked.begin(), checked.end(), type) != checked.end()}});
  }
  const std::string sexe = (*eleve)["sexe"].as_text();
  nlohmann::json sexes = nlohmann::json::array();
  for (const auto& [value, label] : {std::pair{"female", "Fille"}, std::pair{"male", "Garçon"}, std::pair{"other", "Autre"}}) {
    sexes.push_back({{"value", value}, {"label", label}, {"selected", sexe == value}});
  }
  const std::string niveau = (*eleve)["niveau"].as_text();
  nlohmann::json niveaux = nlohmann::json::array();
  // The empty value stands for "level not set" and shows as "Non renseigné". *n tests whether the
  // text has a first character.
  for (const char* n : {"", "Sixième", "Cinquième", "Quatrième", "Troisième", "Seconde", "Première", "Terminale"}) {
    niveaux.push_back({{"value", n}, {"label", *n ? n : "Non renseigné"}, {"selected", niveau == n}});
  }
  return web::render_page(ctx, "main/eleves/modifier_eleve.html",
                          {{"title", "Modifier l'élève"},
                           {"page", "eleves"},
                           {"eleve", view::row_json(*eleve)},
                           {"etablissements", etablissements},
                           {"accompagnements_checked", checked},
                           {"plans", plans},
                           {"sexes", sexes},
                           {"niveaux", niveaux}});
}

// A field stored exactly as sent; an absent field is stored as NULL.
vault::Value as_sent(const web::Request& rq, const char* name) {
  auto v = rq.form_get(name);
  return v ? vault::Value(*v) : vault::Value();
}

Response modifier(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("eleve_id");
  // Any method other than POST shows the form; only POST writes.
  if (ctx.request.method != "POST") return modifier_page(ctx, db, id);
  const web::Request& rq = ctx.request;
  db.begin();
  // Each column takes the form value exactly as sent, with no trimming or case change as at
  // creation. A field absent from the form sets its column to NULL.
  db.execute(
      "UPDATE eleves SET nom = ?, prenom = ?, date_naissance = ?, sexe = ?, classe = ?, niveau = ?, "
      "etablissement_id = ? WHERE id = ?",
      {as_sent(rq, "nom"), as_sent(rq, "prenom"), as_sent(rq, "date_naissance"), as_sent(rq, "sexe"),
       as_sent(rq, "classe"), as_sent(rq, "niveau"), as_sent(rq, "etablissement_id"), id});
  // Plans become exactly the ticked ones; a plan that stays ticked keeps its details.
  const std::vector<std::string> ticked = rq.form_list("accompagnements");
  // Removes the stored plans whose type is no longer ticked.
  for (const auto& row : db.query("SELECT id, type FROM accompagnements WHERE eleve_id = ?", {id})) {
    if (std::find(ticked.begin(), ticked.end(), row["type"].as_text()) == ticked.end()) {
      db.execute("DELETE FROM accompagnements WHERE id = ?", {row["id"].as_int()});
    }
  }
  // Adds only the ticked types not yet stored, without details, so a plan that stays ticked keeps
  // its row.
  for (const auto& type : ticked) {
    if (!db.query_one("SELECT 1 FROM accompagnements WHERE eleve_id = ? AND type = ?", {id, type})) {
      db.execute("INSERT INTO accompagnements(eleve_id, type) VALUES (?, ?)", {id, type});
    }
  }
  // The update and all plan changes are committed together after begin.
  db.commit();
  ctx.flash("success", "Élève modifié avec succès");
  return ctx.redirect_to("eleves.eleve_detail", {{"eleve_id", std::to_string(id)}});
}

Response supprimer(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  try {
    // The deletion is reached by a GET on the delete link. On DbError it is rolled back and an
    // error flash is shown instead.
    db.execute("DELETE FROM eleves WHERE id = ?", {ctx.int_param("eleve_id")});
    db.commit();
    ctx.flash("success", "Élève supprimé avec succès.");
  } catch (const vault::DbError& e) {
    db.rollback();
    std::cout << "Erreur lors de la suppression d'un élève : " << e.what() << std::endl;
    ctx.flash("error", "Erreur lors de la suppression de l'élève.");
  }
  return ctx.redirect_to("eleves.index");
}

}  // namespace

// Clears draft row 1 without committing, so the caller's commit decides when it takes effect. Here
// plans and details become empty texts.
void empty_brouillon(Database& db) {
  db.execute(
      "UPDATE brouillon SET nom = '', prenom = '', classe = '', commentaire = '', contenu = '', plans = '', "
      "details = '', date_naissance = NULL, gender = NULL, etablissement_id = NULL, presence_famille = 0, "
      "entretien_telephonique = 0, updated_at = CURRENT_TIMESTAMP WHERE id = 1");
}

void register_eleves(web::Router& router) {
  web::RouteGroup g(router, "eleves");
  // Paths have no group prefix. Endpoints are reached as eleves.<name>, for example
  // eleves.eleve_detail.
  g.guarded({"GET"}, "/eleves", "index", index);
  g.guarded({"GET"}, "/eleve/<int:eleve_id>", "eleve_detail", detail);
  g.guarded({"POST"}, "/nouvel-eleve", "nouvel_eleve", nouvel_eleve);
  g.guarded({"POST"}, "/eleve/<int:eleve_id>/entretien/nouveau", "nouveau_entretien", nouveau_entretien);
  g.guarded({"GET", "POST"}, "/eleve/<int:eleve_id>/modifier", "modifier_eleve", modifier);
  g.guarded({"GET"}, "/eleve/<int:eleve_id>/delete", "delete_eleve", supprimer);
}

}  // namespace qs::routes
