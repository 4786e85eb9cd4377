// The recorded weeks of a school year, read from a vault: the school year's
// bounds from the settings, its weeks with their running balance, the weeks
// that may be added around them, the school years offered for navigation,
// and the recalculation of the stored running balances.
//
// A week record belongs to the school year [first, last] when its Monday is
// on or after `first` and its Sunday on or before `last`; a week that
// straddles a bound belongs to no school year.
//
// Every function works on the connection it is given, which belongs to one
// thread at a time; database failures come out as vault::DbError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar/weeks.h"
#include "vault/db.h"

namespace qs::calendar {

// The bounds and label ("2025-2026", the years of its first and last days)
// of a school year.
struct SchoolDates {
  Date first;
  Date last;
  std::string label;
};

// The school year starting in `start_year` (the current one by the
// September rule when absent), on the start month and day of settings row 1,
// or 1 September when that row is missing. Throws std::out_of_range for a
// start year outside kFirstYear - 1..kLastYear.
SchoolDates get_school_dates(vault::Database& db, std::optional<int> start_year = std::nullopt);

// A recorded week, with the running balance of its school year computed
// while reading (not the stored one).
struct FilledWeek {
  long long id = 0;
  int week_number = 0;
  int year = 0;
  Date date_start;
  Date date_end;
  bool is_vacation = false;
  double total_hours = 0;
  double weekly_target_hours = 0;
  double hours_balance = 0;
  double cumulative_balance = 0;
};

// The week records inside [first, last] in date order, each with the running
// sum of hours_balance up to and including it (empty balances count 0).
std::vector<FilledWeek> get_filled_weeks(vault::Database& db, const Date& first, const Date& last);

// A week by its key: entry `week_number` of the week list of `year`.
struct WeekKey {
  int week_number = 0;
  int year = 0;
  bool operator==(const WeekKey&) const = default;
};

// True when a week record has that key, in any school year.
bool week_has_record(vault::Database& db, const WeekKey& key);

// The weeks offered for adding around the filled weeks; each absent when
// nothing is offered, and never one that has a record.
struct CanAddWeeks {
  std::optional<WeekKey> before;
  std::optional<WeekKey> after;
};

// With no filled week: today's ISO 8601 week after, nothing before.
// Otherwise, before the first week: the previous number of its year, or for
// week 1 week 52, else 53, of the year before. After the last week: the next
// number of the last day's civil year, or week 1 of the civil year after it
// once the highest number is reached. When the last week lies in a civil
// year before the last day's, the week after it is the ISO 8601 week of the
// Monday that follows its own (after week 52 of 2025, week 1 of 2026), so
// that the offer never gives the same days a second key.
CanAddWeeks get_can_add_weeks(vault::Database& db, const std::vector<FilledWeek>& filled, const Date& first,
                              const Date& last);

// A school year offered for navigation. `active` marks the entry added for
// the current school year when it has no week yet.
struct SchoolYearEntry {
  int start_year = 0;
  std::string label;  // "{start_year}-{start_year + 1}"
  long long count_weeks = 0;
  bool active = false;
};

// The school years holding week records whose `year` lies within
// `years_back` years before and `years_forward` years after the current
// civil year, newest first, with the current school year in front when it
// has no week; at most 10 entries.
std::vector<SchoolYearEntry> get_available_school_years(vault::Database& db, int years_back = 5,
                                                        int years_forward = 2);

// Rewrites the stored cumulative_balance of every week record of the school
// year starting in `start_year` as the running sum of hours_balance in date
// order, and commits. Weeks straddling a bound are not touched.
void recalculate_cumulative_balances(vault::Database& db, int start_year);

}  // namespace qs::calendar
