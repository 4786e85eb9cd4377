// Route group `settings`: the vault's settings, its labels and its password.
//
//   GET       /settings                                settings.index
//   POST      /settings/update                         settings.update_settings
//   POST      /settings/create-label                   settings.create_label_settings
//   POST      /settings/labels/<int:label_id>/update   settings.update_label
//   POST      /settings/labels/<int:label_id>/delete   settings.delete_label
//   POST      /settings/update-timeout                 settings.update_timeout
//   GET, POST /settings/changer_mot_de_passe           settings.change_password
//   GET       /settings/etiquettes                     settings.manage_labels
#include <sqlite3.h>

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "archive/integer_text.h"
#include "routes/routes.h"
#include "text/unicode.h"
#include "view/view.h"
#include "vault/store.h"
#include "vault/unlock.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

// Compared with text::length of the new password in check_change; the refusal message there spells
// "8" as literal text, so that message does not follow this constant.
constexpr std::size_t kMinPasswordLength = 8;

// error and success are JSON, so passing nullptr renders them as null; each caller passes at most
// one non-null value.
Response password_page(RequestContext& ctx, const nlohmann::json& error, const nlohmann::json& success) {
  return web::render_page(ctx, "settings/change_password.html",
                          {{"title", "Changer le mot de passe"}, {"page", "settings"}, {"error", error}, {"success", success}});
}

// The first failed check, in order, or nullopt.
std::optional<std::string> check_change(RequestContext& ctx, const std::string& current, const std::string& pw1,
                                        const std::string& pw2) {
  // The form checks run before the vault is touched, so a blank or mismatched form never costs a
  // password check; e.g. current "abc" with pw1 = pw2 = "short" stops at the length rule, since
  // "short" has 5 characters.
  if (current.empty() || pw1.empty() || pw2.empty()) return "Tous les champs sont requis.";
  if (text::length(pw1) < kMinPasswordLength) return "Le nouveau mot de passe doit contenir au moins 8 caractères.";
  if (pw1 != pw2) return "Les nouveaux mots de passe ne concordent pas.";
  // Plain text comparison, made before the current password is verified, so reusing it is refused
  // even when it is wrong.
  if (current == pw1) return "Le nouveau mot de passe doit être différent de l'actuel.";
  const auto vault_dir = web::current_vault_dir(ctx);
  // A session with no current vault ends the request as unauthorized rather than as a form
  // message.
  if (!vault_dir) throw web::Unauthorized();
  // The only check that reads the vault, which is why it runs last.
  if (!vault::password_matches(*vault_dir, current)) return "Mot de passe actuel incorrect.";
  return std::nullopt;
}

Response change_password(RequestContext& ctx) {
  // Any method other than POST only shows the empty form.
  if (ctx.request.method != "POST") return password_page(ctx, nullptr, nullptr);
  const std::string current = ctx.request.form_value("current_pw");
  const std::string pw1 = ctx.request.form_value("new_pw1");
  const std::string pw2 = ctx.request.form_value("new_pw2");
  // A refusal re-renders the form with its message; nothing has been changed at this point.
  if (auto error = check_change(ctx, current, pw1, pw2)) return password_page(ctx, *error, nullptr);

  // The request connection (opened by the hooks) would keep the old key.
  web::close_db(ctx);
  // set_runtime_key runs last, so if reading the old key or changing the password throws, the
  // runtime key stays the old one and the error is shown on the form.
  try {
    const auto old_key = vault::get_runtime_key();
    if (!old_key) throw std::runtime_error("coffre verrouillé");
    // Dereferenced without a check because check_change has already thrown Unauthorized when there
    // is no vault directory.
    const vault::SecretString new_key = vault::change_vault_password(*web::current_vault_dir(ctx), *old_key, pw1);
    vault::set_runtime_key(new_key.str());
  } catch (const std::exception& e) {
    return password_page(ctx, std::string("Erreur lors de la modification : ") + e.what(), nullptr);
  }
  return password_page(ctx, nullptr, "Mot de passe modifié avec succès.");
}

