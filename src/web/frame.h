// The frame every request runs in: security checks, session cookie, the
// before-request hooks (inactivity lock, migration check), the access guard,
// the handler, the error handlers and the closing of the request connection.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "view/view.h"
#include "web/context.h"
#include "web/http.h"
#include "web/monitoring.h"
#include "web/router.h"
#include "web/session.h"

namespace qs::web {

inline constexpr const char* kSessionCookie = "session";

// Everything the pipeline needs; one per application. Thread-safe once built.
class Frame {
 public:
  Frame(std::string secret, std::filesystem::path resources);

  Router& router() { return router_; }
  view::View& view() { return view_; }
  Monitoring& monitoring() { return monitoring_; }

  // The port the server answers on, for the Host and Origin checks.
  void set_port(int port) { port_ = port; }
  int port() const { return port_; }

  // Runs one request through the whole pipeline. Never throws.
  Response handle(Request& request);

  // The application-wide lifetime of session cookies, in minutes.
  static void set_cookie_lifetime_minutes(double minutes);
  static double cookie_lifetime_minutes();

 private:
  std::optional<Response> check_origin(const Request& request) const;
  Response dispatch(RequestContext& ctx, const RouteMatch& match);
  Response unauthorized(RequestContext& ctx);
  Response bad_request(RequestContext& ctx, const std::string& message, int status);
  Response page_not_found(RequestContext& ctx);
  Response internal_error(RequestContext& ctx, const std::exception* error);
  Response method_not_allowed(const RouteMatch& match);
  void finish(RequestContext& ctx, Response& response, bool had_cookie);

  Router router_;
  view::View view_;
  SessionCodec codec_;
  Monitoring monitoring_;
  std::filesystem::path static_dir_;
  int port_ = 0;
};

// Renders a page: the template inside the layout, with the flashed messages,
// the navigation (`page` marks the current entry), `version` and `unlocked`.
Response render_page(RequestContext& ctx, const std::string& template_name, nlohmann::json data = {},
                     int status = 200);

// Headers of every response; `confidential` adds Cache-Control: no-store.
void add_security_headers(Response& response, bool confidential);

// Serves a file of the static folder. No path leaves the folder.
Response serve_static(const std::filesystem::path& static_dir, const std::string& relative);

// The media type of a file name, by its extension.
std::string media_type_for(const std::string& filename);

}  // namespace qs::web
