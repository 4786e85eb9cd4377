// Route group `entretien`: editing and deleting interviews, and exporting a
// pupil's interview record into the Downloads folder.
//
//   GET, POST /entretien/<int:entretien_id>/modifier  entretien.modifier_entretien
//   GET       /entretien/<int:entretien_id>/delete    entretien.delete_entretien
//   POST      /export-entretiens                     entretien.export_entretiens
//   POST      /export-entretiens-pdf                 entretien.export_entretiens_pdf
#include <cmath>
#include <iostream>

#include "documents/export_data.h"
#include "documents/export_service.h"
#include "documents/output_file.h"
#include "routes/routes.h"
#include "text/normalize.h"
#include "text/unicode.h"
#include "view/view.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using vault::Database;
using web::RequestContext;
using web::Response;

namespace {

// Gives 1 when the field is present in the form at all, whatever its value, and 0 otherwise. An
// unticked checkbox sends no field, so it is stored as 0.
int flag(const web::Request& request, const char* name) { return request.form_get(name) ? 1 : 0; }

// Used when the interview id matches no row. It flashes an error and sends the user back to the
// pupil list instead of answering 404.
Response not_found(RequestContext& ctx) {
  ctx.flash("error", "Entretien introuvable");
  return ctx.redirect_to("eleves.index");
}

// Every method other than POST renders the edit form. POST updates the row and redirects to the
// pupil's page. The id comes from the URL's int converter.
Response modifier(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const long long id = ctx.int_param("entretien_id");
  const std::string id_text = std::to_string(id);
  if (ctx.request.method != "POST") {
    auto entretien = db.query_one("SELECT * FROM entretiens WHERE id = ?", {id});
    if (!entretien) return not_found(ctx);
    // The pupil with the name of their school, if any. A missing pupil is passed to the template
    // as null rather than failing.
    auto eleve = db.query_one(
        "SELECT e.*, et.nom AS etablissement_nom FROM eleves e "
        "LEFT JOIN etablissements et ON et.id = e.etablissement_id WHERE e.id = ?",
        {(*entretien)["eleve_id"].as_int()});
    nlohmann::json row = view::row_json(*entretien);
    // The five flags are stored as integers. The template gets booleans, and any non-zero value
    // counts as ticked.
    for (const char* f : {"presence_famille", "entretien_telephonique", "ess", "wisc", "observations_classe"}) {
      row[f] = (*entretien)[f].as_int() != 0;
    }
    nlohmann::json data = {{"title", "Modifier l'entretien"},
                           {"page", "eleves"},
                           {"entretien", row},
                           {"eleve", eleve ? view::row_json(*eleve) : nlohmann::json(nullptr)}};
    // The date as the date-time input of the form expects it.
    const std::string date = (*entretien)["date"].as_text();
    // The normalized stored form is cut into date and hour-minute. For example, "YYYY-MM-DD
    // HH:MM:SS" gives "YYYY-MM-DDTHH:MM". An unparsable date leaves `date_input` unset, so the
    // input starts empty.
    if (auto tm = text::parse_iso_datetime(date)) {
      const std::string stored = text::normalize_datetime(*tm);
      data["date_input"] = stored.substr(0, 10) + "T" + stored.substr(11, 5);
    }
    return web::render_page(ctx, "main/eleves/modifier_entretien.html", std::move(data));
  }
  const web::Request& rq = ctx.request;
  // Only the content is checked below. The date is normalized from the form field and stored as it
  // comes out.
  const std::string date = text::normalize_datetime(rq.form_get("date_entretien"));
  const std::string contenu = rq.form_value("contenu");
  if (contenu.empty()) {
    ctx.flash("error", "La date et le contenu sont obligatoires");
    // Back to the same edit form, keyed by the id as text.
    return ctx.redirect_to("entretien.modifier_entretien", {{"entretien_id", id_text}});
  }
  // Every column is rewritten at once. Each flag comes from the field's presence, so an unticked
  // box clears a flag set before.
  db.execute(
      "UPDATE entretiens SET date = ?, contenu = ?, presence_famille = ?, entretien_telephonique = ?, ess = ?, "
      "wisc = ?, observations_classe = ? WHERE id = ?",
      {date, contenu, flag(rq, "presence_famille"), flag(rq, "entretien_telephonique"), flag(rq, "ess"),
       flag(rq, "wisc"), flag(rq, "observations_classe"), id});
  db.commit();
  // The pupil is read after the commit only to build the redirect. An id that matched no row ends
  // on the not-found path.
  auto row = db.query_one("SELECT eleve_id FROM entretiens WHERE id = ?", {id});
  if (!row) return not_found(ctx);
  ctx.flash("success", "Entretien modifié avec succès");
  return ctx.redirect_to("eleves.eleve_detail", {{"eleve_id", (*row)[0].as_text()}});
}

// The owning pupil is read before the delete, so the redirect can still reach their page once the
// row is gone.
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
  // Without the earlier row the pupil is unknown, so the redirect falls back to the list.
  if (!row) return ctx.redirect_to("eleves.index");
  return ctx.redirect_to("eleves.eleve_detail", {{"eleve_id", (*row)[0].as_text()}});
}

// ---------------------------------------------------------------------------
// Record exports

enum class ExportFormat { Word, Pdf };

