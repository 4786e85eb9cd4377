// Week and day records of the time sheet as the week pages read and write
// them: reading one week with its five days, the previous running balance, the
// week a new one is prefilled from, creating, saving and deleting a week.
//
// Every function works on the connection it is given, which belongs to one
// thread at a time; database failures come out as vault::DbError. The writing
// functions commit, as each says.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "calendar/school_calendar.h"
#include "calendar/weeks.h"
#include "vault/db.h"

namespace qs::calendar {

inline constexpr double kDefaultWeeklyTarget = 27.0;
inline constexpr int kDaysPerWeek = 5;

// What the user types for one day: location, start and end ("HH:MM") of the
// morning and of the afternoon. Empty texts for nothing typed.
struct DayInput {
  std::string morning_location, morning_start, morning_end;
  std::string afternoon_location, afternoon_start, afternoon_end;
};

// A day as stored: its texts and the hours computed from them. A day without
// record has empty texts and 0 hours; `recorded` tells them apart.
struct DayRecord {
  int day_of_week = 0;  // 0 = Monday to 4 = Friday
  bool recorded = false;
  DayInput input;
  double morning_hours = 0;
  double afternoon_hours = 0;
  double total_hours = 0;
};
using WeekDays = std::array<DayRecord, kDaysPerWeek>;

// A week record with its stored values (empty numbers read as 0).
struct WeekRecord {
  long long id = 0;
  int week_number = 0;
  int year = 0;
  Date date_start;
  Date date_end;
  bool is_vacation = false;
  double weekly_target_hours = kDefaultWeeklyTarget;
  double total_hours = 0;
  double hours_balance = 0;
  double cumulative_balance = 0;
  std::string created_at;
  std::string updated_at;

  WeekKey key() const { return {week_number, year}; }
};

// The week record with `id`, or nullopt. Throws std::runtime_error when its
// stored dates cannot be read.
std::optional<WeekRecord> read_week(vault::Database& db, long long id);

// The week records inside the school year [first, last], in date order.
std::vector<WeekRecord> read_weeks_between(vault::Database& db, const Date& first, const Date& last);

// The id of the week record with `key`, or nullopt.
std::optional<long long> find_week_id(vault::Database& db, const WeekKey& key);

// The five days of a week, Monday first; days without record are empty.
WeekDays read_days(vault::Database& db, long long week_id);

// The start year of the school year of a week starting on `monday`, by the
// September rule.
int school_year_of(const Date& monday);

// The sum of hours_balance (empty counts 0) of the week records starting on
// or after the first day of the school year of `monday` (September rule,
// bounds from the settings) and before `monday`.
double previous_cumulative(vault::Database& db, const Date& monday);

// What a new week (`key`) is prefilled with: the target and the day texts of
// the last week that is not a vacation week before it in (year, week_number)
// order, else of the first such week after it; nullopt when there is none.
struct TemplateWeek {
  double weekly_target_hours = kDefaultWeeklyTarget;
  std::array<DayInput, kDaysPerWeek> days;
};
std::optional<TemplateWeek> find_template_week(vault::Database& db, const WeekKey& key);

// Inserts the week record of `key` (dates from the week list, the given
// target, running balance 0) and commits; returns its id, or nullopt, writing
// nothing, when the week list of `key.year` has no such entry.
std::optional<long long> create_week_record(vault::Database& db, const WeekKey& key, double weekly_target);

// Marks `week` as a vacation week (target, total and balance 0; its days kept
// as they are), commits, then recalculates the stored running balances of
// its school year.
void save_vacation_week(vault::Database& db, const WeekRecord& week);

// Saves `week` as a worked week: writes the five days with their hours,
// stores target, total and balance, commits, then recalculates the stored
// running balances of its school year.
void save_worked_week(vault::Database& db, const WeekRecord& week, double weekly_target,
                      const std::array<DayInput, kDaysPerWeek>& days);

// Deletes the week record `id` with its days, commits, and recalculates the
// stored running balances of its school year. False, writing nothing, when
// there is no such week.
bool delete_week(vault::Database& db, long long id);

}  // namespace qs::calendar
