// Route group `archives`: the vault archive, downloaded and imported, and the
// interview documents of archived pupils, downloaded as a ZIP.
//
//   GET       /archives/export  archives.export_vault  (guarded)
//   GET, POST /archives/import  archives.import_vault
//   POST      /archives/export-entretiens-archives-multiples      (guarded)
//             archives.export_entretiens_archives_multiples
//   POST      /archives/export-entretiens-archives-multiples-pdf  (guarded)
//             archives.export_entretiens_archives_multiples_pdf
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "documents/archived_documents.h"
#include "documents/export_data.h"
#include "platform/clock.h"
#include "routes/routes.h"
#include "routes/vault_import.h"
#include "text/filename.h"
#include "vault/quill_archive.h"
#include "vault/store.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

// The session's vault folder, held to the pattern of every vault name.
std::string session_vault(const RequestContext& ctx) {
  const auto vault_dir = web::current_vault_dir(ctx);
  if (!vault_dir || !text::is_valid_vault_name(*vault_dir)) throw web::Unauthorized();
  return *vault_dir;
}

// The vault's files, read while a connection of our own holds SQLite's shared
// lock in an open read transaction: no other connection can write the database
// file meanwhile, so the copy is a committed state, never a torn one.
std::vector<vault::ArchiveEntry> read_under_shared_lock(const std::string& vault_dir) {
  const auto key = vault::get_runtime_key();
  if (!key) throw web::Unauthorized();
  vault::Database db;
  try {
    db = vault::open_vault_database(vault::db_path(vault_dir), key->str());
  } catch (const vault::DbError& e) {
    std::cout << "Erreur SQLCipher : " << e.what() << std::endl;
    throw web::Unauthorized();
  }
  db.begin();
  db.scalar("SELECT count(*) FROM sqlite_master");  // takes the shared lock, kept until the rollback
  auto files = vault::read_vault_files(vault::vault_path(vault_dir));
  db.rollback();
  return files;
}

Response export_vault(RequestContext& ctx) {
  const std::string vault_dir = session_vault(ctx);
  Response response;
  response.body = vault::pack_quill_archive(read_under_shared_lock(vault_dir));
  response.content_type = "application/zip";
  response.header("Content-Disposition", "attachment; filename=\"" + vault_dir + ".quill\"");
  return response;
}

Response import_from_archives(RequestContext& ctx) { return import_vault(ctx, ImportFlavor::Archives); }

// ---------------------------------------------------------------------------
// Archived interview documents

enum class DocumentFormat { Word, Pdf };

// The archived-pupil ids of the body's `eleve_archive_ids`, in order: empty
// when the key is absent or its value empty (null, 0, false, "", [], {}).
// Items that are neither integers nor texts of digits name no pupil and are
// left out. Throws web::BadRequest when the body is not a JSON object or the
// value is not a list.
std::optional<std::vector<long long>> requested_archive_ids(const web::Request& request) {
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) throw web::BadRequest("Le corps de la requête n'est pas un objet JSON.");
  const auto it = body.find("eleve_archive_ids");
  if (it == body.end() || it->is_null() || it->empty() || (it->is_boolean() && !it->get<bool>()) ||
      (it->is_number() && it->get<double>() == 0) || (it->is_string() && it->get<std::string>().empty())) {
    return std::nullopt;
  }
  if (!it->is_array()) throw web::BadRequest("eleve_archive_ids doit être une liste d'identifiants.");
  std::vector<long long> ids;
  for (const nlohmann::json& v : *it) {
    if (v.is_number_integer()) {
      ids.push_back(v.get<long long>());
    } else if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>() &&
               std::abs(v.get<double>()) < 1e15) {
      ids.push_back(static_cast<long long>(v.get<double>()));
    } else if (v.is_string()) {
      const std::string digits = v.get<std::string>();
      if (!digits.empty() && digits.size() < 19 && digits.find_first_not_of("0123456789") == std::string::npos) {
        ids.push_back(std::stoll(digits));
      }
    }
  }
  return ids;
}

// The documents of the archived pupils found among `ids`, in order, packed
// into a ZIP; nullopt when none is found.
std::optional<std::string> archived_documents_zip(vault::Database& db, const std::vector<long long>& ids,
                                                  DocumentFormat format) {
  std::vector<std::pair<documents::docx::Document, std::string>> word;
  std::vector<std::pair<std::string, std::string>> pdf;
  for (const long long id : ids) {
    const auto eleve = documents::read_eleve_archive(db, id);
    if (!eleve) continue;
    const auto entretiens = documents::read_entretiens_archives(db, id);
    if (format == DocumentFormat::Word) {
      word.emplace_back(documents::create_entretiens_document(*eleve, entretiens),
                        documents::generate_filename(eleve->nom, eleve->prenom, eleve->annee_debut, eleve->annee_fin));
    } else {
      pdf.emplace_back(documents::create_pdf_document(*eleve, entretiens),
                       documents::generate_pdf_filename(eleve->nom, eleve->prenom, eleve->annee_debut,
                                                        eleve->annee_fin));
    }
  }
  if (word.empty() && pdf.empty()) return std::nullopt;
  return format == DocumentFormat::Word ? documents::create_zip_with_documents(word)
                                        : documents::create_zip_with_pdf_documents(pdf);
}

Response export_archived(RequestContext& ctx, DocumentFormat format) {
  try {
    const auto ids = requested_archive_ids(ctx.request);
    if (!ids) return web::json_response({{"error", "eleve_archive_ids requis"}}, 400);
    auto zip = archived_documents_zip(web::connect_with_key(ctx), *ids, format);
    if (!zip) return web::json_response({{"error", "Aucun élève trouvé"}}, 404);
    const std::string stamp = platform::format_local_now("%Y%m%d_%H%M%S");
    const std::string name = format == DocumentFormat::Word ? "entretiens_archives_" + stamp + ".zip"
                                                            : "entretiens_archives_pdf_" + stamp + ".zip";
    Response response;
    response.body = std::move(*zip);
    response.content_type = "application/zip";
    response.header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    return response;
  } catch (const web::Unauthorized&) {
    throw;
  } catch (const web::HttpError& e) {
    return web::json_response({{"error", e.what()}}, e.status());  // a malformed request
  } catch (const std::exception& e) {
    std::cout << "[ARCHIVES] Échec de l'export des entretiens archivés" << std::endl;
    return web::json_response({{"error", e.what()}}, 500);
  }
}

Response export_entretiens_archives_multiples(RequestContext& ctx) {
  return export_archived(ctx, DocumentFormat::Word);
}

Response export_entretiens_archives_multiples_pdf(RequestContext& ctx) {
  return export_archived(ctx, DocumentFormat::Pdf);
}

}  // namespace

void register_archives(web::Router& router) {
  web::RouteGroup archives(router, "archives", "/archives");
  archives.guarded({"GET"}, "/export", "export_vault", export_vault);
  archives.open({"GET", "POST"}, "/import", "import_vault", import_from_archives);
  archives.guarded({"POST"}, "/export-entretiens-archives-multiples", "export_entretiens_archives_multiples",
                   export_entretiens_archives_multiples);
  archives.guarded({"POST"}, "/export-entretiens-archives-multiples-pdf",
                   "export_entretiens_archives_multiples_pdf", export_entretiens_archives_multiples_pdf);
}

}  // namespace qs::routes
