// Template rendering: Mustache templates from the resource folder, the display
// filters, the url_for helper and the shared context.
//
// Conventions for templates:
// - {{value}} is escaped; {{{value}}} is not and is used only inside filter
//   sections and for markup built by the program.
// - A filter is a section: {{#age}}{{{date_naissance}}}{{/age}}. It renders its
//   section, applies the filter and escapes the result (except filters that
//   build markup from escaped text).
// - Links: {{#url_for}}eleves.eleve_detail eleve_id={{id}}{{/url_for}} gives the
//   path of the named route with its parameters.
// - Partials: {{> name}} includes templates/partials/name.html.
//
// Thread-safety: filters are registered at start-up; render() is safe from any thread.
#pragma once

#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vault/db.h"

namespace qs::web {
class Router;
}

namespace qs::view {

using Data = kainjow::mustache::data;

// A display filter: takes the section's raw text, returns the text to show.
using Filter = std::function<std::string(const std::string&)>;

// A database row as a JSON object: NULL as null, integers, reals and text as
// they are.
nlohmann::json row_json(const vault::Row& row);

// A database row as template data: NULL as false, numbers and text as text.
Data row_data(const vault::Row& row);

// Converts JSON to template data: objects and arrays as they are, numbers and
// strings as text, booleans and null as Mustache truth values.
Data from_json(const nlohmann::json& value);

class View {
 public:
  View(std::filesystem::path templates_dir, const web::Router& router);

  // Registers a filter under `name`. When `markup` is true the filter returns
  // HTML it has escaped itself; otherwise its result is escaped.
  void register_filter(const std::string& name, Filter filter, bool markup = false);

  // Renders templates/<name> with `data` plus the shared context (version,
  // filters, url_for, partials). Throws std::runtime_error when the template
  // is missing or invalid.
  std::string render(const std::string& name, const nlohmann::json& data) const;

  // Renders templates/<name> once per row, each time with that row's values
  // alone (no filters, partials, url_for or shared values: the caller puts
  // links and shown values in the rows), and joins the results. Meant for
  // tables of thousands of rows, which are then given to a page's template
  // as markup: building one template context for the whole list would copy
  // every value several times.
  std::string render_rows(const std::string& name, const std::vector<Data>& rows) const;

  // Applies a registered filter directly (tests, handlers).
  std::string apply_filter(const std::string& name, const std::string& text) const;

 private:
  std::string load(const std::string& relative) const;
  // templates/partials/*.html by name, read once.
  const std::map<std::string, std::string>& partials() const;
  Data context(const nlohmann::json& data) const;

  std::filesystem::path dir_;
  const web::Router& router_;
  std::map<std::string, std::pair<Filter, bool>> filters_;
  mutable std::mutex cache_mutex_;
  mutable std::map<std::string, std::string> cache_;
  mutable std::mutex partials_mutex_;
  mutable std::optional<std::map<std::string, std::string>> partials_;
};

}  // namespace qs::view
