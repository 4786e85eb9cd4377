// The recorded weeks of a school year on a vault database: bounds from the
// settings, membership, running balances, weeks offered around the filled
// ones, school years offered for navigation.
#include <gtest/gtest.h>

#include "calendar/calendar_db.h"
#include "calendar/school_calendar.h"
#include "calendar/week_records.h"

namespace qs::calendar {
namespace {

using test::CalendarDb;
using test::ClockAt;
using test::ymd;

class SchoolCalendarTest : public ::testing::Test {
 protected:
  std::vector<FilledWeek> filled(int start_year) {
    const SchoolDates dates = get_school_dates(data_.db, start_year);
    return get_filled_weeks(data_.db, dates.first, dates.last);
  }
  std::vector<WeekKey> keys(const std::vector<FilledWeek>& weeks) {
    std::vector<WeekKey> out;
    for (const auto& w : weeks) out.push_back({w.week_number, w.year});
    return out;
  }
  CanAddWeeks offers(int start_year) {
    const SchoolDates dates = get_school_dates(data_.db, start_year);
    return get_can_add_weeks(data_.db, get_filled_weeks(data_.db, dates.first, dates.last), dates.first, dates.last);
  }
  // The offers around a hand-made list of filled weeks in school year 2025-2026.
  CanAddWeeks offers_around(std::vector<WeekKey> weeks) {
    std::vector<FilledWeek> list;
    for (const auto& k : weeks) {
      const auto entry = find_week(k.year, k.week_number);
      list.push_back(FilledWeek{0, k.week_number, k.year, entry->date_start, entry->date_end});
    }
    return get_can_add_weeks(data_.db, list, ymd(2025, 9, 1), ymd(2026, 8, 31));
  }

