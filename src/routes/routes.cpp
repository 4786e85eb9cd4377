/*
 * Registers the static-file route and sets, in register_all, the fixed order in which every route
 * group is added to the router. register_static is not called by register_all and is registered
 * separately.
 */
#include "routes/routes.h"

namespace qs::routes {

void register_static(web::Router& router) {
  // Served by the frame itself, which knows the static folder.
  router.add(web::Route{"static", {"GET"}, "/static/<path:filename>", false, nullptr, {}, false});
}

void register_all(web::Router& router) {
  register_main(router);
  register_auth(router);
  register_eleves(router);
  register_entretien(router);
  register_brouillon(router);
  register_settings(router);
  register_statistiques(router);
  register_meetings(router);
  register_api(router);
  register_etablissements(router);
  register_calendar(router);
  register_tasks(router);
  register_archives(router);
  register_archives_years(router);
}

}  // namespace qs::routes
