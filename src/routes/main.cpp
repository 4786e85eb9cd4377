// Route group `main`: the home page.
//
//   GET /  main.index
#include "routes/routes.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

using web::RequestContext;
using web::Response;

namespace {

Response index(RequestContext& ctx) {
  web::connect_with_key(ctx);
  return web::render_page(ctx, "main/index.html", {{"title", "Accueil"}, {"page", "main"}});
}

}  // namespace

void register_main(web::Router& router) {
  web::RouteGroup main(router, "main");
  main.guarded({"GET"}, "/", "index", index);
}

}  // namespace qs::routes
