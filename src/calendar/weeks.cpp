/*
 * Implements the calendar helpers on std::chrono sys_days and year_month_day. Week lists start at
 * the Monday of ISO week 1 and step by 7 days, times are parsed as minutes since midnight, and
 * school-year bounds come from a start day clamped to the month's length. Dates are written as
 * zero-padded text; parsing and today's date come from text::parse_date and text::today.
 */
#include "calendar/weeks.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "text/normalize.h"

namespace qs::calendar {

using namespace std::chrono;

namespace {

constexpr std::array<const char*, 12> kMonthAbbreviations = {
    "jan.", "fév.", "mar.", "avr.", "mai", "juin", "juil.", "août", "sep.", "oct.", "nov.", "déc."};

constexpr std::array<const char*, 5> kWeekdayNames = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi"};

// `first` defaults to kFirstYear; get_school_year_range_dates passes kFirstYear - 1 so that a
// school year may start in the year before.
void check_year(int y, int first = kFirstYear) {
  if (y < first || y > kLastYear) throw std::out_of_range("année hors limites : " + std::to_string(y));
}

// 0 for Monday to 6 for Sunday.
unsigned monday_index(const sys_days& d) { return weekday{d}.iso_encoding() - 1; }

// The Monday of ISO week 1 of `y`: the Monday on or before 4 January.
sys_days first_monday(int y) {
  // E.g. 4 January 2026 is a Sunday, index 6, so week 1 of 2026 starts on Monday 29 December 2025.
  const sys_days january_4{year{y} / January / 4};
  return january_4 - days{monday_index(january_4)};
}

// A one- or two-digit number in [0, max], or -1.
int small_number(std::string_view digits, int max) {
  // More than two characters are refused, so "007" fails while "7" and "07" pass.
  if (digits.empty() || digits.size() > 2) return -1;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= max ? value : -1;
}

// Minutes since midnight of an "HH:MM" time, or -1 when it cannot be read.
int minutes_of(std::string_view time) {
  // Only the first colon splits; in "8:30:00" the minutes part "30:00" is too long and the time is
  // unreadable.
  const auto colon = time.find(':');
  if (colon == std::string_view::npos) return -1;
  const int hours = small_number(time.substr(0, colon), 23);
  const int minutes = small_number(time.substr(colon + 1), 59);
  if (hours < 0 || minutes < 0) return -1;
  return hours * 60 + minutes;
}

}  // namespace

std::string iso_date(const Date& date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return buf;
}

std::string french_date(const Date& date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return buf;
}

std::optional<Date> parse_iso_date(std::string_view text) { return text::parse_date(text); }

Date today() { return text::today(); }

std::vector<WeekEntry> get_all_weeks(int y) {
  check_year(y);
  std::vector<WeekEntry> weeks;
  int number = 1;
  // The loop stops only once a Monday falls in the next year, so a Monday on 29–31 December still
  // adds an entry.
  for (sys_days monday = first_monday(y); static_cast<int>(Date{monday}.year()) <= y; monday += days{7}) {
    const Date start{monday};
    const Date end{monday + days{6}};
    weeks.push_back(WeekEntry{number++, start, end, format_week_range(start, end)});
  }
  return weeks;
}

std::vector<WeekEntry> get_all_weeks(const Date& date) { return get_all_weeks(static_cast<int>(date.year())); }

std::vector<WeekEntry> get_all_weeks() { return get_all_weeks(today()); }

std::optional<WeekEntry> find_week(int y, int week_num) {
  // The year is checked before get_all_weeks, so a year out of range gives nullopt instead of
  // throwing.
  if (y < kFirstYear || y > kLastYear || week_num < 1 || week_num > 53) return std::nullopt;
  auto weeks = get_all_weeks(y);
  if (static_cast<std::size_t>(week_num) > weeks.size()) return std::nullopt;
  return std::move(weeks[static_cast<std::size_t>(week_num - 1)]);
}

std::string format_week_range(const Date& first, const Date& last) {
  const std::string first_day = std::to_string(static_cast<unsigned>(first.day()));
  const std::string last_part = std::to_string(static_cast<unsigned>(last.day())) + " " +
                                kMonthAbbreviations[static_cast<unsigned>(last.month()) - 1];
  // Only the months are compared; the years of the two dates are never compared or printed.
  if (first.month() == last.month()) return first_day + " au " + last_part;
  return first_day + " " + kMonthAbbreviations[static_cast<unsigned>(first.month()) - 1] + " au " + last_part;
}

std::string format_week_range(std::string_view first, std::string_view last) {
  const auto a = parse_iso_date(first);
  const auto b = parse_iso_date(last);
  if (!a || !b) throw std::invalid_argument("date illisible : attendu AAAA-MM-JJ");
  return format_week_range(*a, *b);
}

double calculate_hours(std::string_view start, std::string_view end) {
  if (start.empty() || end.empty()) return 0.0;
  const int from = minutes_of(start);
  const int to = minutes_of(end);
  // to <= from gives 0, so equal times and spans past midnight count nothing.
  if (from < 0 || to < 0 || to <= from) return 0.0;
  // Rounded to hundredths: 08:00 to 08:20 is 20 × 100 / 60 = 33.33…, rounded to 33, giving 0.33.
  return std::round(static_cast<double>(to - from) * 100.0 / 60.0) / 100.0;
}

std::string get_weekday_name(int day) {
  if (day < 0 || day >= static_cast<int>(kWeekdayNames.size())) return "";
  return kWeekdayNames[static_cast<std::size_t>(day)];
}

IsoWeek iso_week(const Date& date) {
  const sys_days d{date};
  // The Thursday of the date's week fixes the ISO year, and its day offset from 1 January divided
  // by 7 gives the week. E.g. Sunday 4 January 2026: Thursday 1 January 2026, offset 0, week 1 of
  // 2026.
  const sys_days thursday = d - days{monday_index(d)} + days{3};
  const int y = static_cast<int>(Date{thursday}.year());
  const sys_days january_1{year{y} / January / 1};
  return IsoWeek{static_cast<int>((thursday - january_1).count() / 7) + 1, y};
}

SchoolYearRange get_school_year_range(const Date& moment) {
  const int y = static_cast<int>(moment.year());
  if (moment.month() >= September) return {y, y + 1};
  return {y - 1, y};
}

SchoolYearRange get_school_year_range() { return get_school_year_range(today()); }

namespace {

// (y, month, day), or the month's last day when it is shorter.
sys_days start_day_in(int y, unsigned m, unsigned d) {
  // year_month_day_last gives the month's length in year y, so a start on 29 February falls on the
  // 28th outside leap years.
  const year_month_day_last last{year{y}, month_day_last{month{m}}};
  return sys_days{year{y} / month{m} / std::min(day{d}, last.day())};
}

}  // namespace

std::pair<Date, Date> get_school_year_range_dates(int y, unsigned m, unsigned d) {
  check_year(y, kFirstYear - 1);
  if (m < 1 || m > 12) throw std::out_of_range("mois hors limites : " + std::to_string(m));
  if (d < 1 || d > 31) throw std::out_of_range("jour hors limites : " + std::to_string(d));
  // The end is the next start minus one day: a start on 1 September 2025 gives 1 September 2025 to
  // 31 August 2026.
  return {Date{start_day_in(y, m, d)}, Date{start_day_in(y + 1, m, d) - days{1}}};
}

}  // namespace qs::calendar
