// The display filters of the page templates: stored values formatted for
// reading. Each is a pure function (the age reads today's date from the
// program's clock) and safe from any thread. Day and month names come from
// tables in the program, so no system locale is involved.
//
// In templates: {{#age}}{{{date_naissance}}}{{/age}}. A filter receives the
// section's text; its result is escaped by the view, except for `classes`,
// which escapes the label itself and returns markup.
#pragma once

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

namespace qs::view {

class View;

// Whole years of age today for a birth date "%Y-%m-%d" (one- or two-digit
// month and day accepted): "14 ans". "N/A" for empty or unreadable text.
std::string age_from_date(const std::string& birth);

// A class label as markup with its ordinal suffixes raised: the label is
// HTML-escaped, then a digit followed by "ème", "nd", "ère", or by "er" ending
// a word, gets the suffix in a <sup> element ("3ème C" gives
// "3<sup>ème</sup> C"). "N/A" for empty text.
std::string beautiful_classes(const std::string& label);

// The three date filters read a stored date or date-time: every space becomes
// "T" and the text is read as ISO 8601 (a date alone is midnight). Empty text
// gives "". Text that is not such a date is given back as stored, so a foreign
// value shows as it is instead of failing the page.
//
// "mar. 13 janv. 2026 - 13:36": abbreviated French day and month names.
std::string format_date_fr(const std::string& stored);
std::string format_date_fr(const std::tm& value);

// "mar. 13 janv. 2026".
std::string format_date_simple(const std::string& stored);
std::string format_date_simple(const std::tm& value);

// "13 janv. 2026", "1er janv. 2026", "5 fév. 2026": day without leading zero
// ("1er" for the first), this filter's own month abbreviations, year.
std::string format_date_DDMMYY(const std::string& stored);
std::string format_date_DDMMYY(const std::tm& value);

// `text` with every "_" as a space.
std::string replace_underscore(const std::string& text);

// A single-quoted script string literal of `text`: backslashes doubled, and
// apostrophe, line feed and carriage return escaped ("\'", "\n", "\r"). The
// result is plain text; the page still HTML-escapes it.
std::string js_literal_filter(const std::string& text);
inline std::string js_literal_filter(const char* text) { return js_literal_filter(std::string(text)); }

// null, true and false as the script words null, true and false; any other
// value as the literal of its text (a string's own text, a number's decimal
// form: 0 gives '0').
std::string js_literal_filter(const nlohmann::json& value);

// Registers the filters with `view` under their template names: age, classes
// (markup), format_date_fr, format_date_simple, format_date_DDMMYY,
// replace_underscore, js_literal_filter. Call once at start-up.
void register_filters(View& view);

}  // namespace qs::view