// ---------------------------------------------------------------------------
// Settings page

constexpr const char* kMois[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                 "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
// These values are both the choices offered on the page and, through one_of in check_settings, the
// only values the form may save.
constexpr const char* kPeriodes[] = {"Annuel", "Trimestriel", "Mensuel", "Jamais"};
constexpr const char* kPolices[] = {"Standard", "Grand"};
// Inclusive bounds for update_timeout, also passed to the page; the refusal message there writes 5
// and 240 as literal text.
constexpr long long kDelaiMin = 5;
constexpr long long kDelaiMax = 240;

// Each label with its id, name and the number of pupils linked to it through eleve_labels, sorted
// by name; an empty array when there are none, which makes has_labels false.
nlohmann::json labels_json(vault::Database& db) {
  nlohmann::json labels = nlohmann::json::array();
  for (const auto& row : db.query(
           "SELECT lt.id, lt.nom, (SELECT count(*) FROM eleve_labels el WHERE el.label_type_id = lt.id) AS nb_eleves "
           "FROM label_types lt ORDER BY lt.nom")) {
    labels.push_back(view::row_json(row));
  }
  return labels;
}

// The choices of a select or a set of radio buttons, the current one marked.
template <std::size_t N>
nlohmann::json choices(const char* const (&values)[N], const std::string& current) {
  nlohmann::json out = nlohmann::json::array();
  // Value and label are the same string, and selected is an exact text match, so a stored value
  // that is not in the list leaves no choice selected.
  for (const char* v : values) out.push_back({{"value", v}, {"label", v}, {"selected", current == v}});
  return out;
}

Response index(RequestContext& ctx) {
  vault::Database& db = web::connect_with_key(ctx);
  // Settings live in one row with id 1; when it is missing the page shows defaults (month 9, day
  // 1, period "Jamais", font "Standard", delay 60, empty details), for display only.
  const auto row = db.query_one("SELECT * FROM settings WHERE id = 1");
  const nlohmann::json config = row ? view::row_json(*row) : nlohmann::json::object();
  // e.g. a stored start_month of 3 marks the third entry, "mars", as selected in the loop below.
  const long long mois = row ? (*row)["start_month"].as_int() : 9;
  nlohmann::json mois_choix = nlohmann::json::array();
  for (int m = 1; m <= 12; ++m) {
    // Months run from 1 to 12, hence the m - 1 index into kMois.
    mois_choix.push_back({{"value", m}, {"label", kMois[m - 1]}, {"selected", m == mois}});
  }
  const nlohmann::json labels = labels_json(db);
  return web::render_page(
      ctx, "settings/index.html",
      {{"title", "Paramètres"},
       {"page", "settings"},
       {"labels", labels},
       {"has_labels", !labels.empty()},
       {"config", config},
       {"mois", mois_choix},
       {"periodes", choices(kPeriodes, row ? (*row)["archiving_period"].as_text() : "Jamais")},
       {"polices", choices(kPolices, row ? (*row)["font_size"].as_text() : "Standard")},
       {"start_day", row ? (*row)["start_day"].as_int() : 1},
       {"timeout_session", row && !(*row)["timeout_session"].is_null() ? (*row)["timeout_session"].as_int() : 60},
       {"details", row ? (*row)["details"].as_text() : ""},
       {"delai_min", kDelaiMin},
       {"delai_max", kDelaiMax}});
}

// A start month or day: not an integer ends the request as an internal error.
long long entier_requis(const web::Request& rq, const char* field, const char* fallback) {
  // The fallback applies when the field is absent; a present value that is not an integer throws
  // invalid_argument, which is not caught in this file.
  const auto value = archive::parse_integer(rq.form_value(field, fallback));
  if (!value) throw std::invalid_argument(std::string("valeur non entière pour ") + field);
  return *value;
}

template <std::size_t N>
bool one_of(const char* const (&values)[N], const std::string& v) {
  for (const char* x : values) {
    if (v == x) return true;
  }
  return false;
}

// The first refusal of the settings form, in the order the checks run.
std::optional<std::string> check_settings(long long month, long long day, const std::string& periode,
                                          const std::string& police) {
  // The range check comes first, so only 1..12 and 1..31 reach the unsigned casts below; e.g.
  // month -1 is refused here instead of wrapping to a huge value.
  if (month < 1 || month > 12 || day < 1 || day > 31) return "Mois ou jour invalide";
  // Checked in a leap year, so that 29 February is a possible start.
  const std::chrono::year_month_day start{std::chrono::year{2024}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
  // ok() rejects days past the end of the month, e.g. 31 April or 30 February, while 29 February
  // passes because 2024 is a leap year.
  if (!start.ok()) return "Date impossible (ex: 30 février)";
  // Exact, case-sensitive comparison against the offered values.
  if (!one_of(kPeriodes, periode)) return "Période d'archivage invalide";
  if (!one_of(kPolices, police)) return "Taille de police invalide";
  return std::nullopt;
}

Response update_settings(RequestContext& ctx) {
  const web::Request& rq = ctx.request;
  const long long month = entier_requis(rq, "start_month", "9");
  const long long day = entier_requis(rq, "start_day", "1");
  const std::string periode = rq.form_value("archiving_period", "Annuel");
  const std::string police = rq.form_value("font_size", "Standard");
  // A refusal flashes its message and redirects without opening the database.
  if (auto refus = check_settings(month, day, periode, police)) {
    ctx.flash("error", *refus);
    return ctx.redirect_to("settings.index");
  }
  vault::Database& db = web::connect_with_key(ctx);
  // Row 1 is created with the vault; should it be missing, saving recreates it.
  db.execute(
      "INSERT INTO settings(id, start_month, start_day, archiving_period, font_size, details) VALUES (1, ?, ?, ?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET start_month = excluded.start_month, start_day = excluded.start_day, "
      "archiving_period = excluded.archiving_period, font_size = excluded.font_size, details = excluded.details",
      {month, day, periode, police, rq.form_value("details")});
  db.commit();
  ctx.flash("success", "Paramètres sauvegardés avec succès !");
  return ctx.redirect_to("settings.index");
}

Response update_timeout(RequestContext& ctx) {
  // A missing field counts as "60"; text that is not an integer is refused with its own message.
  const auto delai = archive::parse_integer(ctx.request.form_value("timeout_session", "60"));
  if (!delai) {
    ctx.flash("error", "Valeur invalide pour le délai");
    return ctx.redirect_to("settings.index");
  }
  // Inclusive range: 5 and 240 are accepted, 4 and 241 refused.
  if (*delai < kDelaiMin || *delai > kDelaiMax) {
    ctx.flash("error", "Le délai doit être entre 5 et 240 minutes");
    return ctx.redirect_to("settings.index");
  }
  vault::Database& db = web::connect_with_key(ctx);
  // Touches timeout_session only, so the other settings keep their values when row 1 exists.
  db.execute(
      "INSERT INTO settings(id, timeout_session) VALUES (1, ?) "
      "ON CONFLICT(id) DO UPDATE SET timeout_session = excluded.timeout_session",
      {*delai});
  db.commit();
  // The inactivity lock reads the new delay at the next request; the time of
  // the last activity stays as it is.
  ctx.session.erase("timeout_minutes");
  ctx.flash("success", "Délai d'inactivité mis à jour avec succès !");
  return ctx.redirect_to("settings.index");
}

// ---------------------------------------------------------------------------
// Labels

bool is_unique_violation(const vault::DbError& e) { return e.code() == SQLITE_CONSTRAINT_UNIQUE; }

// Uses the same label list as the settings page, with its per-label pupil counts.
Response manage_labels(RequestContext& ctx) {
  vault::Database& db = web::connect_with_key(ctx);
  const nlohmann::json labels = labels_json(db);
  return web::render_page(ctx, "settings/manage_labels.html",
                          {{"title", "Étiquettes"}, {"page", "settings"}, {"labels", labels}, {"has_labels", !labels.empty()}});
}

Response create_label(RequestContext& ctx) {
  // Stripped first, so a name made only of spaces counts as empty.
  const std::string nom = text::strip(ctx.request.form_value("nom"));
  if (nom.empty()) {
    ctx.flash("error", "Le nom de l'étiquette est requis");
    return ctx.redirect_to("settings.manage_labels");
  }
  vault::Database& db = web::connect_with_key(ctx);
  try {
    // A name that already exists raises a DbError with the unique-constraint code, shown as
    // "already exists"; any other database error shows its raw text.
    db.execute("INSERT INTO label_types(nom) VALUES (?)", {nom});
    db.commit();
    ctx.flash("success", "Etiquette créée avec succès !");
  } catch (const vault::DbError& e) {
    // The failed insert is rolled back before the message is flashed and the browser is
    // redirected.
    db.rollback();
    ctx.flash("error", is_unique_violation(e) ? std::string("L'étiquette existe déjà.")
                                              : std::string("Une erreur est survenue : ") + e.what());
  }
  return ctx.redirect_to("settings.manage_labels");
}

Response update_label(RequestContext& ctx) {
  const long long id = ctx.int_param("label_id");
  const std::string nom = text::strip(ctx.request.form_value("nom"));
  if (nom.empty()) {
    ctx.flash("error", "Le nom de l'étiquette est requis");
    return ctx.redirect_to("settings.manage_labels");
  }
  vault::Database& db = web::connect_with_key(ctx);
  try {
    // execute's change count is not read, so an id that matches no label changes nothing and the
    // success message is still flashed.
    db.execute("UPDATE label_types SET nom = ? WHERE id = ?", {nom, id});
    db.commit();
    ctx.flash("success", "Étiquette modifiée avec succès");
  } catch (const vault::DbError& e) {
    db.rollback();
    ctx.flash("error", is_unique_violation(e) ? std::string("Cette étiquette existe déjà")
                                              : std::string("Une erreur est survenue : ") + e.what());
  }
  return ctx.redirect_to("settings.manage_labels");
}

Response delete_label(RequestContext& ctx) {
  const long long id = ctx.int_param("label_id");
  vault::Database& db = web::connect_with_key(ctx);
  // Read first, both to report an unknown id and to name the label in the success message.
  const auto label = db.query_one("SELECT nom FROM label_types WHERE id = ?", {id});
  if (!label) {
    ctx.flash("error", "Étiquette introuvable");
    return ctx.redirect_to("settings.manage_labels");
  }
  try {
    db.execute("DELETE FROM label_types WHERE id = ?", {id});  // its links to pupils go with it
    db.commit();
    ctx.flash("success", "Étiquette \"" + (*label)["nom"].as_text() + "\" supprimée avec succès");
  } catch (const vault::DbError& e) {
    db.rollback();
    ctx.flash("error", std::string("Erreur lors de la suppression : ") + e.what());
  }
  return ctx.redirect_to("settings.manage_labels");
}

}  // namespace

// Each endpoint is the group name joined to the given name, as used by
// redirect_to("settings.index") above; the creation route's endpoint is create_label_settings
// although its handler is create_label.
void register_settings(web::Router& router) {
  web::RouteGroup settings(router, "settings");
  settings.guarded({"GET"}, "/settings", "index", index);
  settings.guarded({"POST"}, "/settings/update", "update_settings", update_settings);
  settings.guarded({"POST"}, "/settings/create-label", "create_label_settings", create_label);
  settings.guarded({"POST"}, "/settings/labels/<int:label_id>/update", "update_label", update_label);
  settings.guarded({"POST"}, "/settings/labels/<int:label_id>/delete", "delete_label", delete_label);
  settings.guarded({"POST"}, "/settings/update-timeout", "update_timeout", update_timeout);
  settings.guarded({"GET", "POST"}, "/settings/changer_mot_de_passe", "change_password", change_password);
  settings.guarded({"GET"}, "/settings/etiquettes", "manage_labels", manage_labels);
}

}  // namespace qs::routes
