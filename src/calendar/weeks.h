// The calendar arithmetic of the work-time sheets: the numbered weeks of a
// civil year, the French text of a week's range, hours between two "HH:MM"
// times, weekday names and the bounds of a school year.
//
// Every function here is pure apart from those that read "today" from the
// program's clock (platform::now_seconds), and is safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::calendar {

using Date = std::chrono::year_month_day;

// The civil years a week list may belong to. A school year may also start in
// kFirstYear - 1, the school year of the first Monday of kFirstYear; every date
// of either then has a four-digit "YYYY-MM-DD" form.
inline constexpr int kFirstYear = 1000;
inline constexpr int kLastYear = 9998;

// "YYYY-MM-DD", the stored form of a date.
std::string iso_date(const Date& date);
// "dd/mm/YYYY", the printed form.
std::string french_date(const Date& date);
// A stored "YYYY-MM-DD" date, or nullopt when `text` is not a valid one.
std::optional<Date> parse_iso_date(std::string_view text);
// Today's local date, from the program's clock.
Date today();

// One entry of the week list of a civil year: its 1-based number, its Monday
// and Sunday, and its range text (format_week_range).
struct WeekEntry {
  int week_num = 0;
  Date date_start;
  Date date_end;
  std::string simple_week;
};

// The week list of civil year `year`: numbered from 1 at the Monday on or
// before 4 January (ISO 8601 week 1), one entry every 7 days while the Monday
// lies in `year` or earlier. Holds 52 or 53 entries; an entry 53 whose Monday
// is 29, 30 or 31 December has the days of ISO week 1 of the next year.
// Throws std::out_of_range for a year outside kFirstYear..kLastYear.
std::vector<WeekEntry> get_all_weeks(int year);
// The week list of the civil year of `date`.
std::vector<WeekEntry> get_all_weeks(const Date& date);
// The week list of the current civil year.
std::vector<WeekEntry> get_all_weeks();

// Entry `week_num` of the week list of `year`, or nullopt when the list has
// no such entry (also for a year outside kFirstYear..kLastYear).
std::optional<WeekEntry> find_week(int year, int week_num);

// The range text of a week: "3 au 9 mar." when both days are in the same
// month, "30 déc. au 5 jan." otherwise; never the year.
std::string format_week_range(const Date& first, const Date& last);
// The same from two "YYYY-MM-DD" texts. Throws std::invalid_argument when
// either is not such a date.
std::string format_week_range(std::string_view first, std::string_view last);

// The hours from `start` to `end`, two "HH:MM" times (one or two digits
// each), rounded to 2 decimals; 0.0 when either is empty or unreadable, or
// when `end` comes before `start`. Never throws.
double calculate_hours(std::string_view start, std::string_view end);

// "Lundi" to "Vendredi" for 0 to 4; "" for any other index.
std::string get_weekday_name(int day);

// A week by its ISO 8601 number and ISO 8601 year.
struct IsoWeek {
  int week = 0;
  int year = 0;
};
IsoWeek iso_week(const Date& date);

// A school year named by its civil start and end years.
struct SchoolYearRange {
  int start_year = 0;
  int end_year = 0;
};

// The school year of `moment` by its month alone: September to December of Y
// give (Y, Y + 1), January to August give (Y - 1, Y).
SchoolYearRange get_school_year_range(const Date& moment);
// The same for today.
SchoolYearRange get_school_year_range();

// The first and last day of the school year starting in `year` on
// (`month`, `day`): the last day is the day before the next start. A start
// day the month lacks in some year (29 February outside leap years) falls on
// the month's last day that year, so consecutive school years still meet.
// Throws std::out_of_range for a year outside kFirstYear - 1..kLastYear, a
// month outside 1..12 or a day outside 1..31.
std::pair<Date, Date> get_school_year_range_dates(int year, unsigned month, unsigned day);

}  // namespace qs::calendar
