// Route group `archives`, school-year side: the archived years, archiving a
// year, an archived year's pupils, an archived pupil, and restoration. (The
// vault archive and the archived-interview documents are the group's other
// routes, registered by their own units.)
//
//   GET  /archives/                                  archives.index
//   POST /archives/archiver                          archives.archiver
//   GET  /archives/annee/<int:annee_id>              archives.voir_annee
//   GET  /archives/eleve/<int:eleve_archive_id>      archives.voir_eleve_archive
//   POST /archives/annee/<int:annee_id>/restaurer    archives.restaurer_eleves
#include <iostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_years.h"
#include "archive/archiver.h"
#include "archive/browse.h"
#include "archive/integer_text.h"
#include "archive/restore.h"
#include "routes/routes.h"
#include "text/normalize.h"
#include "view/view.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

// Columns of an archived interview that voir_eleve_archive turns into JSON booleans for the
// template.
constexpr const char* kFlags[] = {"ess", "wisc", "presence_famille", "entretien_telephonique"};

// The two document exports of archived pupils, when they are installed.
void add_export_urls(const RequestContext& ctx, nlohmann::json& data) {
  // Each export URL is built only when its route is registered in the router; otherwise the key
  // holds null so the template can leave the link out.
  for (const auto& [key, route] : {std::pair{"export_word_url", "archives.export_entretiens_archives_multiples"},
                                   std::pair{"export_pdf_url", "archives.export_entretiens_archives_multiples_pdf"}}) {
    data[key] = ctx.router.has(route) ? nlohmann::json(ctx.url_for(route)) : nlohmann::json(nullptr);
  }
  // has_exports is true when at least one of the two URLs is present.
  data["has_exports"] = !data["export_word_url"].is_null() || !data["export_pdf_url"].is_null();
}

// A row for the templates, where an empty text must read as absent (a
// Mustache section shows for any text, even an empty one).
nlohmann::json row_for_sections(const vault::Row& row) {
  // Only empty strings become null; numbers and non-empty texts, "0" among them, are kept.
  // {"classe": ""} becomes {"classe": null}, while {"classe": "3A"} is unchanged.
  nlohmann::json out = view::row_json(row);
  for (auto& [key, value] : out.items()) {
    if (value.is_string() && value.get_ref<const std::string&>().empty()) value = nullptr;
  }
  return out;
}

// Adds two display fields to an archived year's row: libelle, built from annee_debut and annee_fin
// narrowed to int, and date_archivage passed through heure_locale.
nlohmann::json annee_json(const vault::Row& row) {
  nlohmann::json a = view::row_json(row);
  a["libelle"] = archive::AnneeScolaire{static_cast<int>(row["annee_debut"].as_int()),
                                        static_cast<int>(row["annee_fin"].as_int())}
                     .libelle();
  a["date_archivage_locale"] = archive::heure_locale(row["date_archivage"].as_text());
  return a;
}

// Builds the archives page from two lists: the years already archived and the years with data
// still to archive. For each year still to archive, archive_existante and archive_id show whether
// an archive of that year already exists; archive_id is null when none does.
Response index(RequestContext& ctx) {
  vault::Database& db = web::connect_with_key(ctx);
  nlohmann::json archivees = nlohmann::json::array();
  for (const auto& row : archive::lister_annees_archivees(db)) archivees.push_back(annee_json(row));
  nlohmann::json a_archiver = nlohmann::json::array();
  for (const auto& a : archive::lister_annees_a_archiver(db)) {
    a_archiver.push_back({{"annee_debut", a.annee.debut},
                          {"annee_fin", a.annee.fin},
                          {"libelle", a.annee.libelle()},
                          {"nb_eleves", a.nb_eleves},
                          {"nb_entretiens", a.nb_entretiens},
                          {"archive_existante", a.archive_id.has_value()},
                          {"archive_id", a.archive_id ? nlohmann::json(*a.archive_id) : nlohmann::json(nullptr)}});
  }
  // The has_* booleans give the template a plain truth value for each list alongside the list
  // itself.
  nlohmann::json data = {{"title", "Archives"},
                         {"page", "archives"},
                         {"annees_archivees", archivees},
                         {"has_annees_archivees", !archivees.empty()},
                         {"annees_a_archiver", a_archiver},
                         {"has_annees_a_archiver", !a_archiver.empty()}};
  // The vault export and import links are added only when those routes are registered; otherwise
  // the keys are absent, not null.
  if (ctx.router.has("archives.export_vault")) data["export_vault_url"] = ctx.url_for("archives.export_vault");
  if (ctx.router.has("archives.import_vault")) data["import_vault_url"] = ctx.url_for("archives.import_vault");
  return web::render_page(ctx, "main/archives/index.html", std::move(data));
}

