/*
 * Normalises typed class labels, school levels and dates into stored forms. std_classe and
 * std_niveau upper-case the stripped text in the root locale and try fixed ICU patterns in order,
 * and the first match decides. The patterns are compiled once behind patterns(), and each match
 * gets a matcher of its own. Dates go through a Reader cursor into Fields, which to_tm validates
 * into a std::tm; the strict ISO reader and the lenient space-separated reader both feed
 * normalize_datetime, which falls back to the current local time.
 */
#include "text/normalize.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/stringoptions.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/clock.h"
#include "text/unicode.h"

namespace qs::text {

namespace {

using icu::UnicodeString;
using Groups = std::vector<UnicodeString>;

// ---------------------------------------------------------------------------
// Class labels

UnicodeString from_utf8(std::string_view s) {
  return UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

UnicodeString upper(std::string_view s) {
  UnicodeString u = from_utf8(s);
  // The root locale applies no language-specific case rules, so the result does not depend on the
  // system locale.
  u.toUpper(icu::Locale::getRoot());
  return u;
}

// Compiles a class pattern. ICU's own `\s` leaves out some of the characters
// strip() removes (\v, U+0085, 0x1c-0x1f), so `\s` is widened to exactly
// those; UNIX_LINES makes `.` and `$` treat only the line feed as a line end.
std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern) {
  std::string widened;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "\\s") {
      widened += "[\\p{White_Space}\\x{1c}-\\x{1f}]";
      ++i;
    } else {
      widened += pattern[i];
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(from_utf8(widened), UREGEX_UNIX_LINES, where, status));
  // The patterns are constants of this file, so a failure here surfaces on the first call to
  // patterns().
  if (U_FAILURE(status)) throw std::logic_error("bad class pattern: " + std::string(pattern));
  return compiled;
}

struct LyceeRule {
  std::unique_ptr<icu::RegexPattern> pattern;
  const char* level;
};

// The compiled patterns, built once; RegexPattern is immutable and may be
// shared between threads (each match uses a matcher of its own).
struct Patterns {
  // Each rule captures the remainder after the level word and any white space. The first rule that
  // matches wins, and its remainder is taken from the upper-cased text.
  std::array<LyceeRule, 5> lycee{{
      {compile("^SECONDE\\s*(.*)$"), "2nd"},
      {compile("^2NDE?\\s*(.*)$"), "2nd"},
      {compile("^PREMI[EÈ]RE?\\s*(.*)$"), "1ère"},
      {compile("^1[EÈ]RE?\\s*(.*)$"), "1ère"},
      {compile("^TERMINALE\\s*(.*)$"), "Terminale"},
  }};
  // Matches any label starting with T, an optional single space and a letter or digit, such as
  // "TS2" or "T 1". "TERMINALE" is caught earlier by its lycée rule.
  std::unique_ptr<icu::RegexPattern> terminale_spaced = compile("^T\\s?[A-Z0-9]");
  std::unique_ptr<icu::RegexPattern> terminale_joined = compile("^T[A-Z0-9]");
  // Accepts letters then digits, or digits then letters: "2GATL" captures "GATL" and "201"
  // captures "01".
  std::unique_ptr<icu::RegexPattern> seconde_compact = compile("^2([A-Z]+\\d*|\\d+[A-Z]*)$");
  std::unique_ptr<icu::RegexPattern> premiere_compact = compile("^1([A-Z]+\\d*|\\d+[A-Z]*)$");
  // A digit from 3 to 6, an optional "E", an optional "ME" or "ÈME", then one optional run of
  // ASCII letters and digits. "6EMEA" captures "6" and "A", and "5E" captures "5" with no
  // remainder.
  std::unique_ptr<icu::RegexPattern> college_compact = compile("^([3456])E?(?:ME|ÈME)?\\s*([A-Z0-9]+)?$");
  // Needs white space after the suffix and takes any remainder. It therefore only receives labels
  // that college_compact rejects, such as remainders with spaces or non-ASCII letters.
  std::unique_ptr<icu::RegexPattern> college_spelled = compile("^([3456])E?(?:ME|ÈME)\\s+(.+)$");
  std::unique_ptr<icu::RegexPattern> seconde_start = compile("^2NDE?");
  std::unique_ptr<icu::RegexPattern> premiere_start = compile("^(?:PREMI[EÈ]RE?|1[EÈ]RE?)");
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// The groups of `pattern` matched from the start of `u` (group 0 first; a
// group that took no part is empty), or nullopt when it does not match.
std::optional<Groups> match(const icu::RegexPattern& pattern, const UnicodeString& u) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(u, status));
  // lookingAt anchors the match at the start without requiring it to cover the whole text;
  // patterns that must cover everything end in "$".
  const bool found = U_SUCCESS(status) && matcher->lookingAt(status);
  if (U_FAILURE(status)) throw std::runtime_error("class pattern matching failed");
  if (!found) return std::nullopt;
  Groups groups;
  // The status is checked once, after the loop. ICU calls made with a failed status do nothing, so
  // the first error lasts until the check.
  for (int32_t i = 0; i <= matcher->groupCount(); ++i) groups.push_back(matcher->group(i, status));
  if (U_FAILURE(status)) throw std::runtime_error("class pattern matching failed");
  return groups;
}

