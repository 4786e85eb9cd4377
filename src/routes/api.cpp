// Route group `api`: JSON endpoints called by the pages' scripts.
//
//   GET  /api/session/status     api.session_status     (checks the session itself)
//   POST /api/session/keepalive  api.session_keepalive  (checks the session itself)
#include <algorithm>

#include "platform/clock.h"
#include "routes/routes.h"
#include "web/context.h"
#include "web/hooks.h"

namespace qs::routes {

using web::json_response;
using web::RequestContext;
using web::Response;

namespace {

Response session_status(RequestContext& ctx) {
  if (!ctx.session.truthy("unlocked")) return json_response({{"status", "locked"}, {"remaining", 0}}, 401);
  const double delay = web::session_delay_minutes(ctx.session);
  const double last = ctx.session.get_number("last_activity").value_or(platform::now_seconds());
  const double remaining = std::max(0.0, delay - (platform::now_seconds() - last) / 60.0);
  return json_response({{"status", "active"}, {"remaining_minutes", remaining}, {"should_warn", remaining <= 1.0}});
}

Response session_keepalive(RequestContext& ctx) {
  if (!ctx.session.truthy("unlocked")) return json_response({{"status", "locked"}}, 401);
  ctx.session.set("last_activity", platform::now_seconds());
  return json_response({{"status", "refreshed"}});
}

}  // namespace

void register_api(web::Router& router) {
  web::RouteGroup api(router, "api");
  api.open({"GET"}, "/api/session/status", "session_status", session_status);
  api.open({"POST"}, "/api/session/keepalive", "session_keepalive", session_keepalive);
}

}  // namespace qs::routes
