/*
 * Turns stored record values into the text the interview records print. Dates are read by a small
 * field-by-field matcher: read_with walks a format, hands each field to read_field, which tries
 * that field's alternatives table in order, then checks that the result is a real date. Dates are
 * written back as dd/mm/YYYY, and school-year labels come from stored dates or from the local
 * clock. Names, interview flags and file-name parts are joined into strings. The alternative
 * tables are function-local statics built once and only read, so the helpers share no changing
 * state.
 */
#include "documents/record_rules.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "documents/utf8.h"
#include "platform/clock.h"
#include "text/unicode.h"

namespace qs::documents {

namespace {

// ---------------------------------------------------------------------------
// Reading dates. The records have always read their dates field by field, each
// field taking the first of its alternatives that matches at that place:
//   %Y four digits; %m 1[0-2] | 0[1-9] | [1-9];
//   %d 3[01] | [12]\d | 0[1-9] | [1-9] | " "[1-9];
//   %H 2[0-3] | [01]\d | \d;  %M [0-5]\d | \d;  %S 6[01] | [0-5]\d | \d;
// a blank in the format matches one or more blanks, a letter matches either
// case, and the whole text must be used. The date must then exist (seconds
// 60 and 61 read but make no valid time).

struct Moment {
  // Month and day default to 1 so a format without %m or %d still passes is_valid; the time fields
  // default to 0, which is why a date-only value prints "00h00".
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// One alternative: up to two character classes, each "x" or "a-b".
struct Alternative {
  // Entry i is tested against the i-th character; the second entry is "" for one-character
  // alternatives and is never read, because matching stops at `length`.
  std::array<const char*, 2> classes;
  int length;
};

// An entry whose middle character is '-' is an inclusive range ("0-9" accepts '7'); anything else
// matches its first character only.
bool in_class(char c, const char* cls) {
  if (cls[1] == '-') return c >= cls[0] && c <= cls[2];
  return c == cls[0];
}

// Alternatives are tried in order and the first match wins, even if later text then fails. For
// month "13", "1" then "0-2" fails on '3', "0" fails, and "1-9" takes only "1". This leaves "3"
// for the next format element. Any letter other than m, d, H or M gets the seconds table.
const std::vector<Alternative>& alternatives(char field) {
  static const std::vector<Alternative> month{{{"1", "0-2"}, 2}, {{"0", "1-9"}, 2}, {{"1-9", ""}, 1}};
  // The blank-then-digit day alternative lets " 5" read as day 5.
  static const std::vector<Alternative> day{
      {{"3", "0-1"}, 2}, {{"1-2", "0-9"}, 2}, {{"0", "1-9"}, 2}, {{"1-9", ""}, 1}, {{" ", "1-9"}, 2}};
  static const std::vector<Alternative> hour{{{"2", "0-3"}, 2}, {{"0-1", "0-9"}, 2}, {{"0-9", ""}, 1}};
  static const std::vector<Alternative> minute{{{"0-5", "0-9"}, 2}, {{"0-9", ""}, 1}};
  static const std::vector<Alternative> second{{{"6", "0-1"}, 2}, {{"0-5", "0-9"}, 2}, {{"0-9", ""}, 1}};
  switch (field) {
    case 'm': return month;
    case 'd': return day;
    case 'H': return hour;
    case 'M': return minute;
    default: return second;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one numeric field at `pos`; advances `pos`. nullopt when no
// alternative matches.
std::optional<int> read_field(std::string_view text, std::size_t& pos, char field) {
  // %Y takes exactly four digits with no sign, so "24" fails and "20245" leaves "5" unread.
  if (field == 'Y') {
    if (pos + 4 > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + 4; ++i) {
      if (!is_digit(text[i])) return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    pos += 4;
    return value;
  }
  for (const Alternative& alt : alternatives(field)) {
    const auto length = static_cast<std::size_t>(alt.length);
    // An alternative longer than the remaining text is skipped, not treated as failure, so a
    // one-digit alternative can still match at the end of the text.
    if (pos + length > text.size()) continue;
    bool ok = true;
    for (std::size_t i = 0; i < length && ok; ++i) ok = in_class(text[pos + i], alt.classes[i]);
    if (!ok) continue;
    int value = 0;
    for (std::size_t i = 0; i < length; ++i) {
      // Non-digits are skipped when summing, which turns the blank-led day " 7" into 7.
      if (is_digit(text[pos + i])) value = value * 10 + (text[pos + i] - '0');
    }
    pos += length;
    return value;
  }
  return std::nullopt;
}

bool is_valid(const Moment& m) {
  // Hours and minutes are already bounded by their tables, so only year and seconds need checking
  // here. year_month_day::ok then rejects dates such as 2023-02-29 or 2024-04-31.
  if (m.year < 1 || m.second > 59) return false;
  const std::chrono::year_month_day ymd{std::chrono::year{m.year}, std::chrono::month{static_cast<unsigned>(m.month)},
                                        std::chrono::day{static_cast<unsigned>(m.day)}};
  return ymd.ok();
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Example: "2024-3-5" against "%Y-%m-%d" reads 2024, then the literal '-', month 3 and day 5
// through the one-digit alternatives.
std::optional<Moment> read_with(std::string_view text, std::string_view format) {
  Moment m;
  std::size_t pos = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    if (format[f] == '%') {
      const char field = format[++f];
      const auto value = read_field(text, pos, field);
      if (!value) return std::nullopt;
      switch (field) {
        case 'Y': m.year = *value; break;
        case 'm': m.month = *value; break;
        case 'd': m.day = *value; break;
        case 'H': m.hour = *value; break;
        case 'M': m.minute = *value; break;
        default: m.second = *value; break;
      }
    } else if (format[f] == ' ') {
      // A blank in the format needs at least one blank in the text and then takes the whole run,
      // so "2024-03-05   10:00" still matches "%Y-%m-%d %H:%M".
      if (pos >= text.size() || !is_blank(text[pos])) return std::nullopt;
      while (pos < text.size() && is_blank(text[pos])) ++pos;
    } else {
      // Literals are compared case-insensitively for ASCII letters only, so a lower-case "t"
      // matches the "T" in a format; '-' and ':' must match exactly.
      if (pos >= text.size() || ascii_lower(text[pos]) != ascii_lower(format[f])) return std::nullopt;
      ++pos;
    }
  }
  // Text left over after the format fails the whole read, so "2024-03-05 10:00" does not match
  // "%Y-%m-%d".
  if (pos != text.size() || !is_valid(m)) return std::nullopt;
  return m;
}

// Pads to at least two digits (7 gives "07") but never truncates (123 gives "123"); 16 bytes hold
// any int.
std::string two(int v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", v);
  return buffer;
}

std::string four(int v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", v);
  return buffer;
}

// A Moment of 2024-03-05 gives "05/03/2024".
std::string ddmmyyyy(const Moment& m) { return two(m.day) + "/" + two(m.month) + "/" + four(m.year); }

// The text before the first `separator`.
std::string_view before(std::string_view text, char separator) { return text.substr(0, text.find(separator)); }

// The blank-separated words of `text`, empty words left out.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // Leading blanks are skipped before each word; a run of trailing blanks leaves i equal to start,
  // so no empty word is pushed.
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// "Today" comes from the platform clock, so every date-dependent function here follows that clock.
std::tm now_local() { return platform::local_time(platform::now_seconds()); }

// The first year of the school year holding (year, month).
int school_year_start(int year, int month) { return month >= 9 ? year : year - 1; }

// For example, (2023, 2025) gives "2023-2025".
std::string year_label(int from, int to) { return std::to_string(from) + "-" + std::to_string(to); }

// The date of an interview as the school-year rule reads it.
std::optional<Moment> read_school_date(const std::string& value) {
  // 'T' becomes a blank and the text is cut at the first '.', so "2024-09-02T10:00:00.123" yields
  // the first word "2024-09-02". Only that word is read, and the time is ignored.
  std::string text = value;
  for (char& c : text) {
    if (c == 'T') c = ' ';
  }
  const auto parts = words(before(text, '.'));
  if (parts.empty()) return std::nullopt;
  return read_with(parts.front(), "%Y-%m-%d");
}

bool blank(const std::optional<std::string>& value) { return !value || value->empty(); }

}  // namespace

std::string genre_symbol(const std::optional<std::string>& genre) {
  if (blank(genre)) return "";
  // Whole values are compared, so a prefix such as "masc" matches neither list.
  const std::string value = text::strip(text::to_lower(*genre));
  for (const char* male : {"m", "masculin", "garçon", "garcon", "male", "homme"}) {
    if (value == male) return "M";
  }
  for (const char* female : {"f", "féminin", "feminin", "fille", "female", "femme"}) {
    if (value == female) return "F";
  }
  return "";
}

std::string format_record_date(const std::optional<std::string>& value, bool with_time) {
  if (blank(value)) return "";
  const std::string text = text::strip(*value);
  if (!with_time) {
    const auto date = read_with(before(before(text, 'T'), ' '), "%Y-%m-%d");
    return date ? ddmmyyyy(*date) : text;
  }
  // Each form must consume the whole text. "2024-03-05 0930" only fits "%Y-%m-%d %H%M": hour
  // "2[0-3]" fails, "[01]\d" takes "09", and the minutes take "30".
  static constexpr std::array<const char*, 6> kForms = {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d %H:%M:%S",
                                                        "%Y-%m-%d %H:%M",    "%Y-%m-%d %H%M",  "%Y-%m-%d"};
  for (const char* form : kForms) {
    const auto m = read_with(text, form);
    if (!m) continue;
    const auto parts = words(text);
    // A bare "2024-03-05" is one ten-character word, so it shows "à 00h00". "2024-03-05 930" reads
    // hour 9, minute 30, but its last word is shorter than four with no 'T' or ':', so only the
    // date is printed.
    const bool shows_time = text.find('T') != std::string::npos || text.find(':') != std::string::npos ||
                            (!parts.empty() && text::length(parts.back()) >= 4);
    if (!shows_time) return ddmmyyyy(*m);
    return ddmmyyyy(*m) + " à " + two(m->hour) + "h" + two(m->minute);
  }
  return text;
}

std::string format_date_fr(const std::optional<std::string>& value) {
  if (blank(value)) return "";
  // This cuts at the blank before the 'T', and the value is never trimmed, so unreadable text
  // comes back exactly as stored.
  const auto date = read_with(before(before(*value, ' '), 'T'), "%Y-%m-%d");
  return date ? ddmmyyyy(*date) : *value;
}

std::string current_annee_scolaire() {
  const std::tm now = now_local();
  // std::tm counts years from 1900 and months from 0. In August 2025 this gives month 8, so the
  // start year is 2024 and the label is "2024-2025".
  const int start = school_year_start(now.tm_year + 1900, now.tm_mon + 1);
  return year_label(start, start + 1);
}

std::string annee_scolaire_from_dates(const std::optional<std::string>& first_date,
                                      const std::optional<std::string>& last_date) {
  if (blank(first_date)) return current_annee_scolaire();
  const auto first = read_school_date(*first_date);
  if (!first) return current_annee_scolaire();
  // 2023-10-02 gives 2023, because October is on or after September; 2025-03-10 gives 2024, so the
  // label becomes "2023-2025".
  const int d = school_year_start(first->year, first->month);
  if (blank(last_date)) return year_label(d, d + 1);
  const auto last = read_school_date(*last_date);
  // A last date that does not read gives today's school year, not the first date's.
  if (!last) return current_annee_scolaire();
  const int f = school_year_start(last->year, last->month);
  return d == f ? year_label(d, d + 1) : year_label(d, f + 1);
}

std::string record_title(std::string_view nom, std::string_view prenom) {
  return text::to_upper(nom) + " " + text::capitalize(prenom);
}

std::vector<InfoItem> student_info_items(const EleveRecord& eleve, const Accompagnements& accompagnements,
                                         std::size_t nb_entretiens) {
  std::vector<InfoItem> items;
  // The school name is printed as stored, without trimming; the birth date goes through
  // format_record_date without time.
  if (!blank(eleve.etablissement)) items.push_back({"Établissement : ", *eleve.etablissement});
  if (!blank(eleve.date_naissance)) items.push_back({"Date de naissance : ", format_record_date(eleve.date_naissance)});
  // The count is added even when it is zero, so the block never comes back empty.
  items.push_back({"Nombre d'entretiens : ", std::to_string(nb_entretiens)});
  if (const std::string genre = genre_symbol(eleve.genre); !genre.empty()) items.push_back({"Genre : ", genre});
  if (!accompagnements.empty()) {
    std::string plans;
    // The separator is added only once `plans` holds text, so an empty type contributes nothing.
    for (const auto& a : accompagnements) plans += (plans.empty() ? "" : ", ") + a.type;
    items.push_back({"Projets d'accompagnement : ", plans});
  }
  return items;
}

std::string live_details_line(const EntretienRecord& e) {
  std::string line;
  // The array's order is the printed order.
  const std::pair<bool, const char*> flags[] = {{e.presence_famille, "Présence des parents"},
                                                {e.entretien_telephonique, "Appel téléphonique"},
                                                {e.ess, "ESS"},
                                                {e.wisc, "Examen cognitif"}};
  for (const auto& [set, label] : flags) {
    if (!set) continue;
    if (!line.empty()) line += ", ";
    line += label;
  }
  return line;
}

std::string file_name_part(std::string_view text) {
  std::string out;
  // Decoding first turns invalid bytes into U+FFFD, so the output is valid UTF-8. Each forbidden
  // code point becomes one '-' and every other code point is kept, so "a/b:c" gives "a-b-c".
  for (char32_t c : decode_utf8(text)) {
    const bool forbidden = c < 0x20 || c == 0x7F || c == U'/' || c == U'\\' || c == U'<' || c == U'>' ||
                           c == U':' || c == U'"' || c == U'|' || c == U'?' || c == U'*';
    append_utf8(out, forbidden ? U'-' : c);
  }
  return out;
}

std::string record_filename(std::string_view nom, std::string_view prenom,
                            const std::optional<std::string>& etablissement, std::string_view extension) {
  const std::tm now = now_local();
  // 5 March 2024 gives "20240305".
  const std::string today = four(now.tm_year + 1900) + two(now.tm_mon + 1) + two(now.tm_mday);
  // The surname is upper-cased before cleaning, and the school name is cleaned but not trimmed.
  const std::string surname = file_name_part(text::to_upper(nom));
  const std::string first = file_name_part(prenom);
  std::string name;
  // Only nullopt or "" selects the underscore form; a school name of blanks alone still takes the
  // first form.
  if (!blank(etablissement)) {
    name = surname + " " + first + " - " + file_name_part(*etablissement) + " - " + today;
  } else {
    name = surname + "_" + first + " - " + today;
  }
  return name + "." + std::string(extension);
}

std::string today_ddmmyyyy() {
  const std::tm now = now_local();
  // Fields come in day, month, year order, e.g. "05/03/2024".
  return two(now.tm_mday) + "/" + two(now.tm_mon + 1) + "/" + four(now.tm_year + 1900);
}

}  // namespace qs::documents