// A posted year; anything but an integer is a malformed request (400).
int annee_postee(const RequestContext& ctx, const char* field) {
  // A form value that parse_integer rejects, or one outside int's range such as 3000000000, ends
  // the request with a 400.
  const auto value = archive::parse_integer(ctx.request.form_value(field));
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
    throw web::BadRequest("L'année scolaire envoyée n'est pas valide.");
  }
  return static_cast<int>(*value);
}

Response archiver(RequestContext& ctx) {
  // Both years are parsed before the connection is opened, so a malformed form fails with 400
  // without touching the vault. The braced list checks annee_debut first.
  const archive::AnneeScolaire annee{annee_postee(ctx, "annee_debut"), annee_postee(ctx, "annee_fin")};
  const std::string libelle = annee.libelle();
  vault::Database& db = web::connect_with_key(ctx);
  try {
    // The callback lets archiver_annee post the "adding to the existing archive" flash itself. The
    // checks below add a flash only when there was nothing to archive or the year had no archive
    // yet.
    const auto r = archive::archiver_annee(db, annee, [&] {
      ctx.flash("success", "Ajout des nouveaux entretiens à l'archive " + libelle + " existante.");
    });
    if (r.rien_a_archiver) {
      ctx.flash("warning", "Aucun entretien à archiver pour l'année " + libelle + ".");
    } else if (!r.annee_existante) {
      ctx.flash("success", "Archivage réussi : " + std::to_string(r.nb_entretiens) + " entretiens et " +
                               std::to_string(r.nb_eleves_retires) + " élèves déplacés vers les archives " + libelle);
    }
  } catch (const std::exception& e) {
    // Any exception, from the database or elsewhere, is logged and shown as an error flash
    // carrying its message, and the request still redirects to the index.
    std::cout << "Erreur lors de l'archivage " << libelle << " : " << e.what() << std::endl;
    ctx.flash("error", std::string("Erreur lors de l'archivage : ") + e.what());
  }
  // A POST always ends in a redirect to the index, whatever the outcome.
  return ctx.redirect_to("archives.index");
}

Response voir_annee(RequestContext& ctx) {
  vault::Database& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("annee_id");
  const auto annee = archive::lire_annee_archivee(db, id);
  // An unknown year id gives an error flash and a redirect to the index rather than an error page.
  if (!annee) {
    ctx.flash("error", "Année scolaire introuvable");
    return ctx.redirect_to("archives.index");
  }
  nlohmann::json eleves = nlohmann::json::array();
  // Each pupil row goes through row_for_sections, so empty columns read as absent in the template.
  for (const auto& row : archive::lister_eleves_archives(db, id)) eleves.push_back(row_for_sections(row));
  const nlohmann::json a = annee_json(*annee);
  nlohmann::json data = {{"title", "Archives " + a["libelle"].get<std::string>()},
                         {"page", "archives"},
                         {"annee", a},
                         {"eleves", eleves},
                         {"has_eleves", !eleves.empty()}};
  // Export links are added so the year page can offer the Word and PDF downloads when those routes
  // exist.
  add_export_urls(ctx, data);
  return web::render_page(ctx, "main/archives/annee.html", std::move(data));
}