template <typename Predicate>
bool any_char(const UnicodeString& s, Predicate pred) {
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    if (pred(s.char32At(i))) return true;
  }
  return false;
}

bool all_letters(const UnicodeString& s) {
  return !s.isEmpty() && !any_char(s, [](UChar32 c) { return !u_isalpha(c); });
}

bool in_upper_case(const UnicodeString& s) {
  const auto cased = [](UChar32 c) {
    const auto type = u_charType(c);
    return type == U_UPPERCASE_LETTER || type == U_LOWERCASE_LETTER || type == U_TITLECASE_LETTER;
  };
  // True when at least one letter is cased and none is lower case. Digits and spaces are ignored,
  // so "3B" passes and "12" does not.
  return any_char(s, cased) && !any_char(s, [](UChar32 c) { return u_charType(c) == U_LOWERCASE_LETTER; });
}

UnicodeString capitalised(const UnicodeString& s) {
  UnicodeString out = s;
  // With no break iterator and WHOLE_STRING, the text is one unit: its first character is
  // title-cased and the rest lower-cased, so "BLEU VERT" becomes "Bleu vert".
  out.toTitle(nullptr, icu::Locale::getRoot(), U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
  return out;
}

// A lycée level text with the remainder r captured from U: a remainder of at
// least two letters in upper case stays so, other letters are capitalised,
// anything else is kept.
std::string lycee_class(const char* level, const std::string& r) {
  if (r.empty()) return level;
  const UnicodeString rest = from_utf8(r);
  UnicodeString without_spaces = rest;
  without_spaces.findAndReplace(UnicodeString(u" "), UnicodeString());
  // The remainder comes from the upper-cased text, so two or more letters stay upper case:
  // "seconde ga" gives "2nd GA", "2nde a" gives "2nd A", and "2nde g1" gives "2nd G1".
  if (rest.countChar32() >= 2 && all_letters(without_spaces) && in_upper_case(rest)) return level + (" " + r);
  if (all_letters(rest)) return level + (" " + to_utf8(capitalised(rest)));
  return level + (" " + r);
}

// `c` without its first white-space separated word, trimmed.
std::string after_first_word(const std::string& c) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(c.data());
  const auto n = static_cast<int32_t>(c.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 ch;
    U8_NEXT(data, i, n, ch);
    // Ill-formed UTF-8 decodes to a negative ch and counts as part of the word. The rest is cut at
    // the byte offset held just before the space.
    if (ch >= 0 && is_space(static_cast<char32_t>(ch))) return strip(std::string_view(c).substr(static_cast<std::size_t>(at)));
  }
  return "";
}

// The collège level "<n>ème" and the remainder R, whose case depends on how
// the remainder O was typed.
std::string college_spelled(const Groups& g, const std::string& c) {
  const std::string level = to_utf8(g[1]) + "ème ";
  const UnicodeString& r = g[2];
  // r was upper-cased, so the casing as typed is read back from `c`. "5eme été" gives "5ème Été",
  // "5eme ÉTÉ" keeps "5ème ÉTÉ", and a remainder with spaces stays upper case.
  if (all_letters(r) && r.countChar32() <= 4 && in_upper_case(from_utf8(after_first_word(c)))) return level + to_utf8(r);
  if (all_letters(r)) return level + to_utf8(capitalised(r));
  return level + to_utf8(r);
}

// ---------------------------------------------------------------------------
// Dates

