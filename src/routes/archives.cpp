// Route group `archives`: the vault archive, downloaded and imported.
//
//   GET       /archives/export  archives.export_vault  (guarded)
//   GET, POST /archives/import  archives.import_vault
#include <iostream>
#include <string>
#include <vector>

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

}  // namespace

void register_archives(web::Router& router) {
  web::RouteGroup archives(router, "archives", "/archives");
  archives.guarded({"GET"}, "/export", "export_vault", export_vault);
  archives.open({"GET", "POST"}, "/import", "import_vault", import_from_archives);
}

}  // namespace qs::routes
