/*
 * Runs each request through one fixed pipeline: the Host and Origin checks, decoding of the
 * session cookie, route matching, the before-request hooks, the access guard, the handler, the
 * mapping of thrown exceptions to error answers, closing of the request's database connection, and
 * finally the security headers and session cookie. Frame::handle drives that order, dispatch runs
 * the hooks and the handler, and finish writes the headers and cookie. The cookie lifetime is one
 * process-wide atomic value shared by every Frame: the inactivity hook writes it, and handle and
 * finish read it to decode and encode cookies. render_page wraps a page template in the layout,
 * and serve_static reads files from the static folder.
 */
#include "web/frame.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/clock.h"
#include "view/filters.h"
#include "web/hooks.h"

namespace qs::web {

namespace fs = std::filesystem;

namespace {

// Flask's default until the inactivity lock reads the vault's delay: 31 days.
std::atomic<double> g_cookie_lifetime_minutes{31.0 * 24 * 60};

// Requests with these methods skip the Origin and Referer test in check_origin; only the Host test
// applies to them.
bool is_safe_method(const std::string& method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

// Formats seconds since the epoch as an HTTP date in UTC for the cookie's Expires attribute; 0
// gives "Thu, 01 Jan 1970 00:00:00 GMT". gmtime_s and gmtime_r take their arguments in opposite
// order, hence the two branches.
std::string http_date(double seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// page is compared with the "page" key of the render data to mark the active entry; route is a
// route name, passed to Router::has and url_for.
struct NavEntry {
  const char* page;
  const char* label;
  const char* route;
};

// The main navigation, in display order.
constexpr NavEntry kNavigation[] = {
    {"main", "Accueil", "main.index"},
    {"eleves", "Élèves", "eleves.index"},
    {"etablissements", "Établissements", "etablissements.index"},
    {"tasks", "Tâches", "tasks.tasks_index"},
    {"calendar", "Horaires", "calendar.index"},
    {"stats", "Statistiques", "statistiques.stats_index"},
    {"archives", "Archives", "archives.index"},
    // The meetings page has no address of its own yet ("/" is the home page):
    // it has no entry, rather than one that leads to the home page.
};

}  // namespace

// Atomic because request threads read the value while update_session_activity may write it when a
// session first reads the vault's delay.
void Frame::set_cookie_lifetime_minutes(double minutes) { g_cookie_lifetime_minutes.store(minutes); }
double Frame::cookie_lifetime_minutes() { return g_cookie_lifetime_minutes.load(); }

// router_ is declared before view_ in Frame, so it is already constructed when view_ is built from
// it.
Frame::Frame(std::string secret, fs::path resources)
    : view_(resources / "templates", router_), codec_(std::move(secret)), static_dir_(resources / "static") {
  view::register_filters(view_);
}

std::optional<Response> Frame::check_origin(const Request& request) const {
  const std::string port = std::to_string(port_);
  const std::string host = request.header("Host");
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
    return text_response("Accès refusé : hôte inconnu.", 403);
  }
  if (is_safe_method(request.method)) return std::nullopt;
  const std::string origins[] = {"http://127.0.0.1:" + port, "http://localhost:" + port};
  const std::string origin = request.header("Origin");
  if (!origin.empty()) {
    for (const auto& o : origins) {
      if (origin == o) return std::nullopt;
    }
    return text_response("Accès refusé : origine étrangère.", 403);
  }
  const std::string referer = request.header("Referer");
  for (const auto& o : origins) {
    if (referer == o || referer.rfind(o + "/", 0) == 0) return std::nullopt;
  }
  return text_response("Accès refusé : origine inconnue.", 403);
}

Response Frame::handle(Request& request) {
  // Taken before the origin check so the recorded duration covers the whole request; refused
  // requests return early and are never recorded by monitoring.
  const double started = platform::now_seconds();
  if (auto refused = check_origin(request)) {
    add_security_headers(*refused, false);
    return *refused;
  }
  const double now = platform::now_seconds();
  auto cookie = request.cookies.find(kSessionCookie);
  const bool had_cookie = cookie != request.cookies.end();
  // The codec gets the current time and the lifetime in seconds: the default of 44640 minutes
  // becomes 2678400 seconds. A request without the cookie starts from an empty Session.
  Session session = had_cookie ? codec_.decode(cookie->second, now, cookie_lifetime_minutes() * 60.0) : Session();

  RequestContext ctx(request, session, router_, view_);
  const RouteMatch match = router_.match(request.method, request.path);
  // The route fields of ctx are filled only on a match; for 404, 405 and slash redirects they keep
  // what RequestContext gives them, and route_name is what the error handlers and monitoring
  // report.
  if (match.outcome == RouteMatch::Outcome::Found) {
    ctx.route = match.route;
    ctx.route_name = match.route->name;
    ctx.params = match.params;
  }

  Response response;
  // The catch order matters: Unauthorized and HttpError derive from std::runtime_error, so they
  // must be caught before the std::exception clause or they would become 500 answers. HttpError
  // 404 gives the not-found page; any other HttpError status becomes an error answer carrying its
  // own message and status.
  try {
    response = dispatch(ctx, match);
  } catch (const Unauthorized&) {
    response = unauthorized(ctx);
  } catch (const HttpError& e) {
    if (e.status() == 404) {
      response = page_not_found(ctx);
    } else {
      response = bad_request(ctx, e.what(), e.status());
    }
  } catch (const vault::DbError& e) {
    // The data sent breaks a rule of the vault's tables (a missing name, a
    // school that does not exist...): the request is at fault, not the server.
    if ((e.code() & 0xff) != SQLITE_CONSTRAINT) {
      monitoring_.capture_exception(e, ctx.route_name, request.method);
      response = internal_error(ctx, &e);
    } else {
      close_db(ctx);
      response = bad_request(ctx, "Les données envoyées ne peuvent pas être enregistrées.", 400);
    }
  } catch (const std::exception& e) {
    monitoring_.capture_exception(e, ctx.route_name, request.method);
    response = internal_error(ctx, &e);
  } catch (...) {
    response = internal_error(ctx, nullptr);
  }
  // Runs on every path, including those that already called close_db, so the connection is closed
  // before the cookie is written and the request is recorded.
  close_db(ctx);
  finish(ctx, response, had_cookie);
  monitoring_.record_request(ctx.route_name, request.method, response.status, started, platform::now_seconds());
  return response;
}

Response Frame::dispatch(RequestContext& ctx, const RouteMatch& match) {
  // The hooks run before the route outcome is looked at, so an idle session is locked even on a
  // 404 or 405 request, and the migration check runs for those too.
  if (auto early = update_session_activity(ctx)) return *early;
  check_and_run_migrations(ctx);
  switch (match.outcome) {
    case RouteMatch::Outcome::NotFound: return page_not_found(ctx);
    case RouteMatch::Outcome::MethodNotAllowed: return method_not_allowed(match);
    case RouteMatch::Outcome::RedirectWithSlash: {
      std::string target = ctx.request.path + "/";
      if (!ctx.request.query_string.empty()) target += "?" + ctx.request.query_string;
      // 308 keeps the method and body on the retry; "/eleves?x=1" becomes "/eleves/?x=1".
      return redirect(target, 308);
    }
    case RouteMatch::Outcome::Found: break;
  }
  // The static route is served before the guard, so stylesheets and scripts load on the login page
  // of a locked session.
  if (ctx.route->name == "static") return serve_static(static_dir_, ctx.param("filename"));
  if (ctx.route->guarded && !ctx.session.truthy("unlocked")) return ctx.redirect_to("auth.login");
  return ctx.route->handler(ctx);
}

Response Frame::method_not_allowed(const RouteMatch& match) {
  std::string allow;
  // Joins the allowed methods and appends OPTIONS: {"GET", "POST"} gives "GET, POST, OPTIONS"; an
  // empty list leaves the header empty.
  for (const auto& m : match.allowed) allow += (allow.empty() ? "" : ", ") + m;
  if (!allow.empty()) allow += ", OPTIONS";
  Response r = text_response("Méthode non autorisée pour cette adresse.", 405);
  r.header("Allow", allow);
  return r;
}

Response Frame::bad_request(RequestContext& ctx, const std::string& message, int status) {
  const std::string text = message.empty() ? "Requête invalide." : message;
  // Routes of the api group and requests sent as JSON get a JSON body {"error": text}; other
  // requests get the 400.html page, or plain text when rendering throws. The given status is kept
  // in every form.
  if (ctx.route_name.rfind("api.", 0) == 0 || ctx.request.is_json()) {
    return json_response({{"error", text}}, status);
  }
  try {
    return render_page(ctx, "400.html", {{"title", "Requête invalide"}, {"message", text}}, status);
  } catch (const std::exception&) {
    return text_response(text, status);
  }
}

Response Frame::unauthorized(RequestContext& ctx) {
  close_db(ctx);
  // The session is emptied so the next request of this browser is no longer unlocked and meets the
  // login guard.
  ctx.session.clear();
  ctx.flash("warning", "Votre session a expiré. Veuillez déverrouiller à nouveau.");
  return ctx.redirect_to("auth.login");
}

Response Frame::page_not_found(RequestContext& ctx) {
  try {
    // Error handlers run inside handle's catch clauses, where a throw would escape handle; the
    // plain-text fallback keeps handle from throwing when the template fails.
    return render_page(ctx, "404.html", nlohmann::json::object(), 404);
  } catch (const std::exception&) {
    return text_response("Page introuvable.", 404);
  }
}

Response Frame::internal_error(RequestContext& ctx, const std::exception* error) {
  // Logs to standard output with the route name, or "sans route" when none matched; error is null
  // for exceptions not derived from std::exception.
  std::cout << "Erreur interne (" << (ctx.route_name.empty() ? "sans route" : ctx.route_name)
            << ") : " << (error ? error->what() : "erreur inconnue") << std::endl;
  close_db(ctx);
  try {
    return render_page(ctx, "500.html", nlohmann::json::object(), 500);
  } catch (const std::exception&) {
    return text_response("Erreur interne du serveur.", 500);
  }
}

void Frame::finish(RequestContext& ctx, Response& response, bool had_cookie) {
  const bool is_static = ctx.route_name == "static";
  // Every response gets the security headers, and all but static files also get Cache-Control:
  // no-store; static responses never touch the session cookie.
  add_security_headers(response, !is_static);
  if (is_static) return;
  const double now = platform::now_seconds();
  // An emptied session expires the browser's cookie only when the request carried one; a request
  // that came and left without a session gets no Set-Cookie at all.
  if (ctx.session.empty()) {
    if (had_cookie) response.header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    return;
  }
  // A non-empty session is re-encoded with the current time on every response, so each answer
  // renews the cookie.
  std::string cookie = std::string(kSessionCookie) + "=" + codec_.encode(ctx.session, now) + "; Path=/; HttpOnly; SameSite=Lax";
  // Only permanent sessions get Max-Age and Expires, from the current lifetime: 60 minutes gives
  // Max-Age=3600 and an Expires one hour ahead; others end with the browser session.
  if (ctx.session.permanent()) {
    const double lifetime = cookie_lifetime_minutes() * 60.0;
    cookie += "; Max-Age=" + std::to_string(static_cast<long long>(lifetime)) + "; Expires=" + http_date(now + lifetime);
  }
  response.header("Set-Cookie", cookie);
}

void add_security_headers(Response& response, bool confidential) {
  response.header("X-Content-Type-Options", "nosniff");
  // "same-origin", not "no-referrer": browsers send "Origin: null" on form posts
  // under "no-referrer", which would defeat the same-origin check.
  response.header("Referrer-Policy", "same-origin");
  // Resources, forms and the base address are limited to the same origin, images may also be data:
  // URLs, and no page may frame this one; X-Frame-Options repeats the framing ban.
  response.header("Content-Security-Policy",
                  "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
                  "form-action 'self'");
  response.header("X-Frame-Options", "DENY");
  if (confidential) response.header("Cache-Control", "no-store");
}

Response render_page(RequestContext& ctx, const std::string& template_name, nlohmann::json data, int status) {
  // A non-object argument, including the default null, is replaced by an empty object so the keys
  // below can be set.
  if (!data.is_object()) data = nlohmann::json::object();
  const bool unlocked = ctx.session.truthy("unlocked");
  const std::string page = data.value("page", "");
  nlohmann::json nav = nlohmann::json::array();
  if (unlocked) {
    // Navigation appears only in unlocked sessions and lists only entries whose route is
    // registered.
    for (const auto& entry : kNavigation) {
      if (!ctx.router.has(entry.route)) continue;
      nav.push_back({{"label", entry.label},
                     {"url", ctx.url_for(entry.route)},
                     {"active", page == entry.page}});
    }
  }
  nlohmann::json flashes = nlohmann::json::array();
  // take_flashes removes the messages from the session, so each flash is shown on one rendered
  // page only.
  for (const auto& f : ctx.session.take_flashes()) flashes.push_back({{"category", f.category}, {"message", f.message}});

  data["version"] = get_version();
  data["unlocked"] = unlocked;
  // The "Grand" text size of the settings applies to every page.
  if (unlocked && !data.contains("font_grand")) {
    try {
      auto row = connect_with_key(ctx).query_one("SELECT font_size FROM settings WHERE id = 1");
      data["font_grand"] = row && (*row)[0].as_text() == "Grand";
    } catch (const std::exception&) {
      data["font_grand"] = false;  // the page is shown in the standard size
    }
  }
  data["nav"] = nav;
  data["flashes"] = flashes;
  data["has_flashes"] = !flashes.empty();
  if (unlocked && ctx.router.has("auth.lock")) data["lock_url"] = ctx.url_for("auth.lock");
  if (unlocked && ctx.router.has("settings.index")) data["settings_url"] = ctx.url_for("settings.index");
  data["settings_active"] = page == "settings";
  if (!data.contains("title")) data["title"] = "Quillstone";

  // The layout needs only its own keys, not the page's (possibly long) lists.
  nlohmann::json layout = nlohmann::json::object();
  // Keys the data lacks stay absent from the layout, such as lock_url and settings_url in a locked
  // session.
  for (const char* key : {"title", "version", "unlocked", "nav", "flashes", "has_flashes", "lock_url", "settings_url",
                          "settings_active", "font_grand"}) {
    if (data.contains(key)) layout[key] = data[key];
  }
  // The page template is rendered first with the full data, and its output becomes the layout's
  // content; a throw from either render propagates to the caller.
  layout["content"] = ctx.view.render(template_name, data);
  Response r;
  r.status = status;
  r.body = ctx.view.render("layout.html", layout);
  return r;
}

std::string media_type_for(const std::string& filename) {
  static const std::pair<const char*, const char*> types[] = {
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".html", "text/html; charset=utf-8"}, {".json", "application/json"},
      {".svg", "image/svg+xml"},              {".png", "image/png"},
      {".jpg", "image/jpeg"},                 {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                  {".webp", "image/webp"},
      {".ico", "image/x-icon"},               {".woff2", "font/woff2"},
      {".woff", "font/woff"},                 {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  // Only the last extension is compared, case-sensitively and with its dot: "site.min.js" is
  // ".js", while "LOGO.PNG" falls through to application/octet-stream.
  const std::string ext = fs::path(filename).extension().string();
  for (const auto& [e, t] : types) {
    if (ext == e) return t;
  }
  return "application/octet-stream";
}

Response serve_static(const fs::path& static_dir, const std::string& relative) {
  const fs::path rel(relative);
  // Rejects an empty, absolute or backslash-containing path, and any "." or ".." component, before
  // the file system is consulted.
  bool safe = !relative.empty() && !rel.is_absolute() && relative.find('\\') == std::string::npos;
  for (const auto& part : rel) {
    if (part == ".." || part == ".") safe = false;
  }
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(static_dir, ec);
  const fs::path full = fs::weakly_canonical(static_dir / rel, ec);
  if (safe) {
    // Both paths are canonical, so symbolic links are resolved; every component of base must head
    // full. "/app/static/css/a.css" passes for base "/app/static", but "/app/staticx/a.css" fails
    // because "staticx" is compared whole.
    const auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    safe = b == base.end();
  }
  // Every refusal, a missing file and a directory all throw HttpError(404), which handle turns
  // into the not-found page, so an outside path looks the same as an absent file.
  if (!safe || !fs::is_regular_file(full, ec)) throw HttpError(404);
  std::ifstream in(full, std::ios::binary);
  if (!in) throw HttpError(404);
  std::ostringstream content;
  content << in.rdbuf();
  Response r;
  r.body = content.str();
  r.content_type = media_type_for(full.filename().string());
  // no-cache lets the browser keep the file but makes it revalidate before each use.
  r.header("Cache-Control", "no-cache");
  return r;
}

}  // namespace qs::web