// A cursor over ASCII date text.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  bool at_end() const { return pos_ == s_.size(); }

  bool accept(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Between `min` and `max` ASCII digits (as many as there are), as a number.
  bool number(std::size_t min, std::size_t max, int& out) {
    std::size_t count = 0;
    out = 0;
    while (count < max && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      // Callers read at most four digits, so out stays well within int. A failed read leaves the
      // cursor advanced, and each caller then abandons the parse.
      out = out * 10 + (s_[pos_++] - '0');
      ++count;
    }
    return count >= min;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Year 1 to 9999, a real calendar day, and a time of day without leap second.
std::optional<std::tm> to_tm(const Fields& f) {
  using namespace std::chrono;
  const year_month_day date{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
  // year_month_day::ok rejects a month of 0 or 13 and days such as 2023-02-29. The year cannot
  // exceed 9999 because every caller reads it with four digits.
  if (f.year < 1 || !date.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const sys_days days{date};
  std::tm out{};
  out.tm_year = f.year - 1900;
  out.tm_mon = f.month - 1;
  out.tm_mday = f.day;
  out.tm_hour = f.hour;
  out.tm_min = f.minute;
  out.tm_sec = f.second;
  // c_encoding counts from Sunday = 0, as tm_wday does. tm_yday counts days since 1 January, so
  // 2024-03-01 gives 31 + 29 = 60, and tm_isdst = -1 leaves daylight saving undetermined.
  out.tm_wday = static_cast<int>(weekday{days}.c_encoding());
  out.tm_yday = static_cast<int>((days - sys_days{date.year() / January / 1}).count());
  out.tm_isdst = -1;
  return out;
}

// ".digits", the fraction of a second that is read and dropped.
bool skip_fraction(Reader& in) {
  int ignored = 0;
  if (!in.accept('.')) return true;
  // At least one digit must follow the "."; any further digits are consumed one at a time and
  // dropped.
  if (!in.number(1, 1, ignored)) return false;
  while (in.number(1, 1, ignored)) {
  }
  return true;
}

// "Z", "+hh:mm" or "-hh:mm", read and ignored.
bool skip_offset(Reader& in) {
  if (in.accept('Z')) return true;
  // Without a "Z" or a sign nothing is read and true is returned; the caller's at_end check then
  // rejects anything left. An offset must be exactly "+hh:mm", so "+0530" fails.
  if (!in.accept('+') && !in.accept('-')) return true;
  int hours = 0, minutes = 0;
  return in.number(2, 2, hours) && in.accept(':') && in.number(2, 2, minutes) && hours <= 23 && minutes <= 59;
}

// "<date> <time>" with one- or two-digit fields, the two parts given apart.
std::optional<std::tm> parse_lenient(std::string_view date, std::string_view time) {
  Fields f;
  Reader d(date);
  // Month and day take one or two digits: "2024-3-5" with "9:07" gives 2024-03-05 09:07:00.
  // Seconds are optional and may carry a fraction, but no offset is read.
  if (!(d.number(4, 4, f.year) && d.accept('-') && d.number(1, 2, f.month) && d.accept('-') &&
        d.number(1, 2, f.day) && d.at_end()))
    return std::nullopt;
  Reader t(time);
  if (!(t.number(1, 2, f.hour) && t.accept(':') && t.number(1, 2, f.minute))) return std::nullopt;
  if (t.accept(':') && !(t.number(1, 2, f.second) && skip_fraction(t))) return std::nullopt;
  if (!t.at_end()) return std::nullopt;
  return to_tm(f);
}

// `s` split on runs of white space.
std::vector<std::string_view> split_on_space(std::string_view s) {
  std::vector<std::string_view> parts;
  const auto* data = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  // start is -1 outside a part and otherwise the byte offset where the part began. at keeps the
  // offset before each character, so parts are cut on byte boundaries.
  int32_t start = -1;
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 ch;
    U8_NEXT(data, i, n, ch);
    const bool space = ch >= 0 && is_space(static_cast<char32_t>(ch));
    if (space && start >= 0) {
      parts.push_back(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  if (start >= 0) parts.push_back(s.substr(static_cast<std::size_t>(start)));
  return parts;
}

// The "<date> <h:m:s>" and "<date> <h:m>" forms, checked; nullopt when `s`
// has another shape or is not a valid date-time.
std::optional<std::tm> parse_two_parts(std::string_view s) {
  const auto parts = split_on_space(s);
  if (parts.size() != 2) return std::nullopt;
  const auto colons = std::count(parts[1].begin(), parts[1].end(), ':');
  // Only input with exactly two parts, and one or two colons in the second, reaches the lenient
  // reader. Anything else gives nullopt, so normalize_datetime can try the strict form.
  if (colons != 1 && colons != 2) return std::nullopt;
  return parse_lenient(parts[0], parts[1]);
}

std::string now_stored() { return normalize_datetime(platform::local_time(platform::now_seconds())); }

}  // namespace

std::string std_classe(const std::optional<std::string>& value) {
  // Text of white space only strips to "", falls through every rule and is returned as "".
  if (!value || value->empty()) return "";
  const std::string c = strip(*value);
  const UnicodeString u = upper(c);
  const Patterns& p = patterns();
  // The first rule that applies gives the result. Lycée words first.
  for (const auto& rule : p.lycee) {
    if (const auto g = match(*rule.pattern, u)) return lycee_class(rule.level, strip(to_utf8((*g)[1])));
  }
  // "T", "T1", "T 1", "TMRC" (and anything else starting with T and [A-Z]).
  if (u == UnicodeString(u"T")) return "Terminale";
  // Drops the T and takes the rest from the upper-cased text: "t 1" gives "Terminale 1" and "tmrc"
  // gives "Terminale MRC".
  if (match(*p.terminale_spaced, u)) return "Terminale " + strip(to_utf8(u.tempSubString(1)));
  // "2", "201", "2GATL"; "1", "1G2", "1MRC".
  if (u == UnicodeString(u"2")) return "2nd";
  if (const auto g = match(*p.seconde_compact, u)) return "2nd " + to_utf8((*g)[1]);
  if (u == UnicodeString(u"1")) return "1ère";
  if (const auto g = match(*p.premiere_compact, u)) return "1ère " + to_utf8((*g)[1]);
  // Collège: "3c", "3eme3", "6emeA", "5e"; then a spelled-out remainder.
  if (const auto g = match(*p.college_compact, u)) {
    const UnicodeString& r = (*g)[2];
    std::string out = to_utf8((*g)[1]) + "ème";
    // Only an all-letter remainder is capitalised: "3c" gives "3ème C" and "3eme3" gives "3ème 3".
    if (!r.isEmpty()) out += " " + to_utf8(all_letters(r) ? capitalised(r) : r);
    return out;
  }
  if (const auto g = match(*p.college_spelled, u)) return college_spelled(*g, c);
  // Nothing recognised: the label as typed.
  return c;
}

std::string std_niveau(const std::optional<std::string>& value) {
  if (!value || value->empty()) return "";
  const UnicodeString u = upper(strip(*value));
  const Patterns& p = patterns();
  // Unrecognised text gives "", unlike std_classe. The lycée tests run before the leading-digit
  // test, and any text starting with T and a letter or digit, such as "TOTO", counts as Terminale.
  if (u.startsWith(UnicodeString(u"SECONDE")) || match(*p.seconde_start, u)) return "Seconde";
  if (match(*p.premiere_start, u)) return "Première";
  if (u.startsWith(UnicodeString(u"TERMINALE"))) return "Terminale";
  if (u == UnicodeString(u"T") || match(*p.terminale_joined, u)) return "Terminale";
  // charAt returns a UTF-16 unit, and an empty string yields 0 and falls through. Any label
  // starting with 3 to 6, such as "45", is a collège level.
  switch (u.isEmpty() ? 0 : u.charAt(0)) {
    case u'6': return "Sixième";
    case u'5': return "Cinquième";
    case u'4': return "Quatrième";
    case u'3': return "Troisième";
    default: break;
  }
  if (u == UnicodeString(u"1") || match(*p.premiere_compact, u)) return "Première";
  if (u == UnicodeString(u"2") || match(*p.seconde_compact, u)) return "Seconde";
  return "";
}

std::optional<std::tm> parse_iso_datetime(std::string_view text) {
  Fields f;
  Reader in(text);
  if (!(in.number(4, 4, f.year) && in.accept('-') && in.number(2, 2, f.month) && in.accept('-') &&
        in.number(2, 2, f.day)))
    return std::nullopt;
  if (!in.at_end()) {
    // A date alone is read as midnight, and every field here needs exactly two digits.
    if (!in.accept('T') && !in.accept(' ')) return std::nullopt;
    if (!(in.number(2, 2, f.hour) && in.accept(':') && in.number(2, 2, f.minute))) return std::nullopt;
    if (in.accept(':') && !(in.number(2, 2, f.second) && skip_fraction(in))) return std::nullopt;
    // The offset is checked but not applied, so "2024-03-05T10:00+02:00" yields 10:00.
    if (!skip_offset(in) || !in.at_end()) return std::nullopt;
  }
  return to_tm(f);
}

std::string normalize_datetime(const std::tm& value) {
  char buf[96];
  // Year and month are widened to long long so that adding 1900 or 1 cannot overflow int, and 96
  // bytes hold the text even for extreme field values.
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02d %02d:%02d:%02d",
                              static_cast<long long>(value.tm_year) + 1900, static_cast<long long>(value.tm_mon) + 1,
                              value.tm_mday, value.tm_hour, value.tm_min, value.tm_sec);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string normalize_datetime(const std::optional<std::string>& value) {
  if (!value || value->empty()) return now_stored();
  const std::string s = strip(*value);
  std::optional<std::tm> parsed;
  if (s.find('T') != std::string::npos) {
    std::string spaced = s;
    // Every "T" becomes a space, which the strict reader accepts as the separator:
    // "2024-03-05T09:07" gives "2024-03-05 09:07:00".
    std::replace(spaced.begin(), spaced.end(), 'T', ' ');
    parsed = parse_iso_datetime(spaced);
  } else {
    parsed = parse_two_parts(s);
    // Without a T, the lenient two-part form is tried first and then the strict reader, which also
    // accepts a bare date or an offset.
    if (!parsed) parsed = parse_iso_datetime(s);
  }
  // Unparsable text, like missing text, gives the current local time instead of an error.
  return parsed ? normalize_datetime(*parsed) : now_stored();
}

std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
  Fields f;
  Reader in(text);
  if (!(in.number(4, 4, f.year) && in.accept('-') && in.number(1, 2, f.month) && in.accept('-') &&
        in.number(1, 2, f.day) && in.at_end()))
    return std::nullopt;
  if (!to_tm(f)) return std::nullopt;
  using namespace std::chrono;
  return year_month_day{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
}

std::chrono::year_month_day today() {
  using namespace std::chrono;
  const std::tm now = platform::local_time(platform::now_seconds());
  return year_month_day{year{now.tm_year + 1900}, month{static_cast<unsigned>(now.tm_mon + 1)},
                        day{static_cast<unsigned>(now.tm_mday)}};
}

int age_in_years(const std::chrono::year_month_day& birth, const std::chrono::year_month_day& on) {
  // Compares (month, day) pairs: someone born 2010-06-15 is, on 2024-06-14, 2024 − 2010 − 1 = 13.
  const bool before_birthday = std::pair(on.month(), on.day()) < std::pair(birth.month(), birth.day());
  return static_cast<int>(on.year()) - static_cast<int>(birth.year()) - (before_birthday ? 1 : 0);
}

std::pair<std::optional<std::string>, std::optional<std::string>> format_date_and_age(
    const std::optional<std::string>& birth) {
  if (!birth || birth->empty()) return {};
  const auto date = parse_date(*birth);
  // A birth date that is missing, empty or unparsable gives two nullopt values.
  if (!date) return {};
  const auto now = today();
  const int years = age_in_years(*date, now);
  // Counts months since the last monthly anniversary. Born 2010-06-15, on 2024-03-10 it gives 3 −
  // 6 − 1 = −4, wrapped to 8, shown as "13 ans et 8 mois".
  int months = static_cast<int>(static_cast<unsigned>(now.month())) - static_cast<int>(static_cast<unsigned>(date->month())) -
               (now.day() < date->day() ? 1 : 0);
  if (months < 0) months += 12;
  char shown[32];
  std::snprintf(shown, sizeof shown, "%02u/%02u/%04d", static_cast<unsigned>(date->day()),
                static_cast<unsigned>(date->month()), static_cast<int>(date->year()));
  return {std::string(shown), std::to_string(years) + " ans et " + std::to_string(months) + " mois"};
}

nlohmann::ordered_json normalize_brouillon_row(const vault::Row& row) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::string& name = row.names()[i];
    const vault::Value& value = row[i];
    if (value.is_null()) {
      const bool numeric =
          name == "presence_famille" || name == "entretien_telephonique" || name == "etablissement_id";
      // A null in one of these three columns becomes 0, and any other null becomes "".
      out[name] = numeric ? nlohmann::ordered_json(0) : nlohmann::ordered_json("");
    } else if (value.is_int()) {
      out[name] = value.as_int();
    } else if (value.is_real()) {
      out[name] = value.as_real();
    } else if (value.is_text()) {
      out[name] = value.as_text();
    } else {
      out[name] = nlohmann::ordered_json::binary(value.as_blob());
    }
  }
  return out;
}

}  // namespace qs::text
