/*
 * Formats stored values for the page templates: dates, ages, class labels and script literals. The
 * date filters that take stored text go through format_stored, which turns spaces into "T", parses
 * ISO 8601 and passes the std::tm to the matching std::tm overload. Those overloads turn the tm
 * into a calendar day with calendar_day and take day and month names from the built-in tables.
 * beautiful_classes escapes the label, then runs raise_suffix once per ordinal suffix, walking
 * UTF-8 code points with ICU. register_filters wraps each string overload as a named View filter
 * and marks only classes as markup.
 */
#include "view/filters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "text/normalize.h"
#include "view/view.h"
#include "web/http.h"

namespace qs::view {

namespace {

// The abbreviations of the French time locale, Sunday first.
constexpr std::array<const char*, 7> kDays = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};
// Indexed by month number minus one, so January is 0. day_and_date reads this table;
// format_date_DDMMYY reads kShortMonths.
constexpr std::array<const char*, 12> kMonths = {"janv.", "févr.", "mars", "avr.",  "mai",  "juin",
                                                 "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
// format_date_DDMMYY has its own table: "fév." where the locale writes "févr.".
constexpr std::array<const char*, 12> kShortMonths = {"janv.", "fév.", "mars", "avr.", "mai",  "juin",
                                                      "juil.", "août", "sept.", "oct.", "nov.", "déc."};

// The calendar day of `t`; months and days out of range carry over into the
// next ones, as mktime would do.
std::chrono::year_month_day calendar_day(const std::tm& t) {
  using namespace std::chrono;
  // tm_mon is added as a count of months to January of tm_year + 1900, so tm_mon 13 with tm_year
  // 125 gives February 2026.
  const year_month first = year{t.tm_year + 1900} / January + months{t.tm_mon};
  // tm_mday is added as days to the first of that month, so tm_mday 32 in January gives 1 February
  // and tm_mday 0 gives the last day of the previous month.
  return year_month_day{sys_days{first / 1} + days{t.tm_mday - 1}};
}

// "mar. 13 janv. 2026".
std::string day_and_date(const std::chrono::year_month_day& date) {
  // c_encoding() numbers Sunday as 0, which matches the Sunday-first kDays table.
  const std::chrono::weekday wd{std::chrono::sys_days{date}};
  char buf[64];
  // The day is padded to two digits and the year to four, so Monday 5 January 2026 gives "lun. 05
  // janv. 2026".
  const int n = std::snprintf(buf, sizeof buf, "%s %02u %s %04d", kDays[wd.c_encoding()],
                              static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                              static_cast<int>(date.year()));
  return std::string(buf, static_cast<std::size_t>(n));
}

// A stored date or date-time formatted by `format`; "" for "", and the text
// itself when it is not ISO 8601 once its spaces are "T"s.
template <typename Format>
std::string format_stored(const std::string& stored, Format format) {
  if (stored.empty()) return "";
  std::string iso = stored;
  // A stored "2026-01-13 13:36" becomes "2026-01-13T13:36" before parsing.
  std::replace(iso.begin(), iso.end(), ' ', 'T');
  const auto value = text::parse_iso_datetime(iso);
  // On a parse failure the original text is returned, not the copy with "T" in place of spaces.
  return value ? format(*value) : stored;
}

// The code point of `text` at `*pos`, advancing `*pos`; -1 at the end.
UChar32 next_char(std::string_view text, int32_t* pos) {
  const auto n = static_cast<int32_t>(text.size());
  // Returns -1 past the end. U8_NEXT also gives a negative value for an ill-formed sequence, and
  // callers treat both cases the same way.
  if (*pos >= n) return -1;
  UChar32 c;
  // U8_NEXT moves *pos past the whole sequence, which is one to four bytes.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), *pos, n, c);
  return c;
}

// The end-of-text value -1 is not a word character, so a suffix at the very end of the text counts
// as ending a word.
bool is_word_char(UChar32 c) { return c == '_' || u_isalpha(c) || u_isdigit(c); }

// `text` with every decimal digit directly followed by `suffix` given the
// suffix in a <sup> element; with `word_end`, only where the suffix ends a word.
std::string raise_suffix(std::string_view text, std::string_view suffix, bool word_end) {
  std::string out;
  int32_t pos = 0;
  while (pos < static_cast<int32_t>(text.size())) {
    const int32_t start = pos;
    const UChar32 c = next_char(text, &pos);
    out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(pos - start)));
    // The suffix is compared byte for byte with the UTF-8 text. A substring cut short at the end
    // of the text does not match.
    if (c < 0 || !u_isdigit(c) || text.substr(static_cast<std::size_t>(pos), suffix.size()) != suffix) continue;
    int32_t after = pos + static_cast<int32_t>(suffix.size());
    // next_char advances the copy `after`, so this look-ahead leaves pos unchanged: "1er" is
    // raised but "1ers" is not.
    if (word_end && is_word_char(next_char(text, &after))) continue;
    out.append("<sup>").append(suffix).append("</sup>");
    // Skipping past the suffix here keeps the next iteration from copying it a second time.
    pos += static_cast<int32_t>(suffix.size());
  }
  return out;
}

}  // namespace

