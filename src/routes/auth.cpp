// Route group `auth`: choosing, unlocking, creating, locking, deleting and
// importing vaults. No route of the group has the access guard.
//
//   GET       /auth/settings       auth.settings       vault management page
//   GET, POST /login               auth.login          login page
//   GET       /lock                auth.lock           lock
//   GET, POST /nouvel_utilisateur  auth.add_user       vault creation
//   POST      /delete              auth.delete_vault   vault deletion
//   GET, POST /import              auth.import_vault   vault archive import
#include <algorithm>

#include "routes/routes.h"
#include "routes/vault_import.h"
#include "text/filename.h"
#include "text/unicode.h"
#include "vault/quill_archive.h"
#include "vault/schema.h"
#include "vault/store.h"
#include "vault/unlock.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

// Minimum password length, compared against text::length rather than the byte count.
constexpr std::size_t kMinPasswordLength = 8;

// Returns the vault names from list_vaults as a JSON array, in the same order.
nlohmann::json vault_list() {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& name : vault::list_vaults()) list.push_back(name);
  return list;
}

// Checks for an exact match against a fresh listing of the vaults, so a posted name must name an
// existing vault.
bool is_listed(const std::string& name) {
  const auto vaults = vault::list_vaults();
  return std::find(vaults.begin(), vaults.end(), name) != vaults.end();
}

Response settings_page(RequestContext& ctx) {
  const auto vaults = vault_list();
  return web::render_page(ctx, "auth/settings.html",
                          {{"title", "Gérer les coffres"}, {"vaults", vaults}, {"has_vaults", !vaults.empty()}});
}

// Each vault is marked selected when it equals chosen, so the list keeps the user's last pick; a
// null error shows no message.
Response login_page(RequestContext& ctx, const nlohmann::json& error, const std::string& chosen) {
  nlohmann::json vaults = nlohmann::json::array();
  for (const auto& name : vault::list_vaults()) vaults.push_back({{"name", name}, {"selected", name == chosen}});
  return web::render_page(ctx, "auth/index.html",
                          {{"title", "Déverrouiller un coffre"}, {"error", error}, {"vaults", vaults}});
}

// With no vault at all, both GET and POST set first_time and send the user to vault creation.
Response login(RequestContext& ctx) {
  if (vault::list_vaults().empty()) {
    ctx.session.set("first_time", true);
    return ctx.redirect_to("auth.add_user");
  }
  if (ctx.request.method != "POST") {
    // A GET preselects the vault stored in the session, or none.
    return login_page(ctx, nullptr, ctx.session.get_string("vault_dir").value_or(""));
  }
  const std::string chosen = text::strip(ctx.request.form_value("vault"));
  const std::string password = ctx.request.form_value("password");
  // The vault name is stripped but the password is not, so leading and trailing spaces count as
  // part of the password.
  if (chosen.empty() || !is_listed(chosen)) return login_page(ctx, "Veuillez choisir un coffre valide.", chosen);
  // vault_dir is stored before unlocking, so after a failed attempt this vault is still
  // preselected.
  ctx.session.set("vault_dir", chosen);

  // Each outcome other than Unlocked re-renders the login page with its own message and leaves the
  // runtime key and the unlocked flag untouched.
  const vault::UnlockResult result = vault::unlock_vault(chosen, password);
  switch (result.outcome) {
    case vault::UnlockOutcome::NoMetadata: return login_page(ctx, "Métadonnées manquantes pour ce coffre.", chosen);
    case vault::UnlockOutcome::WrongPassword: return login_page(ctx, "Mot de passe incorrect.", chosen);
    case vault::UnlockOutcome::CannotOpen: return login_page(ctx, "Impossible d'ouvrir la base.", chosen);
    case vault::UnlockOutcome::Unlocked: break;
  }
  // Only a successful unlock stores the runtime key and marks the session permanent and unlocked.
  vault::set_runtime_key(result.key.str());
  ctx.session.set_permanent(true);
  ctx.session.set("unlocked", true);
  return ctx.redirect_to("main.index");
}

Response lock(RequestContext& ctx) {
  // The connection is closed before the session is cleared, which drops every session value,
  // vault_dir included.
  web::close_db(ctx);
  ctx.session.clear();
  return ctx.redirect_to("auth.login");
}

Response add_user_page(RequestContext& ctx, const nlohmann::json& error, bool first_time,
                       const nlohmann::json& typed = nlohmann::json::object()) {
  return web::render_page(ctx, "auth/add_user.html",
                          {{"title", first_time ? "Bienvenue" : "Créer un coffre"},
                           {"error", error},
                           {"first_time", first_time},
                           {"form", typed}});
}