Response voir_eleve_archive(RequestContext& ctx) {
  vault::Database& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("eleve_archive_id");
  // An unknown archived-pupil id gives an error flash and a redirect to the index.
  const auto copie = archive::lire_eleve_archive(db, id);
  if (!copie) {
    ctx.flash("error", "Élève archivé introuvable");
    return ctx.redirect_to("archives.index");
  }
  nlohmann::json entretiens = nlohmann::json::array();
  for (const auto& row : archive::lister_entretiens_archives(db, id)) {
    nlohmann::json e = view::row_json(row);
    // Only a stored 1 becomes true; any other value, 0 or 2 for instance, becomes false.
    for (const char* f : kFlags) e[f] = row[f].as_int() == 1;  // truth values for the template
    entretiens.push_back(std::move(e));
  }
  const auto naissance = (*copie)["date_naissance"].as_optional_text();
  // The age is computed from the birth date and the archiving date, not from today's date.
  const auto age = archive::age_a_la_copie(naissance, (*copie)["date_archivage"].as_optional_text());
  nlohmann::json eleve = row_for_sections(*copie);
  eleve["libelle_annee"] = archive::AnneeScolaire{static_cast<int>((*copie)["annee_debut"].as_int()),
                                                  static_cast<int>((*copie)["annee_fin"].as_int())}
                               .libelle();
  eleve["date_archivage_locale"] = archive::heure_locale((*copie)["date_archivage"].as_text());
  // When format_date_and_age yields a display date it is shown. Otherwise the template gets
  // eleve's date_naissance, which is null if the stored text was empty.
  const auto shown = text::format_date_and_age(naissance).first;
  nlohmann::json data = {{"title", (*copie)["prenom"].as_text() + " " + (*copie)["nom"].as_text() + " (archive)"},
                         {"page", "archives"},
                         {"eleve", eleve},
                         {"entretiens", entretiens},
                         {"has_entretiens", !entretiens.empty()},
                         {"age", age ? nlohmann::json(*age) : nlohmann::json(nullptr)},
                         {"age_texte", age ? nlohmann::json(std::to_string(*age) + (*age > 1 ? " ans" : " an")) : nlohmann::json(nullptr)},
                         {"date_naissance_affichee", shown ? nlohmann::json(*shown) : eleve["date_naissance"]}};
  add_export_urls(ctx, data);
  return web::render_page(ctx, "main/archives/eleve_detail.html", std::move(data));
}

// Restores the selected pupils of an archived year. An empty eleve_ids list gives a warning and a
// redirect back to the year page without opening the database.
Response restaurer_eleves(RequestContext& ctx) {
  const long long annee_id = ctx.int_param("annee_id");
  // Built once for every redirect back to this year's page.
  const std::map<std::string, std::string> annee_param = {{"annee_id", std::to_string(annee_id)}};
  const std::vector<std::string> ids = ctx.request.form_list("eleve_ids");
  if (ids.empty()) {
    ctx.flash("warning", "Aucun élève sélectionné");
    return ctx.redirect_to("archives.voir_annee", annee_param);
  }
  vault::Database& db = web::connect_with_key(ctx);
  try {
    const auto r = archive::restaurer_eleves(db, annee_id, ids);
    // nullopt means the year was not found, so there is no year page to return to.
    if (!r) {
      ctx.flash("error", "Année scolaire introuvable");
      return ctx.redirect_to("archives.index");
    }
    const std::string counts = "Restauration réussie : " + std::to_string(r->nb_eleves) + " élève(s) et " +
                               std::to_string(r->nb_entretiens) + " entretien(s) restaurés";
    // Once restoration has emptied and deleted the archived year, its page no longer exists, so
    // the redirect goes to the index instead.
    if (r->annee_supprimee) {
      ctx.flash("success", counts + ". L'archive a été supprimée car elle est maintenant vide.");
      return ctx.redirect_to("archives.index");
    }
    ctx.flash("success", counts + " dans la base active");
  } catch (const std::exception& e) {
    // Errors are logged and flashed, then control falls through to the redirect back to the year
    // page.
    std::cout << "Erreur lors de la restauration : " << e.what() << std::endl;
    ctx.flash("error", std::string("Erreur lors de la restauration : ") + e.what());
  }
  return ctx.redirect_to("archives.voir_annee", annee_param);
}

}  // namespace

// Uses the same group name and /archives prefix as the vault-archive routes, so endpoints such as
// archives.index sit beside archives.export_vault, which index links to when it is registered. All
// five routes are guarded.
void register_archives_years(web::Router& router) {
  web::RouteGroup g(router, "archives", "/archives");
  g.guarded({"GET"}, "/", "index", index);
  g.guarded({"POST"}, "/archiver", "archiver", archiver);
  g.guarded({"GET"}, "/annee/<int:annee_id>", "voir_annee", voir_annee);
  g.guarded({"GET"}, "/eleve/<int:eleve_archive_id>", "voir_eleve_archive", voir_eleve_archive);
  g.guarded({"POST"}, "/annee/<int:annee_id>/restaurer", "restaurer_eleves", restaurer_eleves);
}

}  // namespace qs::routes
