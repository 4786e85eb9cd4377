// The ordered route table: every route has a name ("group.handler"), methods,
// a path pattern and whether the access guard applies.
//
// Patterns: literal segments, <int:name> (a non-negative decimal integer),
// <path:name> (the rest of the path, slashes included) and <name> (one segment).
// Matching follows registration order: the first route whose path matches and
// which accepts the method answers. A path that matches only without its
// trailing slash is redirected to the slashed form.
//
// Thread-safety: routes are added at start-up only; afterwards every method is
// const and safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "web/http.h"

namespace qs::web {

class RequestContext;
using Handler = std::function<Response(RequestContext&)>;

struct Route {
  std::string name;
  std::vector<std::string> methods;
  std::string path;  // pattern, prefix included
  bool guarded = false;
  Handler handler;

  struct Segment {
    enum class Kind { Literal, Int, Str, Path } kind;
    std::string text;  // the literal, or the parameter's name
  };
  std::vector<Segment> segments;
  bool trailing_slash = false;

  bool accepts(const std::string& method) const;
};

struct RouteMatch {
  enum class Outcome { Found, MethodNotAllowed, RedirectWithSlash, NotFound };
  Outcome outcome = Outcome::NotFound;
  const Route* route = nullptr;  // Found: the route; otherwise the first route of the path, if any
  std::map<std::string, std::string> params;
  std::vector<std::string> allowed;  // MethodNotAllowed: what the path accepts
};

class Router {
 public:
  // Adds a route. Throws std::invalid_argument for a malformed pattern or a
  // name already taken.
  void add(Route route);

  RouteMatch match(const std::string& method, const std::string& path) const;

  // The path of the route `name` with its parameters filled in; parameters that
  // are not in the pattern become the query string. Throws std::invalid_argument
  // for an unknown name or a missing parameter.
  std::string url_for(const std::string& name, const std::map<std::string, std::string>& params = {}) const;

  bool has(const std::string& name) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  bool match_path(const Route& route, const std::vector<std::string>& parts, bool slash,
                  std::map<std::string, std::string>& params) const;
  std::vector<Route> routes_;
  std::map<std::string, std::size_t> by_name_;
};

// Registers the routes of one group under a common name and path prefix.
class RouteGroup {
 public:
  RouteGroup(Router& router, std::string name, std::string prefix = "")
      : router_(router), name_(std::move(name)), prefix_(std::move(prefix)) {}

  // A route with the access guard (redirect form).
  void guarded(const std::vector<std::string>& methods, const std::string& path, const std::string& handler_name,
               Handler handler);
  // A route without the access guard.
  void open(const std::vector<std::string>& methods, const std::string& path, const std::string& handler_name,
            Handler handler);

 private:
  Router& router_;
  std::string name_;
  std::string prefix_;
};

}  // namespace qs::web
