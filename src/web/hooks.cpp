/*
 * Implements the two hooks Frame::dispatch runs before every handler, in this order: the
 * inactivity lock, then the schema migration check. Both do nothing for static routes or sessions
 * that are not unlocked. Their state lives in the session: "timeout_minutes", "last_activity" and
 * a flag per vault directory. The lock also writes the vault's delay into Frame's process-wide
 * cookie lifetime, which finish then uses for Max-Age.
 */
#include "web/hooks.h"

#include <iostream>

#include "platform/clock.h"
#include "vault/migrations/migrator.h"
#include "web/frame.h"

namespace qs::web {

namespace {

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The vault's delay from its settings row; 60 when it cannot be read or is 0.
double read_delay(RequestContext& ctx) {
  double minutes = 60;
  try {
    vault::Database& db = connect_with_key(ctx);
    auto row = db.query_one("SELECT timeout_session FROM settings WHERE id = 1");
    // A null or zero value keeps 60; a stored 15 gives 15 minutes.
    if (row && !(*row)[0].is_null() && (*row)[0].as_real() != 0) minutes = (*row)[0].as_real();
  } catch (const std::exception&) {
    // The vault cannot be read here: the handler's own opening will report it.
  }
  return minutes;
}

}  // namespace

double session_delay_minutes(const Session& session) {
  auto v = session.get_number("timeout_minutes");
  // Same rule as read_delay: a missing or zero "timeout_minutes" gives 60.
  return v && *v != 0 ? *v : 60.0;
}

std::optional<Response> update_session_activity(RequestContext& ctx) {
  if (ctx.route_name.find("static") != std::string::npos) return std::nullopt;
  Session& session = ctx.session;
  if (!session.truthy("unlocked")) return std::nullopt;
  session.set_permanent(true);
  // The delay is read from the vault once per session and cached; a later change in the settings
  // takes effect in the next session.
  if (!session.contains("timeout_minutes")) {
    const double minutes = read_delay(ctx);
    session.set("timeout_minutes", minutes);
    Frame::set_cookie_lifetime_minutes(minutes);
  }
  const double delay = session_delay_minutes(session);
  const double now = platform::now_seconds();
  // The first unlocked request starts the clock, so its elapsed time is 0.
  if (!session.get_number("last_activity")) {
    session.set("last_activity", now);
    std::cout << "[TIMEOUT] Initialisation last_activity" << std::endl;
  }
  const double elapsed = (now - *session.get_number("last_activity")) / 60.0;
  // With a 60-minute delay and the last activity 3700 seconds ago, elapsed is about 61.7 minutes
  // and the vault locks; exactly 60 minutes does not, as the comparison is strict.
  if (elapsed > delay) {
    std::cout << "[TIMEOUT] SESSION EXPIRÉE ! Verrouillage du coffre..." << std::endl;
    close_db(ctx);
    session.clear();
    if (starts_with(ctx.route_name, "api.")) {
      std::cout << "[TIMEOUT] → Retour 401 pour endpoint API" << std::endl;
      return json_response({{"status", "locked"}, {"reason", "timeout"}}, 401);
    }
    std::cout << "[TIMEOUT] → Redirect vers /login" << std::endl;
    ctx.flash("warning", "Votre coffre a été verrouillé pour inactivité.");
    return ctx.redirect_to("auth.login");
  }
  // Status polling reads the session without refreshing it, so a page that polls cannot keep the
  // vault open forever.
  if (!ends_with(ctx.route_name, ".session_status")) session.set("last_activity", now);
  return std::nullopt;
}

void check_and_run_migrations(RequestContext& ctx) {
  if (starts_with(ctx.route_name, "static")) return;
  auto vault_dir = current_vault_dir(ctx);
  if (!vault_dir || !ctx.session.truthy("unlocked")) return;
  const std::string flag = vault::migration_flag_name(*vault_dir);
  if (ctx.session.truthy(flag)) return;
  // The session flag keeps the check to once per vault per session, and migrations_checked to once
  // per request; a failure leaves the flag unset, so the next request of the session tries again.
  if (ctx.migrations_checked) return;
  ctx.migrations_checked = true;
  try {
    vault::Database& db = connect_with_key(ctx);
    const int applied = vault::run_migrations(db);
    ctx.session.set(flag, true);
    if (applied > 0) std::cout << "[Migrations] " << applied << " migration(s) appliquée(s) au coffre." << std::endl;
  } catch (const std::exception& e) {
    std::cout << "[Migrations] ERREUR lors de la vérification des migrations : " << e.what() << std::endl;
  } catch (...) {
    std::cout << "[Migrations] ERREUR lors de la vérification des migrations : erreur inconnue" << std::endl;
  }
}

}  // namespace qs::web