  ClockAt clock_{2025, 12, 30};
  CalendarDb data_;
};

TEST_F(SchoolCalendarTest, SchoolDatesFollowTheSettings) {
  const struct {
    int month, day;
    Date first, last;
    const char* label;
  } cases[] = {
      {9, 1, ymd(2025, 9, 1), ymd(2026, 8, 31), "2025-2026"},
      {8, 25, ymd(2025, 8, 25), ymd(2026, 8, 24), "2025-2026"},
      {1, 1, ymd(2025, 1, 1), ymd(2025, 12, 31), "2025-2025"},
  };
  for (const auto& c : cases) {
    data_.set_start(c.month, c.day);
    const SchoolDates d = get_school_dates(data_.db, 2025);
    EXPECT_EQ(d.first, c.first);
    EXPECT_EQ(d.last, c.last);
    EXPECT_EQ(d.label, c.label);
  }
  data_.db.execute("DELETE FROM settings");
  data_.db.commit();
  EXPECT_EQ(get_school_dates(data_.db, 2025).first, ymd(2025, 9, 1));
}

// The current school year is chosen by the month alone: with a start on 15
// August, on 20 August 2025 it is 2024-2025, which ends before that day.
TEST_F(SchoolCalendarTest, CurrentSchoolYearByTheSeptemberRule) {
  EXPECT_EQ(get_school_dates(data_.db).label, "2025-2026");
  data_.set_start(8, 15);
  ClockAt august(2025, 8, 20);
  const SchoolDates d = get_school_dates(data_.db);
  EXPECT_EQ(d.first, ymd(2024, 8, 15));
  EXPECT_EQ(d.last, ymd(2025, 8, 14));
  EXPECT_EQ(d.label, "2024-2025");
}

TEST_F(SchoolCalendarTest, AWeekStraddlingABoundBelongsToNoSchoolYear) {
  data_.week(35, 2025);  // 25 to 31 August 2025
  data_.week(36, 2026);  // 31 August to 6 September 2026
  data_.week(2, 2026);   // 5 to 11 January 2026
  EXPECT_EQ(keys(filled(2024)), (std::vector<WeekKey>{{35, 2025}}));
  EXPECT_EQ(keys(filled(2025)), (std::vector<WeekKey>{{2, 2026}}));
  EXPECT_TRUE(filled(2026).empty());
}

TEST_F(SchoolCalendarTest, RunningBalancesAreSummedInDateOrderAndStoredByTheRecalculation) {
  // Inserted out of order: the date decides.
  const long long third = data_.week(3, 2026, -1.5);
  const long long first = data_.week(45, 2025, 2.0);
  const long long second = data_.week(51, 2025, 0.0, true);
  const long long outside = data_.week(36, 2026, 5.0);
  data_.db.execute("UPDATE work_weeks SET cumulative_balance = 99 WHERE id = ?", {outside});
  data_.db.commit();

  const auto weeks = filled(2025);
  ASSERT_EQ(weeks.size(), 3u);
  EXPECT_EQ(weeks[0].id, first);
  EXPECT_EQ(weeks[1].id, second);
  EXPECT_TRUE(weeks[1].is_vacation);
  EXPECT_DOUBLE_EQ(weeks[0].cumulative_balance, 2.0);
  EXPECT_DOUBLE_EQ(weeks[1].cumulative_balance, 2.0);
  EXPECT_DOUBLE_EQ(weeks[2].cumulative_balance, 0.5);
  EXPECT_EQ(weeks[2].date_start, ymd(2026, 1, 12));

  recalculate_cumulative_balances(data_.db, 2025);
  EXPECT_FALSE(data_.db.in_transaction());
  EXPECT_DOUBLE_EQ(data_.stored_cumulative(first), 2.0);
  EXPECT_DOUBLE_EQ(data_.stored_cumulative(second), 2.0);
  EXPECT_DOUBLE_EQ(data_.stored_cumulative(third), 0.5);
  EXPECT_DOUBLE_EQ(data_.stored_cumulative(outside), 99.0);
}

TEST_F(SchoolCalendarTest, WithoutWeeksTodaysIsoWeekIsOffered) {
  // 30 December 2025 is in ISO week 1 of 2026.
  const CanAddWeeks none = offers(2025);
  EXPECT_FALSE(none.before);
  EXPECT_EQ(none.after, (WeekKey{1, 2026}));
  // Once that week has a record elsewhere, nothing is offered in an empty year.
  data_.week(1, 2026);
  EXPECT_FALSE(offers(2023).after);
  EXPECT_FALSE(offers(2023).before);
}

TEST_F(SchoolCalendarTest, TheWeekBeforeWeekOneIsFiftyTwoThenFiftyThreeOfTheYearBefore) {
  EXPECT_EQ(offers_around({{1, 2026}}).before, (WeekKey{52, 2025}));
  data_.week(52, 2025);
  EXPECT_EQ(offers_around({{1, 2026}}).before, (WeekKey{53, 2025}));
  data_.week(53, 2025);
  EXPECT_FALSE(offers_around({{1, 2026}}).before);
  // 2021 has no week 53: nothing that the week pages could not open is offered.
  data_.week(52, 2021);
  EXPECT_FALSE(offers_around({{1, 2022}}).before);
  // Any other first week: the previous number of its year, unless recorded.
  EXPECT_EQ(offers_around({{40, 2025}}).before, (WeekKey{39, 2025}));
  data_.week(39, 2025);
  EXPECT_FALSE(offers_around({{40, 2025}}).before);
}

TEST_F(SchoolCalendarTest, TheWeekAfterTheLastOne) {
  // In the civil year of the last day: the next number, then week 1 of the next year.
  EXPECT_EQ(offers_around({{40, 2025}, {10, 2026}}).after, (WeekKey{11, 2026}));
  EXPECT_EQ(offers_around({{40, 2025}, {53, 2026}}).after, (WeekKey{1, 2027}));
  data_.week(11, 2026);
  EXPECT_FALSE(offers_around({{40, 2025}, {10, 2026}}).after);
  // In an earlier civil year: the ISO week of the following Monday, so the
  // days of week 53 of 2025 are never offered under a second key.
  EXPECT_EQ(offers_around({{40, 2025}}).after, (WeekKey{41, 2025}));
  EXPECT_EQ(offers_around({{52, 2025}}).after, (WeekKey{1, 2026}));
  EXPECT_EQ(offers_around({{53, 2025}}).after, (WeekKey{2, 2026}));
  data_.week(1, 2026);
  EXPECT_FALSE(offers_around({{52, 2025}}).after);
}

TEST_F(SchoolCalendarTest, TheCurrentSchoolYearIsOfferedAloneWhenNothingIsRecorded) {
  const auto years = get_available_school_years(data_.db);
  ASSERT_EQ(years.size(), 1u);
  EXPECT_EQ(years[0].start_year, 2025);
  EXPECT_EQ(years[0].label, "2025-2026");
  EXPECT_EQ(years[0].count_weeks, 0);
  EXPECT_TRUE(years[0].active);
}

TEST_F(SchoolCalendarTest, SchoolYearsWithWeeksNewestFirstInsideTheWindow) {
  data_.week(10, 2025);  // 2024-2025
  data_.week(11, 2025);
  data_.week(40, 2023);  // 2023-2024
  data_.week(40, 2019);  // outside the five years back
  data_.week(36, 2026);  // straddles 2025-2026 and 2026-2027: counted in neither
  const auto years = get_available_school_years(data_.db);
  ASSERT_EQ(years.size(), 3u);
  EXPECT_EQ(years[0].start_year, 2025);  // current, without weeks, in front
  EXPECT_TRUE(years[0].active);
  EXPECT_EQ(years[1].start_year, 2024);
  EXPECT_EQ(years[1].count_weeks, 2);
  EXPECT_FALSE(years[1].active);
  EXPECT_EQ(years[2].start_year, 2023);
  EXPECT_EQ(years[2].count_weeks, 1);

  data_.week(2, 2026);
  EXPECT_FALSE(get_available_school_years(data_.db)[0].active);
  EXPECT_EQ(get_available_school_years(data_.db)[0].count_weeks, 1);
}

TEST_F(SchoolCalendarTest, AtMostTenSchoolYearsAndNavigationLabelsSpanTwoYears) {
  data_.set_start(1, 1);
  for (int year = 2010; year <= 2025; ++year) data_.week(20, year);
  const auto years = get_available_school_years(data_.db, 20, 2);
  ASSERT_EQ(years.size(), 10u);
  EXPECT_EQ(years.front().start_year, 2025);
  EXPECT_EQ(years.front().label, "2025-2026");  // the page itself says "2025-2025"
  EXPECT_EQ(years.back().start_year, 2016);
}

// The balance carried into a week: the weeks of its school year (bounds from
// the settings) that start before it, whatever their number or year key.
TEST_F(SchoolCalendarTest, PreviousRunningBalanceSumsTheEarlierWeeksOfTheSchoolYear) {
  data_.set_start(9, 15);
  data_.week(37, 2025, 50.0);  // 8 September 2025: still 2024-2025
  data_.week(38, 2025, 1.0);   // 15 September 2025: the first week of 2025-2026
  data_.week(45, 2025, -0.25);
  data_.week(53, 2025, 2.0);   // 29 December 2025
  data_.week(3, 2026, 7.0);    // after the week asked about
  EXPECT_DOUBLE_EQ(previous_cumulative(data_.db, ymd(2026, 1, 5)), 2.75);
  EXPECT_DOUBLE_EQ(previous_cumulative(data_.db, ymd(2025, 9, 22)), 1.0);
  EXPECT_DOUBLE_EQ(previous_cumulative(data_.db, ymd(2025, 9, 15)), 0.0);
}

}  // namespace
}  // namespace qs::calendar
