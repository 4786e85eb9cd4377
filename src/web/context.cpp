/*
 * Implements the request-scoped helpers of RequestContext and the lookup of the session's vault.
 * Path parameters are read from params, and an integer parameter that fails validation becomes a
 * 404. url_for and redirect_to forward to the router. connect_with_key opens the session's vault
 * database with the runtime key at most once per request and keeps it in ctx.db until close_db
 * resets it.
 */
#include "web/context.h"

#include <iostream>

#include "vault/store.h"
#include "web/router.h"

namespace qs::web {

std::string RequestContext::param(const std::string& name) const {
  auto it = params.find(name);
  // A missing parameter gives the empty string, which int_param then rejects.
  return it == params.end() ? std::string() : it->second;
}

long long RequestContext::int_param(const std::string& name) const {
  const std::string text = param(name);
  try {
    std::size_t used = 0;
    const long long v = std::stoll(text, &used);
    // Trailing characters, as in "12a", and negative numbers become 404. stoll skips leading
    // spaces, so " 12" and "007" are accepted.
    if (used != text.size() || v < 0) throw HttpError(404);
    return v;
  } catch (const std::logic_error&) {
    // stoll reports text that is not a number, or a value out of range, with invalid_argument or
    // out_of_range, both of which are logic_errors.
    throw HttpError(404);
  }
}

std::string RequestContext::url_for(const std::string& name, const std::map<std::string, std::string>& p) const {
  return router.url_for(name, p);
}

Response RequestContext::redirect_to(const std::string& name, const std::map<std::string, std::string>& p) const {
  return redirect(url_for(name, p));
}

std::optional<std::string> current_vault_dir(const RequestContext& ctx) {
  auto dir = ctx.session.get_string("vault_dir");
  // An empty folder name in the session counts as no vault.
  if (!dir || dir->empty()) return std::nullopt;
  return dir;
}

std::optional<std::filesystem::path> current_db_path(const RequestContext& ctx) {
  auto dir = current_vault_dir(ctx);
  if (!dir) return std::nullopt;
  return vault::db_path(*dir);
}

std::optional<std::filesystem::path> current_meta_path(const RequestContext& ctx) {
  auto dir = current_vault_dir(ctx);
  if (!dir) return std::nullopt;
  return vault::meta_path(*dir);
}

vault::Database& connect_with_key(RequestContext& ctx) {
  // Reuses the connection already opened for this request.
  if (ctx.db) return *ctx.db;
  auto key = vault::get_runtime_key();
  auto path = current_db_path(ctx);
  if (!key || !path) throw Unauthorized();
  try {
    vault::Database db = vault::open_vault_database(*path, key->str());
    db.exec("PRAGMA foreign_keys = ON");
    ctx.db.emplace(std::move(db));
  } catch (const vault::DbError& e) {
    std::cout << "Erreur SQLCipher : " << e.what() << std::endl;
    throw Unauthorized();
  }
  return *ctx.db;
}

void close_db(RequestContext& ctx) { ctx.db.reset(); }

}  // namespace qs::web