// first_time is read and erased on every call. After the first-run redirect, the GET shows
// "Bienvenue"; a POST that fails validation re-renders with "Créer un coffre", because the flag is
// already gone.
Response add_user(RequestContext& ctx) {
  const bool first_time = ctx.session.truthy("first_time");
  ctx.session.erase("first_time");
  if (ctx.request.method != "POST") return add_user_page(ctx, nullptr, first_time);

  const std::string prenom = text::strip(ctx.request.form_value("prenom"));
  const std::string nom = text::strip(ctx.request.form_value("nom"));
  const std::string pw1 = ctx.request.form_value("pw1");
  const std::string pw2 = ctx.request.form_value("pw2");
  // What the user typed comes back in the page, passwords excepted.
  const nlohmann::json typed = {{"prenom", prenom}, {"nom", nom}};
  if (prenom.empty() || nom.empty()) return add_user_page(ctx, "Prénom et nom sont requis.", first_time, typed);
  // The password must be non-empty, at least kMinPasswordLength long by text::length, and
  // identical to the confirmation; neither field is stripped.
  if (pw1.empty() || text::length(pw1) < kMinPasswordLength || pw1 != pw2) {
    return add_user_page(ctx, "Mot de passe invalide ou non concordant.", first_time, typed);
  }
  // The folder name comes from sanitizing "prenom_nom". If sanitizing leaves nothing, "coffre" is
  // used.
  std::string folder = text::sanitize_vault_dir(prenom + "_" + nom);
  if (folder.empty()) folder = "coffre";
  // Names ending in ".tmpimport" belong to imports under way, which clear them.
  if (folder.size() >= 10 && folder.compare(folder.size() - 10, 10, ".tmpimport") == 0) folder += "_";
  std::error_code ec;
  // An error while checking counts as "does not exist" because exists returns false when it sets
  // ec.
  if (std::filesystem::exists(vault::db_path(folder), ec)) {
    return add_user_page(ctx, "Un coffre avec ce nom existe déjà.", first_time, typed);
  }

  // The steps run in order: create the folder, store vault_dir and the runtime key, create and
  // commit the empty database, initialise the schema over connect_with_key, close that connection,
  // and write the metadata last. The inner block closes the creating connection before
  // connect_with_key opens another.
  vault::ensure_vault_dir(folder);
  ctx.session.set("vault_dir", folder);
  const vault::NewCredentials creds = vault::make_credentials(pw1);
  vault::set_runtime_key(creds.key_hex.str());
  {
    vault::Database db = vault::open_vault_database(vault::db_path(folder), creds.key_hex.str(), vault::OpenMode::Create);
    db.commit();
  }
  vault::init_schema(web::connect_with_key(ctx));
  web::close_db(ctx);
  vault::write_metadata(folder, creds.meta);
  ctx.session.set_permanent(true);
  ctx.session.set("unlocked", true);
  // A new vault has no school yet: the schools page is where the user starts.
  return ctx.redirect_to(ctx.router.has("etablissements.index") ? "etablissements.index" : "main.index");
}

// Names that are empty or not listed redirect to the settings page without deleting anything. When
// the vault being deleted is the session's own, its connection is closed and the session cleared
// before the folder is removed.
Response delete_vault(RequestContext& ctx) {
  const std::string name = text::strip(ctx.request.form_value("vault"));
  if (name.empty() || !is_listed(name)) return ctx.redirect_to("auth.settings");
  if (ctx.session.get_string("vault_dir") == name) {
    web::close_db(ctx);
    ctx.session.clear();
  }
  vault::delete_vault_dir(vault::vault_path(name));
  return ctx.redirect_to("auth.settings");
}

Response import_from_login(RequestContext& ctx) { return import_vault(ctx, ImportFlavor::Login); }

}  // namespace

// All six routes are registered open, so none passes the access guard; login decides access
// itself.
void register_auth(web::Router& router) {
  web::RouteGroup auth(router, "auth");
  auth.open({"GET"}, "/auth/settings", "settings", settings_page);
  auth.open({"GET", "POST"}, "/login", "login", login);
  auth.open({"GET"}, "/lock", "lock", lock);
  auth.open({"GET", "POST"}, "/nouvel_utilisateur", "add_user", add_user);
  auth.open({"POST"}, "/delete", "delete_vault", delete_vault);
  auth.open({"GET", "POST"}, "/import", "import_vault", import_from_login);
}

}  // namespace qs::routes
