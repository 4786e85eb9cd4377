/*
 * Compiles path patterns into typed segments when a route is added, and matches request paths
 * against them in registration order. add splits a pattern with split_path, records whether it
 * ends in a slash and indexes the route by name. match runs every route through match_path and,
 * without a full match, reports a method refusal or a slash redirect. url_for walks the same
 * segments the other way to build a path and a query string. All routes must be added before
 * matching, because match returns pointers into routes_ and add may reallocate it.
 */
#include "web/router.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

namespace qs::web {

namespace {

// Splits after the first character and keeps empty pieces between doubled slashes, dropping only a
// final empty piece: "/a/b/" gives {"a","b"}, "/a//b" gives {"a","","b"}, and "/" gives nothing.
// The first character is assumed to be a slash, which add checks for patterns.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t pos = 1;  // paths start with "/"
  while (pos <= path.size()) {
    auto slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// At most 18 digits, so the value always fits in a long long for std::stoll in match_path; signs,
// spaces and the empty string are refused.
bool is_int_segment(const std::string& s) {
  if (s.empty() || s.size() > 18) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// A route that declares GET also answers HEAD without listing it.
bool Route::accepts(const std::string& method) const {
  if (std::find(methods.begin(), methods.end(), method) != methods.end()) return true;
  return method == "HEAD" && std::find(methods.begin(), methods.end(), "GET") != methods.end();
}

void Router::add(Route route) {
  if (route.path.empty() || route.path[0] != '/') throw std::invalid_argument("chemin invalide : " + route.path);
  if (by_name_.count(route.name)) throw std::invalid_argument("route déjà déclarée : " + route.name);
  // Recorded before splitting, because split_path drops the final empty piece; "/" on its own
  // counts as unslashed.
  route.trailing_slash = route.path.size() > 1 && route.path.back() == '/';
  for (const auto& part : split_path(route.path)) {
    Route::Segment seg{Route::Segment::Kind::Literal, part};
    // Only a bracketed piece of at least three characters is a parameter, so "<>" stays literal.
    // "<id>" is a one-segment Str named "id", "<int:id>" an Int, "<path:rest>" a Path, and any
    // other prefix before a colon throws.
    if (part.size() > 2 && part.front() == '<' && part.back() == '>') {
      const std::string inner = part.substr(1, part.size() - 2);
      const auto colon = inner.find(':');
      if (colon == std::string::npos) {
        seg = {Route::Segment::Kind::Str, inner};
      } else if (inner.substr(0, colon) == "int") {
        seg = {Route::Segment::Kind::Int, inner.substr(colon + 1)};
      } else if (inner.substr(0, colon) == "path") {
        seg = {Route::Segment::Kind::Path, inner.substr(colon + 1)};
      } else {
        throw std::invalid_argument("paramètre inconnu dans " + route.path);
      }
    }
    route.segments.push_back(seg);
  }
  // Taken before the push, so the index is the route's position in routes_.
  by_name_[route.name] = routes_.size();
  routes_.push_back(std::move(route));
}

bool Router::match_path(const Route& route, const std::vector<std::string>& parts, bool slash,
                        std::map<std::string, std::string>& params) const {
  // Cleared first because match reuses one map for every route it tries, and values from a failed
  // attempt must not survive.
  params.clear();
  const auto& segs = route.segments;
  std::size_t i = 0;
  for (; i < segs.size(); ++i) {
    const auto& seg = segs[i];
    // A Path parameter takes every remaining part and ends the match at once, whatever segments
    // follow it and whatever the route's trailing slash: for "/f/<path:p>", the request "/f/a/b/"
    // gives p = "a/b/". It needs at least one part, so "/f/" does not match.
    if (seg.kind == Route::Segment::Kind::Path) {
      if (i >= parts.size()) return false;
      std::string rest;
      for (std::size_t j = i; j < parts.size(); ++j) rest += (j > i ? "/" : "") + parts[j];
      if (slash) rest += "/";
      params[seg.text] = rest;
      return true;
    }
    if (i >= parts.size()) return false;
    const std::string& part = parts[i];
    switch (seg.kind) {
      case Route::Segment::Kind::Literal:
        if (part != seg.text) return false;
        break;
      case Route::Segment::Kind::Int:
        if (!is_int_segment(part)) return false;
        // Stored in normalised form: "007" becomes "7".
        params[seg.text] = std::to_string(std::stoll(part));
        break;
      case Route::Segment::Kind::Str:
        if (part.empty()) return false;
        params[seg.text] = part;
        break;
      case Route::Segment::Kind::Path: break;
    }
  }
  // Both the part count and the trailing slash must agree, so "/eleves" never matches a pattern
  // written "/eleves/".
  return i == parts.size() && slash == route.trailing_slash;
}

RouteMatch Router::match(const std::string& method, const std::string& path) const {
  RouteMatch result;
  const bool slash = path.size() > 1 && path.back() == '/';
  const auto parts = split_path(path);
  std::map<std::string, std::string> params;
  // The first route that also accepts the method wins. Routes whose path matches but not the
  // method are kept so that the allowed methods can be reported.
  for (const auto& route : routes_) {
    if (!match_path(route, parts, slash, params)) continue;
    if (route.accepts(method)) {
      result.outcome = RouteMatch::Outcome::Found;
      result.route = &route;
      result.params = params;
      return result;
    }
    if (!result.route) result.route = &route;
    for (const auto& m : route.methods) {
      if (std::find(result.allowed.begin(), result.allowed.end(), m) == result.allowed.end()) result.allowed.push_back(m);
    }
  }
  // A path match with the wrong method takes precedence over the slash redirect. HEAD is added
  // whenever GET is allowed, in agreement with Route::accepts.
  if (result.route) {
    result.outcome = RouteMatch::Outcome::MethodNotAllowed;
    if (std::find(result.allowed.begin(), result.allowed.end(), "GET") != result.allowed.end()) {
      result.allowed.push_back("HEAD");
    }
    return result;
  }
  // Tried only when nothing matched at all: "/eleves" is matched as "/eleves/" against slashed
  // patterns, and the first hit asks for a redirect. Its params are not copied into the result.
  if (!slash) {
    for (const auto& route : routes_) {
      if (route.trailing_slash && match_path(route, parts, true, params)) {
        result.outcome = RouteMatch::Outcome::RedirectWithSlash;
        result.route = &route;
        return result;
      }
    }
  }
  return result;
}

std::string Router::url_for(const std::string& name, const std::map<std::string, std::string>& params) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) throw std::invalid_argument("route inconnue : " + name);
  const Route& route = routes_[it->second];
  // A working copy: each filled parameter is erased from it, so whatever remains becomes the query
  // string.
  std::map<std::string, std::string> rest = params;
  std::string path;
  for (const auto& seg : route.segments) {
    path += "/";
    if (seg.kind == Route::Segment::Kind::Literal) {
      path += seg.text;
      continue;
    }
    auto p = rest.find(seg.text);
    if (p == rest.end()) throw std::invalid_argument("paramètre manquant " + seg.text + " pour " + name);
    if (seg.kind == Route::Segment::Kind::Int && !is_int_segment(p->second)) {
      throw std::invalid_argument("paramètre entier invalide " + seg.text + " pour " + name);
    }
    if (seg.kind == Route::Segment::Kind::Path) {
      std::string encoded;
      // The value is split like a path and each piece is encoded on its own, so its slashes stay
      // separators.
      for (const auto& piece : split_path("/" + p->second)) encoded += (encoded.empty() ? "" : "/") + url_encode(piece);
      path += encoded;
    } else {
      path += url_encode(p->second);
    }
    rest.erase(p);
  }
  // A pattern with no segments (the root "/") would otherwise give an empty path. For example,
  // "/eleves/<int:id>" with {id: "42", tab: "notes"} gives "/eleves/42?tab=notes".
  if (path.empty() || route.trailing_slash) path += "/";
  std::string query;
  // std::map iterates in key order, so the same parameters always give the same query string.
  for (const auto& [k, v] : rest) query += (query.empty() ? "?" : "&") + url_encode(k) + "=" + url_encode(v);
  return path + query;
}

bool Router::has(const std::string& name) const { return by_name_.count(name) > 0; }

void RouteGroup::guarded(const std::vector<std::string>& methods, const std::string& path,
                         const std::string& handler_name, Handler handler) {
  // The name becomes "group.handler" and the path is the group prefix followed by the given path;
  // Router::add computes segments and trailing_slash.
  router_.add(Route{name_ + "." + handler_name, methods, prefix_ + path, true, std::move(handler), {}, false});
}

void RouteGroup::open(const std::vector<std::string>& methods, const std::string& path, const std::string& handler_name,
                      Handler handler) {
  router_.add(Route{name_ + "." + handler_name, methods, prefix_ + path, false, std::move(handler), {}, false});
}

}  // namespace qs::web
