// What a route handler works with during one request: the request, the
// session, the matched route, the request connection, and the application's
// services (router, templates, clock).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "vault/db.h"
#include "web/http.h"
#include "web/session.h"

namespace qs::view {
class View;
}

namespace qs::web {

class Router;
struct Route;

class RequestContext {
 public:
  RequestContext(Request& req, Session& sess, const Router& routes, view::View& views)
      : request(req), session(sess), router(routes), view(views) {}
  RequestContext(const RequestContext&) = delete;
  RequestContext& operator=(const RequestContext&) = delete;

  Request& request;
  Session& session;
  const Router& router;
  view::View& view;

  const Route* route = nullptr;
  std::string route_name;  // empty when no route matched
  std::map<std::string, std::string> params;

  // Request-scoped storage: the request connection and the migration marker.
  std::optional<vault::Database> db;
  bool migrations_checked = false;

  // A path parameter; int_param throws HttpError(404) when it is not an integer.
  std::string param(const std::string& name) const;
  long long int_param(const std::string& name) const;

  // Shorthands for the router.
  std::string url_for(const std::string& name, const std::map<std::string, std::string>& params = {}) const;
  Response redirect_to(const std::string& name, const std::map<std::string, std::string>& params = {}) const;
  void flash(const std::string& category, const std::string& message) { session.flash(category, message); }
};

// The session's vault folder name, or nullopt.
std::optional<std::string> current_vault_dir(const RequestContext& ctx);
std::optional<std::filesystem::path> current_db_path(const RequestContext& ctx);
std::optional<std::filesystem::path> current_meta_path(const RequestContext& ctx);

// The request connection of the session's vault: opened at the first call with
// the runtime key (open sequence, foreign keys on) and kept until close_db().
// Throws Unauthorized when there is no runtime key or vault, or the vault
// cannot be opened with the key ("Erreur SQLCipher : ..." is logged).
vault::Database& connect_with_key(RequestContext& ctx);

// Closes and forgets the request connection, if any; uncommitted work is rolled back.
void close_db(RequestContext& ctx);

}  // namespace qs::web
