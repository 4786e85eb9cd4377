/*
 * Renders Mustache templates from the templates folder with a context built for each call. load
 * reads a template file once and caches its text by relative path under cache_mutex_; partials()
 * reads the partials folder once through load. render builds the context from the registered
 * filters, the url_for lambda, the partials and the page data converted by from_json. render_rows
 * reuses one parsed template over rows the caller has prepared, without that context. row_json and
 * row_data convert database rows into JSON or template data for callers.
 */
#include "view/view.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "web/environment.h"
#include "web/http.h"
#include "web/router.h"

namespace qs::view {

namespace fs = std::filesystem;
using kainjow::mustache::lambda2;
using kainjow::mustache::mustache;
using kainjow::mustache::renderer;

nlohmann::json row_json(const vault::Row& row) {
  nlohmann::json out = nlohmann::json::object();
  for (std::size_t i = 0; i < row.size(); ++i) {
    const vault::Value& v = row[i];
    if (v.is_null()) {
      // Values are assigned by column name, so a repeated column name keeps the last column's
      // value.
      out[row.names()[i]] = nullptr;
    } else if (v.is_int()) {
      out[row.names()[i]] = v.as_int();
    } else if (v.is_real()) {
      out[row.names()[i]] = v.as_real();
    } else {
      out[row.names()[i]] = v.as_text();
    }
  }
  return out;
}

Data row_data(const vault::Row& row) {
  Data out{Data::type::object};
  for (std::size_t i = 0; i < row.size(); ++i) {
    const vault::Value& v = row[i];
    if (v.is_null()) {
      // NULL becomes false, so a {{#column}} section is skipped for it.
      out.set(row.names()[i], Data(Data::type::bool_false));
    } else if (v.is_int()) {
      out.set(row.names()[i], Data(std::to_string(v.as_int())));
    } else if (v.is_real()) {
      // Reals take their text from JSON's dump, the same form from_json gives number_float values.
      out.set(row.names()[i], Data(nlohmann::json(v.as_real()).dump()));
    } else {
      out.set(row.names()[i], Data(v.as_text()));
    }
  }
  return out;
}

Data from_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      Data obj{Data::type::object};
      // Nested objects and arrays are converted recursively.
      for (const auto& [k, v] : value.items()) obj.set(k, from_json(v));
      return obj;
    }
    case nlohmann::json::value_t::array: {
      // Built in place, then copied once: pushing onto a list copies every
      // item already there each time the list grows.
      kainjow::mustache::basic_list<std::string> items;
      items.reserve(value.size());
      for (const auto& v : value) items.emplace_back(from_json(v));
      return Data(items);
    }
    case nlohmann::json::value_t::string: return Data(value.get<std::string>());
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? Data(Data::type::bool_true) : Data(Data::type::bool_false);
    // null becomes false, like a NULL column in row_data, so sections on it are skipped.
    case nlohmann::json::value_t::null: return Data(Data::type::bool_false);
    case nlohmann::json::value_t::number_integer: return Data(std::to_string(value.get<long long>()));
    case nlohmann::json::value_t::number_unsigned: return Data(std::to_string(value.get<unsigned long long>()));
    case nlohmann::json::value_t::number_float: {
      std::string text = value.dump();
      return Data(text);
    }
    // The remaining JSON kinds, such as binary and discarded, become false.
    default: return Data(Data::type::bool_false);
  }
}

View::View(fs::path templates_dir, const web::Router& router) : dir_(std::move(templates_dir)), router_(router) {}

void View::register_filter(const std::string& name, Filter filter, bool markup) {
  // Registering the same name a second time replaces the first filter.
  filters_[name] = {std::move(filter), markup};
}

std::string View::apply_filter(const std::string& name, const std::string& text) const {
  auto it = filters_.find(name);
  // An unknown name throws std::invalid_argument. The result is the filter's raw output, without
  // the escaping that context() adds for filters that are not markup.
  if (it == filters_.end()) throw std::invalid_argument("filtre inconnu : " + name);
  return it->second.first(text);
}

std::string View::load(const std::string& relative) const {
  {
    // The lock is released while the file is read, so two threads may read the same file at once.
    // emplace keeps the entry that arrived first, and both threads return that text.
    std::lock_guard lock(cache_mutex_);
    auto it = cache_.find(relative);
    if (it != cache_.end()) return it->second;
  }
  // Any name containing "..", even "a..b.html", is refused before the file is opened.
  if (relative.find("..") != std::string::npos) throw std::runtime_error("nom de gabarit invalide : " + relative);
  // Binary mode keeps the bytes as stored, line endings included.
  std::ifstream in(dir_ / relative, std::ios::binary);
  if (!in) throw std::runtime_error("gabarit introuvable : " + relative);
  std::ostringstream content;
  content << in.rdbuf();
  std::lock_guard lock(cache_mutex_);
  // Returns a copy of the cached text, so callers keep using it after the lock is released.
  return cache_.emplace(relative, content.str()).first->second;
}

