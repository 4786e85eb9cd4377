// The draft's save endpoint, shared with the api group.
#pragma once

#include "web/context.h"

namespace qs::routes {

// Saves or resets the draft row from the request's JSON body.
web::Response save_brouillon(web::RequestContext& ctx);

}  // namespace qs::routes
