// The before-request hooks, in the order they run: the inactivity lock, then
// the migration check.
#pragma once

#include <optional>

#include "web/context.h"

namespace qs::web {

// The inactivity lock. Counts the request as activity, or, when the session
// has been idle longer than the vault's delay, locks: empties the session and
// answers a redirect to the login page (or a JSON 401 for the `api` group).
// Static files and the session-status endpoint never count as activity.
std::optional<Response> update_session_activity(RequestContext& ctx);

// Brings the vault's schema up to date on the first request of an unlocked
// session. Failures are logged and the request goes on.
void check_and_run_migrations(RequestContext& ctx);

// Minutes of inactivity allowed for the session (60 when unknown).
double session_delay_minutes(const Session& session);

}  // namespace qs::web
