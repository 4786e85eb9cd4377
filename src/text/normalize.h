// Class labels, school levels and dates as the pupil pages store and show
// them. Every function here is pure apart from reading the clock
// (platform::now_seconds) for "now" and "today", and is safe from any thread.
//
// Conventions shared by the class functions: c is the input trimmed of white
// space (text::is_space), U is c upper-cased with ICU's full root-locale
// mapping ("è" gives "È", "ß" gives "SS"). In the patterns below `[A-Z]` means
// the 26 unaccented ASCII capitals, `\d` a Unicode decimal digit, `\s` a
// text::is_space character, and `.` any character but a line feed.
//   all letters      non-empty, and every character has a letter category (L*)
//   in upper case    at least one cased letter (Lu, Ll, Lt) and no Ll letter
//   capitalised      first character title-cased, all the others lower-cased
//
// None of them reports an error for any input (invalid UTF-8 is read as
// U+FFFD); only a failure inside ICU (out of memory) throws std::runtime_error.
//
// Dates: the stored timestamp is "YYYY-MM-DD HH:MM:SS" in local time, the
// stored date "YYYY-MM-DD". Both sort chronologically as plain text.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "vault/db.h"

namespace qs::text {

// The canonical form of a typed class label: "3c" gives "3ème C", "201" gives
// "2nd 01", "1er G1" gives "1ère G1", "T1" gives "Terminale 1". Input that no
// rule recognises comes back trimmed, as typed; nullopt, empty or blank input
// gives "".
std::string std_classe(const std::optional<std::string>& value);

// The school level of a typed class label, read from the label itself (not
// from std_classe): one of "Sixième", "Cinquième", "Quatrième", "Troisième",
// "Seconde", "Première", "Terminale", or "" when none is recognised.
std::string std_niveau(const std::optional<std::string>& value);

// A date-time in the stored timestamp form. nullopt or "" gives the current
// local time. Text is read as follows:
// - with a "T": every "T" becomes a space and the text is read as ISO 8601
//   (below);
// - "<date> <h:m:s>" or "<date> <h:m>" (exactly two white-space separated
//   parts): accepted only when it is a valid date and time, with 1 or 2 digit
//   month, day, hour, minute and second ("2025-03-14 9:5" gives
//   "2025-03-14 09:05:00"; a fraction of a second is dropped); otherwise the
//   text goes on to the ISO reading;
// - anything else is read as ISO 8601.
// ISO 8601 here is YYYY-MM-DD, optionally followed by "T" or a space and
// HH:MM, optional :SS, optional .fraction (dropped), and an optional "Z" or
// +hh:mm / -hh:mm offset (accepted and ignored). Surrounding white space is
// ignored. Text that cannot be read gives the current local time, so what is
// stored is always a valid timestamp in the stored form.
std::string normalize_datetime(const std::optional<std::string>& value);

// A broken-down date-time (tm_year, tm_mon, tm_mday, tm_hour, tm_min, tm_sec)
// in the stored timestamp form, as it comes: the fields are not checked.
std::string normalize_datetime(const std::tm& value);

// The ISO 8601 reading of normalize_datetime (both separators accepted), or
// nullopt when `text` is not such a valid date or date-time. A date alone is
// midnight. The result has tm_wday and tm_yday set and tm_isdst = -1.
std::optional<std::tm> parse_iso_datetime(std::string_view text);

// A stored date "%Y-%m-%d" (four-digit year, one- or two-digit month and day,
// nothing else), or nullopt when `text` is not a valid date in that form.
std::optional<std::chrono::year_month_day> parse_date(std::string_view text);

// Today's date in local time, from the program's clock.
std::chrono::year_month_day today();

// Whole years from `birth` to `on`: negative when `birth` is later.
int age_in_years(const std::chrono::year_month_day& birth, const std::chrono::year_month_day& on);

// A stored birth date shown as "DD/MM/YYYY" together with the age today as
// "{years} ans et {months} mois". (nullopt, nullopt) for nullopt, empty or
// unreadable input (a time part is unreadable here).
std::pair<std::optional<std::string>, std::optional<std::string>> format_date_and_age(
    const std::optional<std::string>& birth);

// The draft row as a JSON object with the row's columns in order: values are
// copied (integers, reals, text, blobs as binary); a NULL becomes 0 for
// presence_famille, entretien_telephonique and etablissement_id, and "" for
// every other column.
nlohmann::ordered_json normalize_brouillon_row(const vault::Row& row);

}  // namespace qs::text