// The pupil named by the body's `eleve_id`: `missing` when the key is absent
// or its value is empty (null, 0, false, "", [] or {}); otherwise `id` when
// the value is an integer or a text of digits, and nothing (no pupil has it)
// for any other value.
struct RequestedEleve {
  // True when the body gives no usable pupil; the caller answers 400.
  bool missing = false;
  // Set only for a whole number. It stays empty for any other value, which leads to a 404.
  std::optional<long long> id;
};

RequestedEleve requested_eleve(const web::Request& request) {
  // Parsing with exceptions off yields a discarded value for broken JSON. That value is not an
  // object, so it is rejected just below as a 400.
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) throw web::BadRequest("Le corps de la requête n'est pas un objet JSON.");
  const auto it = body.find("eleve_id");
  if (it == body.end()) return {true, std::nullopt};
  const nlohmann::json& v = *it;
  // A number counts as empty when it is zero, including 0.0. `true` is not empty but matches none
  // of the accepted forms, so it ends with no id.
  const bool empty = v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_number() && v.get<double>() == 0) ||
                     (v.is_string() && v.get<std::string>().empty()) || (v.is_array() && v.empty()) ||
                     (v.is_object() && v.empty());
  if (empty) return {true, std::nullopt};
  if (v.is_number_integer()) return {false, v.get<long long>()};
  // A float counts only when it is whole and below 1e15 in size, so the cast is exact. For
  // example, 42.0 gives 42, while 42.5 gives no id.
  if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>() && std::abs(v.get<double>()) < 1e15) {
    return {false, static_cast<long long>(v.get<double>())};
  }
  if (v.is_string()) {
    const std::string digits = text::strip(v.get<std::string>());
    // Surrounding spaces are stripped first, so " 42 " gives 42. At most 18 digits keeps `stoll`
    // below the 19-digit range of long long, so it cannot overflow. A sign or any other character
    // gives no id.
    if (!digits.empty() && digits.size() < 19 && digits.find_first_not_of("0123456789") == std::string::npos) {
      return {false, std::stoll(digits)};
    }
  }
  return {false, std::nullopt};
}

// The JSON error body shared by every failed export, with the given HTTP status.
web::Response export_failure(const std::string& error, int status) {
  return web::json_response({{"success", false}, {"error", error}}, status);
}

// Reads the pupil, plans and interviews and writes the record of `format`
// into the Downloads folder. Every failure answers JSON (500), except the
// vault becoming unavailable, which the frame answers with the login page.
Response export_record(RequestContext& ctx, ExportFormat format) {
  // The format picks both the exporter and the wording of the messages.
  const bool word = format == ExportFormat::Word;
  try {
    const RequestedEleve requested = requested_eleve(ctx.request);
    if (requested.missing) return export_failure(word ? "eleve_id requis" : "ID élève manquant", 400);
    // The vault is opened only after the body has passed validation. A malformed or incomplete
    // request is therefore answered without touching the database.
    Database& db = web::connect_with_key(ctx);
    // With no usable id the lookup is skipped, so the pupil is not found and the answer is 404.
    const auto eleve = requested.id ? documents::read_eleve(db, *requested.id) : std::nullopt;
    if (!eleve) return export_failure("Élève non trouvé", 404);
    const auto accompagnements = documents::read_accompagnements(db, *requested.id);
    // The interviews are moved into the exporter. The pupil and the plans are only borrowed.
    auto entretiens = documents::read_entretiens(db, *requested.id);
    const auto path = word ? documents::export_entretiens_to_docx(*eleve, accompagnements, std::move(entretiens))
                           : documents::export_entretiens_to_pdf(*eleve, accompagnements, std::move(entretiens));
    return web::json_response(
        {{"success", true},
         {"message", word ? "Document exporté avec succès" : "Document PDF exporté avec succès"},
         {"path", documents::path_to_utf8(path)}});
  } catch (const web::Unauthorized&) {
    throw;
  } catch (const web::HttpError&) {
    throw;  // a malformed request: 400
  } catch (const std::exception& e) {
    // The failure's text may name the pupil (file path): it goes to the
    // answer only, never to the log.
    std::cout << "[EXPORT] Échec de l'export " << (word ? "Word" : "PDF") << " d'un dossier d'entretiens" << std::endl;
    // The Word answer carries the bare message, while the PDF answer prefixes it.
    return export_failure(word ? std::string(e.what()) : "Erreur lors de l'export : " + std::string(e.what()), 500);
  }
}

// Two thin entry points so that each route keeps its own name.
Response export_entretiens(RequestContext& ctx) { return export_record(ctx, ExportFormat::Word); }
Response export_entretiens_pdf(RequestContext& ctx) { return export_record(ctx, ExportFormat::Pdf); }

}  // namespace

// Every route is registered guarded. Names are qualified by the group, as in
// `entretien.delete_entretien`.
void register_entretien(web::Router& router) {
  web::RouteGroup g(router, "entretien");
  g.guarded({"GET", "POST"}, "/entretien/<int:entretien_id>/modifier", "modifier_entretien", modifier);
  // Deletion is reached by a plain GET on this path.
  g.guarded({"GET"}, "/entretien/<int:entretien_id>/delete", "delete_entretien", supprimer);
  g.guarded({"POST"}, "/export-entretiens", "export_entretiens", export_entretiens);
  g.guarded({"POST"}, "/export-entretiens-pdf", "export_entretiens_pdf", export_entretiens_pdf);
}

}  // namespace qs::routes
