// Route group `calendar` (prefix /calendar): the work-time sheet.
//
//   GET  /calendar/                               calendar.index
//   GET  /calendar/week/<int:week_id>             calendar.view_week
//   GET  /calendar/week/add/<int:week_number>     calendar.add_week
//   POST /calendar/week/<int:week_id>/save        calendar.save_week
//   POST /calendar/week/<int:week_id>/delete      calendar.delete_week      (JSON answer)
//   POST /calendar/week/<int:week_id>/pdf         calendar.export_week_pdf  (JSON answer)
//   POST /calendar/export/pdf                     calendar.export_year_pdf  (JSON answer)
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "archive/integer_text.h"
#include "calendar/hours_text.h"
#include "calendar/school_calendar.h"
#include "calendar/timesheet_pdf.h"
#include "calendar/week_records.h"
#include "documents/output_file.h"
#include "platform/paths.h"
#include "routes/routes.h"
#include "view/view.h"
#include "web/context.h"
#include "web/environment.h"
#include "web/frame.h"

namespace qs::routes {

using calendar::Date;
using nlohmann::json;
using vault::Database;
using web::RequestContext;
using web::Response;

namespace {

// The version printed in the sheets' footers: read once, at the first export.
const std::string& app_version() {
  // A function-local static is set up once, on first use, so a change to the VERSION file is seen
  // only after a restart.
  static const std::string version = calendar::read_app_version(web::resource_dir() / "VERSION");
  return version;
}

// An integer of the query or form, or nullopt when absent or not an integer.
std::optional<int> integer_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // parse_integer gives a wider integer, so a value such as 3000000000 is rejected here rather
  // than wrapped into an int.
  const auto value = archive::parse_integer(*text);
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

// A form integer the save cannot do without. Throws web::BadRequest (a
// malformed form, answered 400 before anything is written) when it is absent
// or not an integer.
int required_integer(const web::Request& rq, const char* name) {
  const auto value = integer_of(rq.form_get(name));
  // The same message serves both week_number and year, since both go through this helper.
  if (!value) throw web::BadRequest("Le numéro de semaine ou l'année envoyés ne sont pas valides.");
  return *value;
}

constexpr const char* kBadTarget = "L'objectif hebdomadaire doit être un nombre d'heures.";

// The weekly target of the form: 27.0 when absent. Throws web::BadRequest
// when it is not a finite decimal number.
double weekly_target(const web::Request& rq) {
  const auto field = rq.form_get("weekly_target");
  // The default applies only when the field is absent. A field that is present but empty makes
  // stod throw, which gives a 400.
  if (!field) return calendar::kDefaultWeeklyTarget;
  const std::string t = *field;
  std::size_t used = 0;
  double value = 0;
  try {
    // stod skips leading whitespace and throws on text with no number or on overflow ("1e400");
    // each of these becomes the same BadRequest.
    value = std::stod(t, &used);
  } catch (const std::exception&) {
    throw web::BadRequest(kBadTarget);
  }
  // Only spaces and tabs may follow the number, so "27h" fails. isfinite rejects "inf" and "nan".
  // The x/p check rejects hexadecimal floats such as "0x1Bp0", which stod would otherwise accept.
  // "27.5 " gives 27.5 and "1e2" gives 100.
  if (t.find_first_not_of(" \t", used) != std::string::npos || !std::isfinite(value) ||
      t.find_first_of("xXpP") != std::string::npos) {
    throw web::BadRequest(kBadTarget);
  }
  return value;
}

// "27", "27.5", "26.75": a number as an input field shows it.
std::string plain_number(double value) {
  std::string text = calendar::hours_text(value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string school_year_url(RequestContext& ctx, int start_year) {
  return ctx.url_for("calendar.index", {{"school_year", std::to_string(start_year)}});
}

// ---- Index ----

json filled_week_json(RequestContext& ctx, const calendar::FilledWeek& w) {
  // Each week carries both the raw numbers and ready-made texts. The *_negative flags are the
  // inverse of is_non_negative, so the template does not compare numbers itself.
  return {{"id", w.id},
          {"week_number", w.week_number},
          {"year", w.year},
          {"date_start", calendar::iso_date(w.date_start)},
          {"date_end", calendar::iso_date(w.date_end)},
          {"range", calendar::format_week_range(w.date_start, w.date_end)},
          {"dates", calendar::french_date(w.date_start) + " – " + calendar::french_date(w.date_end)},
          {"is_vacation", w.is_vacation},
          {"total_hours", w.total_hours},
          {"weekly_target_hours", w.weekly_target_hours},
          {"hours_balance", w.hours_balance},
          {"cumulative_balance", w.cumulative_balance},
          {"total_text", calendar::hours_text(w.total_hours)},
          {"target_text", calendar::hours_text(w.weekly_target_hours)},
          {"balance_text", calendar::signed_hours_text(w.hours_balance)},
          {"cumulative_text", calendar::signed_hours_text(w.cumulative_balance)},
          {"balance_negative", !calendar::is_non_negative(w.hours_balance)},
          {"cumulative_negative", !calendar::is_non_negative(w.cumulative_balance)},
          {"url", ctx.url_for("calendar.view_week", {{"week_id", std::to_string(w.id)}})}};
}

// A week offered for adding, with its link and range text; null for none.
json offered_week_json(RequestContext& ctx, const std::optional<calendar::WeekKey>& key) {
  if (!key) return nullptr;
  // When the week list has no entry, the range is an empty text but the link is still built.
  const auto entry = calendar::find_week(key->year, key->week_number);
  return {{"week_number", key->week_number},
          {"year", key->year},
          {"range", entry ? entry->simple_week : ""},
          {"url", ctx.url_for("calendar.add_week", {{"week_number", std::to_string(key->week_number)},
                                                    {"year", std::to_string(key->year)}})}};
}

json school_years_json(RequestContext& ctx, const std::vector<calendar::SchoolYearEntry>& entries, int shown) {
  json list = json::array();
  for (const auto& e : entries) {
    list.push_back({{"start_year", e.start_year},
                    {"label", e.label},
                    {"count_weeks", e.count_weeks},
                    {"active", e.active},
                    {"selected", e.start_year == shown},
                    {"url", school_year_url(ctx, e.start_year)}});
  }
  return list;
}

// Totals all weeks. The year's cumulative balance is the last week's running balance, or 0 when
// there are no weeks.
json summary_json(const std::vector<calendar::FilledWeek>& weeks) {
  double total = 0;
  for (const auto& w : weeks) total += w.total_hours;
  const double cumulative = weeks.empty() ? 0.0 : weeks.back().cumulative_balance;
  return {{"count", weeks.size()},
          {"total_text", calendar::hours_text(total)},
          {"cumulative_text", calendar::signed_hours_text(cumulative)},
          {"cumulative_negative", !calendar::is_non_negative(cumulative)}};
}

Response index(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  auto requested = integer_of(ctx.request.arg("school_year"));
  // A school_year outside kFirstYear..kLastYear, or one that is not an integer, is dropped, which
  // leaves get_school_dates to choose with nullopt.
  if (requested && (*requested < calendar::kFirstYear || *requested > calendar::kLastYear)) requested.reset();
  const calendar::SchoolDates dates = calendar::get_school_dates(db, requested);
  // The page's school year is named by the calendar year of its first date, and every link and
  // export below uses that number.
  const int start_year = static_cast<int>(dates.first.year());
  const auto filled = calendar::get_filled_weeks(db, dates.first, dates.last);
  const auto can_add = calendar::get_can_add_weeks(db, filled, dates.first, dates.last);
  json weeks = json::array();
  for (const auto& w : filled) weeks.push_back(filled_week_json(ctx, w));
  // Splits one optional key into two template values, its week number or its year, each null when
  // there is no key.
  const auto key_or_null = [](const std::optional<calendar::WeekKey>& k, bool year) -> json {
    if (!k) return nullptr;
    return year ? k->year : k->week_number;
  };
  return web::render_page(
      ctx, "calendar/index.html",
      {{"title", "Horaires " + dates.label},
       {"page", "calendar"},
       {"filled_weeks", weeks},
       {"has_weeks", !filled.empty()},
       {"summary", summary_json(filled)},
       {"school_start_date", calendar::french_date(dates.first)},
       {"school_end_date", calendar::french_date(dates.last)},
       {"school_label", dates.label},
       {"school_year", start_year},
       {"can_add_before", key_or_null(can_add.before, false)},
       {"can_add_before_year", key_or_null(can_add.before, true)},
       {"can_add_after", key_or_null(can_add.after, false)},
       {"can_add_after_year", key_or_null(can_add.after, true)},
       {"add_before", offered_week_json(ctx, can_add.before)},
       {"add_after", offered_week_json(ctx, can_add.after)},
       {"available_school_years", school_years_json(ctx, calendar::get_available_school_years(db), start_year)},
       {"export_body", json{{"school_year", start_year}}.dump()}});
}

// ---- Week form ----

json day_json(const calendar::DayRecord& d) {
  const calendar::DayInput& in = d.input;
  return {{"day_of_week", d.day_of_week},
          {"name", calendar::get_weekday_name(d.day_of_week)},
          {"morning_location", in.morning_location},
          {"morning_start", in.morning_start},
          {"morning_end", in.morning_end},
          {"afternoon_location", in.afternoon_location},
          {"afternoon_start", in.afternoon_start},
          {"afternoon_end", in.afternoon_end},
          {"morning_hours", calendar::hours_text(d.morning_hours)},
          {"afternoon_hours", calendar::hours_text(d.afternoon_hours)},
          {"total_hours", calendar::hours_text(d.total_hours)}};
}

// Builds the week for the form. is_new is true for add_week's unsaved record (id 0). The target
// goes through plain_number so the input field shows "27" and not a padded hours text.
json week_json(const calendar::WeekRecord& w, double previous) {
  json week = {{"id", w.id},
               {"is_new", w.id == 0},
               {"week_number", w.week_number},
               {"year", w.year},
               {"date_start", calendar::iso_date(w.date_start)},
               {"date_end", calendar::iso_date(w.date_end)},
               {"dates", calendar::french_date(w.date_start) + " au " + calendar::french_date(w.date_end)},
               {"range", calendar::format_week_range(w.date_start, w.date_end)},
               {"is_vacation", w.is_vacation},
               {"weekly_target_hours", plain_number(w.weekly_target_hours)},
               {"total_hours", calendar::hours_text(w.total_hours)},
               {"hours_balance", calendar::signed_hours_text(w.hours_balance)},
               {"cumulative_balance", calendar::signed_hours_text(w.cumulative_balance)},
               {"previous_cumulative", previous},
               {"previous_cumulative_text", calendar::signed_hours_text(previous)}};
  // Timestamps exist only for stored weeks, so they are left out for a new one.
  if (w.id != 0) {
    week["created_at"] = w.created_at;
    week["updated_at"] = w.updated_at;
  }
  return week;
}

Response render_week_form(RequestContext& ctx, const calendar::WeekRecord& week, const calendar::WeekDays& days,
                          double previous) {
  json day_list = json::array();
  for (const auto& d : days) day_list.push_back(day_json(d));
  // For a new week the id is "0", so the save URL points to /week/0/save, which save_week treats
  // as a new form.
  const std::string id = std::to_string(week.id);
  return web::render_page(
      ctx, "calendar/week_form.html",
      {{"title", "Semaine S" + std::to_string(week.week_number) + " " + std::to_string(week.year)},
       {"page", "calendar"},
       {"week", week_json(week, previous)},
       {"days", day_list},
       {"back_url", school_year_url(ctx, calendar::school_year_of(week.date_start))},
       {"save_url", ctx.url_for("calendar.save_week", {{"week_id", id}})},
       {"delete_url", ctx.url_for("calendar.delete_week", {{"week_id", id}})},
       {"pdf_url", ctx.url_for("calendar.export_week_pdf", {{"week_id", id}})}});
}

Response view_week(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const auto week = calendar::read_week(db, ctx.int_param("week_id"));
  // An unknown id sends the user back to the index instead of showing an error.
  if (!week) return ctx.redirect_to("calendar.index");
  const double previous = calendar::previous_cumulative(db, week->date_start);
  return render_week_form(ctx, *week, calendar::read_days(db, week->id), previous);
}

// A week not recorded yet, prefilled from its template week.
Response add_week(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  // When the year argument is absent or not an integer, the current year is used.
  const int year = integer_of(ctx.request.arg("year")).value_or(static_cast<int>(calendar::today().year()));
  const long long number = ctx.int_param("week_number");
  // Numbers above 53 are refused before any lookup. Lower numbers are left for find_week to accept
  // or refuse.
  if (number > 53) return ctx.redirect_to("calendar.index");
  const calendar::WeekKey key{static_cast<int>(number), year};
  // A week that is already recorded opens its existing record, so adding never creates a second
  // record for the same key.
  if (const auto id = calendar::find_week_id(db, key)) {
    return ctx.redirect_to("calendar.view_week", {{"week_id", std::to_string(*id)}});
  }
  const auto entry = calendar::find_week(key.year, key.week_number);
  if (!entry) return ctx.redirect_to("calendar.index");
  calendar::WeekRecord week;
  week.week_number = key.week_number;
  week.year = key.year;
  week.date_start = entry->date_start;
  week.date_end = entry->date_end;
  calendar::WeekDays days;
  // Days are numbered from 0 to kDaysPerWeek - 1, matching the _0, _1... suffixes of the form
  // fields read by days_of_form.
  for (int i = 0; i < calendar::kDaysPerWeek; ++i) days[static_cast<std::size_t>(i)].day_of_week = i;
  // With no template week, the target and day inputs keep the defaults of WeekRecord and DayInput.
  if (const auto model = calendar::find_template_week(db, key)) {
    week.weekly_target_hours = model->weekly_target_hours;
    for (std::size_t i = 0; i < days.size(); ++i) days[i].input = model->days[i];
  }
  return render_week_form(ctx, week, days, calendar::previous_cumulative(db, week.date_start));
}

// ---- Save and delete ----

std::array<calendar::DayInput, calendar::kDaysPerWeek> days_of_form(const web::Request& rq) {
  std::array<calendar::DayInput, calendar::kDaysPerWeek> days;
  for (int i = 0; i < calendar::kDaysPerWeek; ++i) {
    // Field names carry the day index, for example morning_start_0. The braced list fills DayInput
    // in declaration order, so it must follow the struct's member order.
    const auto field = [&](const char* name) { return rq.form_value(std::string(name) + "_" + std::to_string(i)); };
    days[static_cast<std::size_t>(i)] =
        calendar::DayInput{field("morning_location"),   field("morning_start"),   field("morning_end"),
                           field("afternoon_location"), field("afternoon_start"), field("afternoon_end")};
  }
  return days;
}

// The id of the week a new-week form (id 0) saves to: the record of its key,
// or a new record; nullopt when its year's week list has no such week.
std::optional<long long> week_for_new_form(Database& db, const web::Request& rq) {
  const calendar::WeekKey key{required_integer(rq, "week_number"), required_integer(rq, "year")};
  // The target is checked before create_week_record runs, so a bad target answers 400 without
  // leaving a new record behind.
  const double target = weekly_target(rq);
  // When another form already recorded this key, its record is reused instead of creating a second
  // one.
  if (const auto id = calendar::find_week_id(db, key)) return id;
  return calendar::create_week_record(db, key, target);
}

Response save_week(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  const web::Request& rq = ctx.request;
  long long id = ctx.int_param("week_id");
  // An id of 0 comes from a new-week form; it is replaced by the id of the record found or
  // created.
  if (id == 0) {
    const auto created = week_for_new_form(db, rq);
    if (!created) return ctx.redirect_to("calendar.index");
    id = *created;
  }
  const auto week = calendar::read_week(db, id);
  // This 404 JSON answer is reached only for a nonzero id that does not exist; the other failures
  // of this route redirect.
  if (!week) return web::json_response({{"error", "Semaine introuvable"}}, 404);
  // A ticked vacation box saves the week as a vacation, and the target and day fields are not read
  // at all.
  if (rq.form_value("is_vacation") == "on") {
    calendar::save_vacation_week(db, *week);
  } else {
    calendar::save_worked_week(db, *week, weekly_target(rq), days_of_form(rq));
  }
  return ctx.redirect_to("calendar.index");
}

Response delete_week(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  // A false result means no week had this id. The route answers 404 JSON together with a flash
  // message for the next page.
  if (!calendar::delete_week(db, ctx.int_param("week_id"))) {
    ctx.flash("error", "Erreur lors de la suppression : semaine non trouvée.");
    return web::json_response({{"success", false}, {"message", "Semaine non trouvée"}}, 404);
  }
  ctx.flash("success", "Semaine supprimée avec succès.");
  return web::json_response({{"success", true}, {"message", "Semaine supprimée"}});
}

// ---- Exports ----

Response export_failure(const std::string& error) { return web::json_response({{"success", false}, {"error", error}}); }

// Writes `bytes` as `filename` into the Downloads folder and answers its path.
Response exported(const std::string& filename, const std::string& bytes) {
  // The filename is turned from UTF-8 into a path and the final path back into UTF-8 for the JSON
  // answer, so non-ASCII names stay intact both ways.
  const auto path = platform::downloads_dir() / documents::path_from_utf8(filename);
  documents::write_file(path, bytes);
  return web::json_response({{"success", true}, {"path", documents::path_to_utf8(path)}});
}

Response export_week_pdf(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  try {
    const auto week = calendar::read_week(db, ctx.int_param("week_id"));
    // When the week is absent, the generator is not called; an absent week and a nullopt from the
    // generator both give "Semaine introuvable".
    const auto bytes = week ? calendar::generate_week_pdf_bytes(db, week->id, app_version()) : std::nullopt;
    if (!bytes) return export_failure("Semaine introuvable");
    return exported(calendar::week_pdf_filename(week->week_number, week->year), *bytes);
  } catch (const std::exception& e) {
    // Only a fixed line goes to the log. The exception's text goes to the caller in the JSON
    // answer.
    std::cout << "[CALENDAR] Échec de l'export PDF d'une semaine" << std::endl;
    return export_failure(e.what());
  }
}

// The school year a year export asks for: its start year, or nullopt (the
// current one) for null or no key. Throws std::invalid_argument otherwise.
std::optional<int> requested_school_year(const web::Request& rq) {
  // Parsing with exceptions disabled gives a discarded value for bad JSON or an empty body, and
  // that value fails the object check below.
  const json body = json::parse(rq.body, nullptr, false);
  if (!body.is_object()) throw std::invalid_argument("Le corps de la requête n'est pas un objet JSON.");
  const auto it = body.find("school_year");
  if (it == body.end() || it->is_null()) return std::nullopt;
  // Only a JSON integer within kFirstYear..kLastYear is accepted: 2024.5 or "2024" are refused.
  if (!it->is_number_integer() || it->get<long long>() < calendar::kFirstYear ||
      it->get<long long>() > calendar::kLastYear) {
    throw std::invalid_argument("Année scolaire invalide : " + it->dump());
  }
  return static_cast<int>(it->get<long long>());
}

Response export_year_pdf(RequestContext& ctx) {
  Database& db = web::connect_with_key(ctx);
  try {
    const calendar::SchoolDates dates = calendar::get_school_dates(db, requested_school_year(ctx.request));
    const std::string bytes =
        calendar::generate_year_pdf_bytes(db, dates.first, dates.last, dates.label, app_version());
    return exported(calendar::year_pdf_filename(dates.label), bytes);
  } catch (const std::exception& e) {
    std::cout << "[CALENDAR] Échec de l'export PDF d'une année scolaire" << std::endl;
    return export_failure(e.what());
  }
}

}  // namespace

void register_calendar(web::Router& router) {
  // The group prefix /calendar is put before every path below, and each name is reached as
  // calendar.<name> through url_for.
  web::RouteGroup g(router, "calendar", "/calendar");
  g.guarded({"GET"}, "/", "index", index);
  g.guarded({"GET"}, "/week/<int:week_id>", "view_week", view_week);
  g.guarded({"GET"}, "/week/add/<int:week_number>", "add_week", add_week);
  g.guarded({"POST"}, "/week/<int:week_id>/save", "save_week", save_week);
  g.guarded({"POST"}, "/week/<int:week_id>/delete", "delete_week", delete_week);
  g.guarded({"POST"}, "/week/<int:week_id>/pdf", "export_week_pdf", export_week_pdf);
  g.guarded({"POST"}, "/export/pdf", "export_year_pdf", export_year_pdf);
}

}  // namespace qs::routes
