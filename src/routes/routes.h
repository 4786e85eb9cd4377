// The route groups, each registered by its own unit. register_all() adds them
// in the order that decides which route answers a path shared by several.
#pragma once

#include "web/router.h"

namespace qs::routes {

// The static-file route, which belongs to the application itself:
//   GET /static/<path:filename>  static
void register_static(web::Router& router);

void register_main(web::Router& router);
void register_auth(web::Router& router);
void register_eleves(web::Router& router);
void register_entretien(web::Router& router);
void register_brouillon(web::Router& router);
void register_settings(web::Router& router);
void register_meetings(web::Router& router);
void register_tasks(web::Router& router);
void register_statistiques(web::Router& router);
void register_api(web::Router& router);
void register_etablissements(web::Router& router);
void register_calendar(web::Router& router);
void register_archives(web::Router& router);
// The school-year side of the `archives` group: archived years, archiving,
// archived pupils and restoration.
void register_archives_years(web::Router& router);

// Every group, in order: main, auth, eleves, entretien, brouillon, settings,
// statistiques, meetings, api, then etablissements, calendar, tasks, archives.
void register_all(web::Router& router);

}  // namespace qs::routes
