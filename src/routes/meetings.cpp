// Route group `meetings`: a placeholder page for meetings. Its path "/" is
// answered first by the home page (GET) and the draft page (POST), so this
// route is never reached; the page itself is ready for the day it gets an
// address of its own.
//
//   GET, POST /  meetings.meetings_index
#include "routes/routes.h"
#include "web/context.h"
#include "web/frame.h"

namespace qs::routes {

namespace {

web::Response meetings_index(web::RequestContext& ctx) {
  return web::render_page(ctx, "main/meetings/index.html", {{"title", "Réunions"}, {"page", "meetings"}});
}

}  // namespace

void register_meetings(web::Router& router) {
  web::RouteGroup g(router, "meetings");
  g.guarded({"GET", "POST"}, "/", "meetings_index", meetings_index);
}

}  // namespace qs::routes