std::string age_from_date(const std::string& birth) {
  const auto date = text::parse_date(birth);
  if (!date) return "N/A";
  return std::to_string(text::age_in_years(*date, text::today())) + " ans";
}

std::string beautiful_classes(const std::string& label) {
  if (label.empty()) return "N/A";
  // The label is escaped before any <sup> tags are added, so those tags are the only markup this
  // function adds.
  std::string out = web::html_escape(label);
  out = raise_suffix(out, "ème", false);
  out = raise_suffix(out, "nd", false);
  // "ère" is raised before "er", so "1ère" is wrapped whole. The later "er" pass then finds the
  // digit followed by "<sup>", not "er".
  out = raise_suffix(out, "ère", false);
  return raise_suffix(out, "er", true);
}

std::string format_date_simple(const std::tm& value) { return day_and_date(calendar_day(value)); }

std::string format_date_fr(const std::tm& value) {
  char time[32];
  // Hours and minutes are printed as they are stored in the tm and zero-padded, so 9:05 gives " -
  // 09:05". They get none of the carry-over that calendar_day applies to days and months.
  const int n = std::snprintf(time, sizeof time, " - %02d:%02d", value.tm_hour, value.tm_min);
  return format_date_simple(value) + std::string(time, static_cast<std::size_t>(n));
}

std::string format_date_DDMMYY(const std::tm& value) {
  const auto date = calendar_day(value);
  const auto day = static_cast<unsigned>(date.day());
  char year[16];
  const int n = std::snprintf(year, sizeof year, "%04d", static_cast<int>(date.year()));
  return (day == 1 ? std::string("1er") : std::to_string(day)) + " " +
         kShortMonths[static_cast<unsigned>(date.month()) - 1] + " " + std::string(year, static_cast<std::size_t>(n));
}

std::string format_date_fr(const std::string& stored) {
  // Each lambda names the std::tm overload explicitly. Passing the overloaded function name
  // directly to the template could not be resolved.
  return format_stored(stored, [](const std::tm& t) { return format_date_fr(t); });
}

std::string format_date_simple(const std::string& stored) {
  return format_stored(stored, [](const std::tm& t) { return format_date_simple(t); });
}

std::string format_date_DDMMYY(const std::string& stored) {
  return format_stored(stored, [](const std::tm& t) { return format_date_DDMMYY(t); });
}

std::string replace_underscore(const std::string& text) {
  std::string out = text;
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

std::string js_literal_filter(const std::string& text) {
  std::string out = "'";
  // Only backslash, apostrophe, line feed and carriage return are rewritten. Double quotes and
  // other control characters pass through unchanged.
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "'";
}

std::string js_literal_filter(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return js_literal_filter(value.get<std::string>());
  // Numbers, arrays and objects go through dump(), so 2.5 gives '2.5' and an array gives its JSON
  // text inside quotes.
  return js_literal_filter(value.dump());
}

void register_filters(View& view) {
  view.register_filter("age", [](const std::string& s) { return age_from_date(s); });
  // Only classes is registered as markup, so the view does not escape its <sup> elements.
  view.register_filter("classes", [](const std::string& s) { return beautiful_classes(s); }, true);
  view.register_filter("format_date_fr", [](const std::string& s) { return format_date_fr(s); });
  view.register_filter("format_date_simple", [](const std::string& s) { return format_date_simple(s); });
  view.register_filter("format_date_DDMMYY", [](const std::string& s) { return format_date_DDMMYY(s); });
  view.register_filter("replace_underscore", [](const std::string& s) { return replace_underscore(s); });
  // The string overload is the one registered, because filters receive the rendered text of their
  // section.
  view.register_filter("js_literal_filter", [](const std::string& s) { return js_literal_filter(s); });
}

}  // namespace qs::view
