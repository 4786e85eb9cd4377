// Route group `auth`: choosing, unlocking, locking and managing vaults.
//
//   GET, POST /login  auth.login
//   GET       /lock   auth.lock
#include "routes/routes.h"
#include "vault/store.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

Response login(RequestContext& ctx) {
  nlohmann::json vaults = nlohmann::json::array();
  for (const auto& name : vault::list_vaults()) vaults.push_back(name);
  return web::render_page(ctx, "auth/login.html",
                          {{"title", "Déverrouiller un coffre"}, {"vaults", vaults}, {"has_vaults", !vaults.empty()}});
}

Response lock(RequestContext& ctx) {
  web::close_db(ctx);
  ctx.session.clear();
  return ctx.redirect_to("auth.login");
}

}  // namespace

void register_auth(web::Router& router) {
  web::RouteGroup auth(router, "auth");
  auth.open({"GET", "POST"}, "/login", "login", login);
  auth.open({"GET"}, "/lock", "lock", lock);
}

}  // namespace qs::routes
