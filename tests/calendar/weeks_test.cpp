// Week lists, range texts, hours, weekday names, school-year bounds and the
// printed form of hours: the pure calendar arithmetic.
#include <gtest/gtest.h>

#include "calendar/hours_text.h"
#include "calendar/weeks.h"
#include "calendar/calendar_db.h"

namespace qs::calendar {
namespace {

using test::ClockAt;
using test::ymd;

// One row per year: how many entries get_all_weeks should return, and the first and last day of
// its first and last entries.
struct WeekListCase {
  int year;
  std::size_t entries;
  Date first_start, first_end, last_start, last_end;
};

// The first entry is the Monday-to-Sunday span holding 4 January, which can start in the previous
// December: 2025 starts 30 Dec 2024 and 2026 starts 29 Dec 2025. A year with 53 entries then ends
// in January of the next year, as 2024's last entry does (30 Dec 2024 to 5 Jan 2025).
TEST(WeekList, EveryYearOfTheTableHasItsEntriesAndEnds) {
  const WeekListCase cases[] = {
      {2021, 52, ymd(2021, 1, 4), ymd(2021, 1, 10), ymd(2021, 12, 27), ymd(2022, 1, 2)},
      {2024, 53, ymd(2024, 1, 1), ymd(2024, 1, 7), ymd(2024, 12, 30), ymd(2025, 1, 5)},
      {2025, 53, ymd(2024, 12, 30), ymd(2025, 1, 5), ymd(2025, 12, 29), ymd(2026, 1, 4)},
      {2026, 53, ymd(2025, 12, 29), ymd(2026, 1, 4), ymd(2026, 12, 28), ymd(2027, 1, 3)},
      {2027, 52, ymd(2027, 1, 4), ymd(2027, 1, 10), ymd(2027, 12, 27), ymd(2028, 1, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    const auto weeks = get_all_weeks(c.year);
    ASSERT_EQ(weeks.size(), c.entries);
    EXPECT_EQ(weeks.front().week_num, 1);
    EXPECT_EQ(weeks.front().date_start, c.first_start);
    EXPECT_EQ(weeks.front().date_end, c.first_end);
    // The last entry's number equals the count, so entries are numbered 1 to n with no gap.
    EXPECT_EQ(weeks.back().week_num, static_cast<int>(c.entries));
    EXPECT_EQ(weeks.back().date_start, c.last_start);
    EXPECT_EQ(weeks.back().date_end, c.last_end);
  }
  // Entry 53 of 2025 and entry 1 of 2026 are the same days under two keys.
  EXPECT_EQ(get_all_weeks(2025).back().date_start, get_all_weeks(2026).front().date_start);
  // The range text carries no year, only day and month abbreviation, so a span across New Year
  // names both months.
  EXPECT_EQ(get_all_weeks(2025).back().simple_week, "29 déc. au 4 jan.");
}

// Over many years: consecutive Mondays, and each entry numbered as ISO 8601
// numbers it, except a final entry 53 that ISO counts as week 1 of next year.
TEST(WeekList, NumbersAreIsoWeeksAndEntriesFollowEachOther) {
  // Seventy-one consecutive years, so every start weekday of 1 January and both leap and common
  // years are met.
  for (int year = 1990; year <= 2060; ++year) {
    SCOPED_TRACE(year);
    const auto weeks = get_all_weeks(year);
    for (std::size_t i = 0; i < weeks.size(); ++i) {
      const auto& w = weeks[i];
      // Each entry runs Monday to Sunday: the start is a Monday and the end is exactly six days
      // later.
      EXPECT_EQ(std::chrono::weekday{std::chrono::sys_days{w.date_start}}, std::chrono::Monday);
      EXPECT_EQ(std::chrono::sys_days{w.date_end} - std::chrono::sys_days{w.date_start}, std::chrono::days{6});
      if (i > 0) {
        // Starts are seven days apart, so the entries tile the weeks with no gap and no overlap.
        EXPECT_EQ(std::chrono::sys_days{w.date_start} - std::chrono::sys_days{weeks[i - 1].date_start},
                  std::chrono::days{7});
      }
      const IsoWeek iso = iso_week(w.date_start);
      // Only the last entry, numbered 53 and lying in ISO year year+1, may disagree with ISO. For
      // example, 2024's entry 53 starting 30 Dec 2024 is ISO week 1 of 2025. Any other entry must
      // match both the ISO week and the ISO year.
      const bool spills = i + 1 == weeks.size() && w.week_num == 53 && iso.year == year + 1;
      if (spills) {
        EXPECT_EQ(iso.week, 1);
      } else {
        EXPECT_EQ(iso.week, w.week_num);
        EXPECT_EQ(iso.year, year);
      }
    }
  }
}

TEST(WeekList, LookupByNumberAndDefaultYear) {
  // 2026 starts on 29 Dec 2025, and week 12 is 11 × 7 = 77 days later: 16 March 2026.
  EXPECT_EQ(find_week(2026, 12)->date_start, ymd(2026, 3, 16));
  // find_week gives an empty result for a number the year lacks (53 in a 52-entry year, 54, 0) or
  // for a year outside the table. get_all_weeks instead throws out_of_range, as with 10000.
  EXPECT_FALSE(find_week(2021, 53));
  EXPECT_FALSE(find_week(2026, 54));
  EXPECT_FALSE(find_week(2026, 0));
  EXPECT_FALSE(find_week(99999, 1));
  EXPECT_FALSE(find_week(1, 1));
  EXPECT_THROW(get_all_weeks(10000), std::out_of_range);
  // ClockAt pins the current date, so the no-argument overload uses the year of 1 June 2027 (52
  // entries). The Date overload takes the year of its argument instead.
  ClockAt clock(2027, 6, 1);
  EXPECT_EQ(get_all_weeks().size(), 52u);  // 2027
  EXPECT_EQ(get_all_weeks(ymd(2026, 7, 1)).size(), 53u);
}

TEST(WeekRange, SameMonthShowsOneMonthOtherwiseBoth) {
  // When both days share a month, the month is written once, after the end day. Otherwise each day
  // carries its own month. Both Date and ISO-text arguments are accepted.
  EXPECT_EQ(format_week_range(ymd(2025, 3, 3), ymd(2025, 3, 9)), "3 au 9 mar.");
  EXPECT_EQ(format_week_range(ymd(2024, 12, 30), ymd(2025, 1, 5)), "30 déc. au 5 jan.");
  EXPECT_EQ(format_week_range("2026-01-26", "2026-02-01"), "26 jan. au 1 fév.");
  // Short month names ("mai", "août") print whole, without a period. Longer ones are cut and end
  // with ".".
  EXPECT_EQ(format_week_range("2025-07-28", "2025-08-03"), "28 juil. au 3 août");
  EXPECT_EQ(format_week_range("2025-05-05", "2025-05-11"), "5 au 11 mai");
  EXPECT_EQ(format_week_range("2025-06-30", "2025-07-06"), "30 juin au 6 juil.");
  EXPECT_EQ(format_week_range("2025-09-29", "2025-10-05"), "29 sep. au 5 oct.");
  // An impossible month in the text form throws invalid_argument rather than returning a text.
  EXPECT_THROW(format_week_range("2025-13-01", "2025-13-07"), std::invalid_argument);
}

// Each case holds both times and the expected hours, rounded to two decimals.
TEST(Hours, BetweenTwoTimes) {
  const struct {
    const char* start;
    const char* end;
    // 09:00 to 09:10 is 10/60 = 0.1666… and gives 0.17. 00:00 to 23:59 is 1439/60 = 23.983… and
    // gives 23.98. An end at or before the start gives 0, with no wrap past midnight (22:00 to
    // 01:00). One-digit parts are accepted ("8:5" to "9:5" is 1.0). Seconds, spaces, "h", hour 24
    // or more, minute 60, a sign or an empty text give 0.
    double hours;
  } cases[] = {
      {"08:30", "12:00", 3.5},  {"13:30", "16:45", 3.25}, {"09:00", "09:10", 0.17}, {"14:00", "13:00", 0.0},
      {"8:30", "12:00", 3.5},   {"08:30:00", "12:00", 0.0}, {"", "12:00", 0.0},     {"08:00", "", 0.0},
      {"22:00", "01:00", 0.0},  {"24:00", "25:00", 0.0},  {"08:60", "09:00", 0.0}, {"8:5", "9:5", 1.0},
      {" 08:00", "09:00", 0.0}, {"08h00", "09:00", 0.0},  {"00:00", "23:59", 23.98}, {"10:00", "10:00", 0.0},
      {"-1:00", "02:00", 0.0},  {"08:", "09:00", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " -> " + c.end);
    EXPECT_DOUBLE_EQ(calculate_hours(c.start, c.end), c.hours);
  }
}

TEST(Weekdays, MondayToFridayOnly) {
  const char* names[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi"};
  // Indices 0 to 4 name Monday to Friday. Any other index, weekend included, gives an empty
  // string.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get_weekday_name(i), names[i]);
  EXPECT_EQ(get_weekday_name(-1), "");
  EXPECT_EQ(get_weekday_name(5), "");
}

// Only the month matters: September to December start the school year in the date's own year, and
// January to August in the year before. So 31 Aug 2026 belongs to 2025–2026, and the pinned 20 Aug
// 2025 to 2024–2025.
TEST(SchoolYear, TheMonthAloneChoosesTheYear) {
  EXPECT_EQ(get_school_year_range(ymd(2025, 9, 1)).start_year, 2025);
  EXPECT_EQ(get_school_year_range(ymd(2025, 12, 31)).end_year, 2026);
  EXPECT_EQ(get_school_year_range(ymd(2026, 8, 31)).start_year, 2025);
  EXPECT_EQ(get_school_year_range(ymd(2026, 1, 1)).start_year, 2025);
  ClockAt clock(2025, 8, 20);
  EXPECT_EQ(get_school_year_range().start_year, 2024);
  EXPECT_EQ(get_school_year_range().end_year, 2025);
}

TEST(SchoolYear, BoundsFromTheStartMonthAndDay) {
  using Bounds = std::pair<Date, Date>;
  // The end is the day before the same start date one year later: 25 Aug 2025 ends 24 Aug 2026. A
  // 1 January start stays within one calendar year. A 1 March 2023 start ends on 29 Feb 2024
  // because 2024 is leap.
  EXPECT_EQ(get_school_year_range_dates(2025, 9, 1), Bounds(ymd(2025, 9, 1), ymd(2026, 8, 31)));
  EXPECT_EQ(get_school_year_range_dates(2025, 8, 25), Bounds(ymd(2025, 8, 25), ymd(2026, 8, 24)));
  EXPECT_EQ(get_school_year_range_dates(2025, 1, 1), Bounds(ymd(2025, 1, 1), ymd(2025, 12, 31)));
  EXPECT_EQ(get_school_year_range_dates(2023, 3, 1), Bounds(ymd(2023, 3, 1), ymd(2024, 2, 29)));
  EXPECT_THROW(get_school_year_range_dates(2025, 13, 1), std::out_of_range);
  // Two years below kFirstYear is rejected while one below is accepted. iso_date pads that year to
  // four digits, "0999".
  EXPECT_THROW(get_school_year_range_dates(kFirstYear - 2, 9, 1), std::out_of_range);
  EXPECT_EQ(iso_date(get_school_year_range_dates(kFirstYear - 1, 9, 1).first), "0999-09-01");
}

// A start on 29 February falls on 28 February outside leap years, and
// consecutive school years still meet without gap or overlap.
TEST(SchoolYear, TwentyNinthOfFebruaryStartsOnTheMonthsLastDay) {
  using Bounds = std::pair<Date, Date>;
  // Each end is the day before the next year's start. 2024 begins 29 Feb and ends 27 Feb 2025,
  // because 2025 begins on its 28 Feb. 2027 begins 28 Feb and ends 28 Feb 2028, because 2028
  // begins on 29 Feb.
  EXPECT_EQ(get_school_year_range_dates(2024, 2, 29), Bounds(ymd(2024, 2, 29), ymd(2025, 2, 27)));
  EXPECT_EQ(get_school_year_range_dates(2025, 2, 29), Bounds(ymd(2025, 2, 28), ymd(2026, 2, 27)));
  EXPECT_EQ(get_school_year_range_dates(2027, 2, 29), Bounds(ymd(2027, 2, 28), ymd(2028, 2, 28)));
  // Checks that the end plus one day equals the next year's start for each year from 2020 to 2031,
  // so leap and common years chain without gap or overlap.
  for (int year = 2020; year < 2032; ++year) {
    const auto next_first = std::chrono::sys_days{get_school_year_range_dates(year + 1, 2, 29).first};
    EXPECT_EQ(std::chrono::sys_days{get_school_year_range_dates(year, 2, 29).second} + std::chrono::days{1}, next_first);
  }
}

TEST(HoursText, DecimalsSignsAndHalvesToEven) {
  // hours_text always prints two decimals. 0.1 + 0.2, stored as 0.30000000000000004, prints 0.30.
  EXPECT_EQ(hours_text(6.75), "6.75");
  EXPECT_EQ(hours_text(0), "0.00");
  EXPECT_EQ(hours_text(27), "27.00");
  EXPECT_EQ(hours_text(-20.25), "-20.25");
  EXPECT_EQ(hours_text(0.1 + 0.2), "0.30");
  const struct {
    double hours;
    const char* text;
  } tenths[] = {{3.5, "3.5"}, {3.25, "3.2"}, {6.75, "6.8"}, {0.17, "0.2"}, {0.05, "0.0"},
                {0.15, "0.2"}, {0.45, "0.4"}, {10.0, "10.0"}, {2.35, "2.4"}, {0.0, "0.0"}};
  for (const auto& c : tenths) EXPECT_EQ(hours_text_1(c.hours), c.text) << c.hours;
  // signed_hours_text always carries a sign, so zero prints "+0.00".
  EXPECT_EQ(signed_hours_text(2.5), "+2.50");
  EXPECT_EQ(signed_hours_text(-1.25), "-1.25");
  EXPECT_EQ(signed_hours_text(0.0), "+0.00");
  // A float residue below zero is still zero: printed +0.00, in green.
  const double residue = 0.3 - (0.1 + 0.2);
  ASSERT_LT(residue, 0.0);
  EXPECT_EQ(signed_hours_text(residue), "+0.00");
  // is_non_negative treats that residue as zero, while −0.01 is negative.
  EXPECT_TRUE(is_non_negative(residue));
  EXPECT_FALSE(is_non_negative(-0.01));
}

TEST(Dates, StoredAndPrintedForms) {
  // iso_date is zero-padded year-month-day and french_date is day/month/year. parse_iso_date takes
  // only the ISO form and refuses days a month lacks, such as 30 February.
  EXPECT_EQ(iso_date(ymd(2026, 3, 9)), "2026-03-09");
  EXPECT_EQ(french_date(ymd(2026, 3, 9)), "09/03/2026");
  EXPECT_EQ(parse_iso_date("2026-03-09"), ymd(2026, 3, 9));
  EXPECT_FALSE(parse_iso_date("2026-02-30"));
  EXPECT_FALSE(parse_iso_date("09/03/2026"));
}

}  // namespace
}  // namespace qs::calendar