namespace {

// "name key=value key=value" → route name and parameters.
std::pair<std::string, std::map<std::string, std::string>> parse_url_for(const std::string& text) {
  std::istringstream in(text);
  std::string name, item;
  in >> name;
  std::map<std::string, std::string> params;
  // Tokens are split on whitespace: "eleves.eleve_detail eleve_id=7" gives that route with
  // eleve_id "7". A value cannot contain spaces, and a repeated key keeps its last value.
  while (in >> item) {
    const auto eq = item.find('=');
    // The split is at the first "=", so "a=b=c" sets a to "b=c". A token with no "=" throws.
    if (eq == std::string::npos) throw std::invalid_argument("paramètre url_for invalide : " + item);
    params[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return {name, params};
}

}  // namespace

Data View::context(const nlohmann::json& data) const {
  // Filters first: a value of the page that has a filter's name (a pupil's
  // `age`, say) hides the filter in that page.
  Data ctx{Data::type::object};
  for (const auto& [name, entry] : filters_) {
    const Filter& fn = entry.first;
    const bool markup = entry.second;
    // The lambda refers to the Filter inside filters_ instead of copying it. Map nodes keep their
    // address, so the reference stays valid while the entry exists.
    ctx.set(name, lambda2{[&fn, markup](const std::string& text, const renderer& render) {
              // The section is rendered before the filter runs, so {{{date}}} inside it is
              // expanded first. The output is escaped unless the filter is markup.
              const std::string out = fn(render(text, false));
              return markup ? out : web::html_escape(out);
            }});
  }
  const web::Router& router = router_;
  ctx.set("url_for", lambda2{[&router](const std::string& text, const renderer& render) {
            auto [name, params] = parse_url_for(render(text, false));
            // The built path is HTML-escaped before it goes into the page.
            return web::html_escape(router.url_for(name, params));
          }});
  for (const auto& [name, content] : partials()) {
    // Points into the map that partials() fills once, so the pointer stays valid for as long as
    // the View lives.
    const std::string* text = &content;
    ctx.set(name, kainjow::mustache::partial{[text] { return *text; }});
  }
  if (data.is_object()) {
    // Page values are set after the filters and partials, so a key with the same name replaces
    // them in this page.
    for (const auto& [k, v] : data.items()) ctx.set(k, from_json(v));
  }
  // version is read from the VERSION file on each render unless the page data provides it.
  if (!data.contains("version")) ctx.set("version", web::get_version());
  return ctx;
}

const std::map<std::string, std::string>& View::partials() const {
  // The lock is held for the whole scan, so concurrent first calls read the folder only once.
  // load() takes cache_mutex_, which is a different lock.
  std::lock_guard lock(partials_mutex_);
  if (!partials_) {
    std::map<std::string, std::string> found;
    std::error_code ec;
    // The error_code form turns a missing partials folder into an empty map instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(dir_ / "partials", ec)) {
      if (entry.path().extension() != ".html") continue;
      // Keyed by stem, so partials/header.html is {{> header}}. Reading through load also puts the
      // text in the template cache.
      found[entry.path().stem().string()] = load("partials/" + entry.path().filename().string());
    }
    partials_ = std::move(found);
  }
  return *partials_;
}

std::string View::render(const std::string& name, const nlohmann::json& data) const {
  mustache tmpl{load(name)};
  // A template that fails to parse throws with the library's message before any rendering.
  if (!tmpl.is_valid()) throw std::runtime_error("gabarit invalide " + name + " : " + tmpl.error_message());
  Data ctx = context(data);
  std::string out = tmpl.render(ctx);
  // Checked again because rendering can also set an error.
  if (!tmpl.is_valid()) throw std::runtime_error("rendu impossible de " + name + " : " + tmpl.error_message());
  return out;
}

std::string View::render_rows(const std::string& name, const std::vector<Data>& rows) const {
  mustache tmpl{load(name)};
  if (!tmpl.is_valid()) throw std::runtime_error("gabarit invalide " + name + " : " + tmpl.error_message());
  std::string out;
  for (const Data& row : rows) {
    // The callback appends each piece of output directly to out.
    tmpl.render(row, [&out](const std::string& text) { out += text; });
    if (!tmpl.is_valid()) throw std::runtime_error("rendu impossible de " + name + " : " + tmpl.error_message());
  }
  return out;
}

}  // namespace qs::view
