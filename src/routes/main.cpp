// Route group `main`: the home page with the new-pupil form, and the changelog.
//
//   GET /           main.index
//   GET /changelog  main.changelog
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "routes/changelog.h"
#include "routes/routes.h"
#include "text/normalize.h"
#include "platform/clock.h"
#include "view/view.h"
#include "web/context.h"
#include "web/environment.h"
#include "web/frame.h"

namespace qs::routes {

using vault::Database;
using web::RequestContext;
using web::Response;

namespace {

// The plan codes the form offers, in display order. They are also the keys looked up in the
// draft's details.
const char* const PLANS_DISPONIBLES[] = {"PPS", "PAI", "PAP", "PPRE"};

// A JSON text of the draft, or `fallback` when it is empty or unreadable.
nlohmann::json decode(const nlohmann::ordered_json& value, nlohmann::json fallback) {
  // A value that is not a string, or is "", gives the fallback. So does a parse failure or a
  // parsed value of another JSON type. For example, "[\"PAP\"]" with an array fallback is kept,
  // but "{}" with an array fallback gives [].
  if (!value.is_string() || value.get<std::string>().empty()) return fallback;
  try {
    auto parsed = nlohmann::json::parse(value.get<std::string>());
    if (parsed.type() == fallback.type()) return parsed;
  } catch (const nlohmann::json::exception&) {
  }
  return fallback;
}

Response index(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  // The insert makes sure the single draft row exists, so the query just below always finds it and
  // dereferencing `row` is sound. The commit runs even if the page then redirects.
  db.execute("INSERT OR IGNORE INTO brouillon(id) VALUES (1)");
  db.commit();
  const auto row = db.query_one("SELECT * FROM brouillon WHERE id = 1");
  const nlohmann::ordered_json brouillon = text::normalize_brouillon_row(*row);
  const nlohmann::json plans = decode(brouillon["plans"], nlohmann::json::array());
  const nlohmann::json details = decode(brouillon["details"], nlohmann::json::object());

  nlohmann::json etablissements = nlohmann::json::array();
  for (const auto& r : db.query("SELECT id, nom FROM etablissements ORDER BY nom")) etablissements.push_back(view::row_json(r));

  nlohmann::json dernier = brouillon["etablissement_id"];
  // Only a number 0 in the normalized draft triggers the fallback. The school is then taken from
  // the pupil of the newest interview, by creation time and then by id. With no interview at all
  // it becomes null.
  if (dernier.is_number() && dernier.get<long long>() == 0) {
    auto last = db.query_one(
        "SELECT e.etablissement_id FROM entretiens en JOIN eleves e ON e.id = en.eleve_id "
        "ORDER BY en.created_at DESC, en.id DESC LIMIT 1");
    dernier = last ? nlohmann::json((*last)[0].as_int()) : nlohmann::json(nullptr);
  }
  // This check comes after the draft has been written, so a first visit still creates row 1.
  if (etablissements.empty()) {
    ctx.flash("error", "Veuillez créer un établissement pour commencer.");
    return ctx.redirect_to("etablissements.index");
  }
  // What the form shows: the school to preselect, the plans ticked with their details.
  // With a single school there is nothing to choose.
  const std::string dernier_text = dernier.is_null()
                                       ? (etablissements.size() == 1 ? etablissements[0]["id"].dump() : "")
                                       : dernier.dump();
  for (auto& e : etablissements) e["selected"] = std::to_string(e["id"].get<long long>()) == dernier_text;
  nlohmann::json plans_form = nlohmann::json::array();
  for (const char* code : PLANS_DISPONIBLES) {
    // A plan is ticked when its code appears as a string in the decoded plan list. Its details
    // appear only when stored as a string; otherwise they show as "".
    const bool checked = std::find(plans.begin(), plans.end(), nlohmann::json(code)) != plans.end();
    plans_form.push_back({{"code", code},
                          {"checked", checked},
                          {"details", details.contains(code) && details[code].is_string() ? details[code] : ""}});
  }
  nlohmann::json genders = nlohmann::json::array();
  // A gender that is not a string checks no radio button.
  const std::string gender = brouillon["gender"].is_string() ? brouillon["gender"].get<std::string>() : "";
  for (const auto& [value, label] : {std::pair{"female", "Fille"}, std::pair{"male", "Garçon"}, std::pair{"other", "Autre"}}) {
    genders.push_back({{"value", value}, {"label", label}, {"checked", gender == value}});
  }
  nlohmann::json labels = nlohmann::json::array();
  for (const auto& r : db.query("SELECT id, nom FROM label_types ORDER BY nom")) labels.push_back(view::row_json(r));
  // Cut by position from "%Y-%m-%d %H:%M": characters 0–9 are the date, 11–12 the hour and 14–15
  // the minute.
  const std::string now = platform::format_local_now("%Y-%m-%d %H:%M");
  // The two checkbox flags are compared with 1, so only a stored 1 ticks them.
  return web::render_page(ctx, "main/index.html",
                          {{"title", "Accueil"},
                           {"page", "main"},
                           {"etablissements", etablissements},
                           {"brouillon", nlohmann::json(brouillon)},
                           {"dernier_etablissement_id", dernier},
                           {"plans_dispos", PLANS_DISPONIBLES},
                           {"plans_selectionnes", plans},
                           {"details", details},
                           {"plans_form", plans_form},
                           {"genders", genders},
                           {"labels", labels},
                           {"presence_famille", brouillon["presence_famille"] == 1},
                           {"entretien_telephonique", brouillon["entretien_telephonique"] == 1},
                           {"date_today", now.substr(0, 10)},
                           {"heure_now", now.substr(11, 2)},
                           {"minute_now", now.substr(14, 2)}});
}

Response changelog(RequestContext& ctx) {
  // A missing or unreadable file leaves the list empty, and the page shows that there are no
  // versions.
  std::ifstream in(web::resource_dir() / "CHANGELOG.md", std::ios::binary);
  nlohmann::ordered_json parsed = nlohmann::ordered_json::array();
  if (in) {
    std::ostringstream content;
    content << in.rdbuf();
    parsed = parse_changelog(content.str());
  }
  // Shown as lists under French headings, in the file's order of tags.
  static const std::map<std::string, std::string> headings = {
      {"Added", "Ajouts"}, {"Changed", "Modifications"}, {"Fixed", "Corrections"}, {"Removed", "Retraits"}, {"Other", "Divers"}};
  nlohmann::json versions = nlohmann::json::array();
  for (const auto& v : parsed) {
    nlohmann::json sections = nlohmann::json::array();
    // `ordered_json` keeps the tags in file order. `headings.at` throws for any tag outside the
    // five known ones.
    for (const auto& [tag, items] : v["entries"].items()) {
      nlohmann::json list = nlohmann::json::array();
      // Each entry must be a JSON string; `get` throws on anything else.
      for (const auto& item : items) list.push_back(item.get<std::string>());
      sections.push_back({{"heading", headings.at(tag)}, {"items", list}});
    }
    versions.push_back({{"version", v["version"].get<std::string>()}, {"date", v["date"].get<std::string>()}, {"sections", sections}});
  }
  return web::render_page(ctx, "main/changelog.html",
                          {{"title", "Nouveautés"}, {"versions", versions}, {"has_versions", !versions.empty()}});
}

}  // namespace

void register_main(web::Router& router) {
  // The group has no prefix, so its paths are served from the site root.
  web::RouteGroup main(router, "main");
  main.guarded({"GET"}, "/", "index", index);
  main.guarded({"GET"}, "/changelog", "changelog", changelog);
}

}  // namespace qs::routes
