/*
 * Maps work_weeks and work_days rows to WeekRecord and DayRecord values and writes them back. The
 * save functions write the rows, store a provisional running balance (the nearest earlier week's
 * stored balance plus this week's), commit, and only then call recalculate_cumulative_balances for
 * the week's school year. Day rows are upserted on (work_week_id, day_of_week), and their hours
 * are recomputed from the typed times, not taken from the caller.
 */
#include "calendar/week_records.h"

#include <stdexcept>

#include "platform/clock.h"

namespace qs::calendar {

using vault::Database;
using vault::Row;

namespace {

Date stored_date(const vault::Value& value) {
  const auto date = parse_iso_date(value.as_text());
  // A date that does not parse throws instead of producing a default Date, so one damaged row
  // fails the whole read.
  if (!date) throw std::runtime_error("date de semaine illisible : " + value.as_text());
  return *date;
}

WeekRecord week_from(const Row& row) {
  WeekRecord w;
  w.id = row["id"].as_int();
  w.week_number = static_cast<int>(row["week_number"].as_int());
  w.year = static_cast<int>(row["year"].as_int());
  w.date_start = stored_date(row["date_start"]);
  w.date_end = stored_date(row["date_end"]);
  // Any non-zero integer counts as a vacation week.
  w.is_vacation = row["is_vacation"].as_int() != 0;
  w.weekly_target_hours = row["weekly_target_hours"].as_real();
  w.total_hours = row["total_hours"].as_real();
  w.hours_balance = row["hours_balance"].as_real();
  w.cumulative_balance = row["cumulative_balance"].as_real();
  w.created_at = row["created_at"].as_text();
  w.updated_at = row["updated_at"].as_text();
  return w;
}

DayRecord day_from(const Row& row) {
  DayRecord d;
  d.day_of_week = static_cast<int>(row["day_of_week"].as_int());
  // A row that exists always sets recorded, even when all its texts are empty; that is how a day
  // saved blank differs from one never written.
  d.recorded = true;
  d.input = DayInput{row["morning_location"].as_text(),   row["morning_start"].as_text(),
                     row["morning_end"].as_text(),        row["afternoon_location"].as_text(),
                     row["afternoon_start"].as_text(),    row["afternoon_end"].as_text()};
  d.morning_hours = row["morning_hours"].as_real();
  d.afternoon_hours = row["afternoon_hours"].as_real();
  d.total_hours = row["total_hours"].as_real();
  return d;
}

std::string now_text() { return platform::format_local_now("%Y-%m-%d %H:%M:%S"); }

// The stored running balance of the week of the same year with the highest
// number below `week`'s, or 0: the value a saved week holds until the
// recalculation of its school year replaces it.
double provisional_base(Database& db, const WeekRecord& week) {
  // Only rows with the same `year` are searched, so the first saved week of a year finds no row
  // and takes 0 here.
  return db
      .scalar("SELECT cumulative_balance FROM work_weeks WHERE year = ? AND week_number < ? "
              "ORDER BY week_number DESC LIMIT 1",
              {week.year, week.week_number})
      .as_real();
}

// Writes day `day` of `week_id` with its hours; returns the day's total.
double write_day(Database& db, long long week_id, int day, const DayInput& in) {
  // Each half counts 0 when its times are missing, unreadable or reversed. E.g. 08:00–12:00 and
  // 13:30–16:45 give 4.0 + 3.25 = 7.25.
  const double morning = calculate_hours(in.morning_start, in.morning_end);
  const double afternoon = calculate_hours(in.afternoon_start, in.afternoon_end);
  const double total = morning + afternoon;
  // The upsert keeps one row per (work_week_id, day_of_week), so saving a week again overwrites
  // its days instead of adding rows; ON CONFLICT needs a unique constraint on that pair.
  db.execute(
      "INSERT INTO work_days (work_week_id, day_of_week, morning_location, morning_start, morning_end, "
      "morning_hours, afternoon_location, afternoon_start, afternoon_end, afternoon_hours, total_hours) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (work_week_id, day_of_week) DO UPDATE SET morning_location = excluded.morning_location, "
      "morning_start = excluded.morning_start, morning_end = excluded.morning_end, "
      "morning_hours = excluded.morning_hours, afternoon_location = excluded.afternoon_location, "
      "afternoon_start = excluded.afternoon_start, afternoon_end = excluded.afternoon_end, "
      "afternoon_hours = excluded.afternoon_hours, total_hours = excluded.total_hours",
      {week_id, day, in.morning_location, in.morning_start, in.morning_end, morning, in.afternoon_location,
       in.afternoon_start, in.afternoon_end, afternoon, total});
  return total;
}

}  // namespace

std::optional<WeekRecord> read_week(Database& db, long long id) {
  auto row = db.query_one("SELECT * FROM work_weeks WHERE id = ?", {id});
  if (!row) return std::nullopt;
  return week_from(*row);
}

std::vector<WeekRecord> read_weeks_between(Database& db, const Date& first, const Date& last) {
  std::vector<WeekRecord> weeks;
  // A week is kept only when it lies wholly inside [first, last]; id breaks ties between weeks
  // with the same start.
  for (const auto& row : db.query("SELECT * FROM work_weeks WHERE date_start >= ? AND date_end <= ? "
                                  "ORDER BY date_start, id",
                                  {iso_date(first), iso_date(last)})) {
    weeks.push_back(week_from(row));
  }
  return weeks;
}

std::optional<long long> find_week_id(Database& db, const WeekKey& key) {
  const vault::Value id =
      db.scalar("SELECT id FROM work_weeks WHERE week_number = ? AND year = ?", {key.week_number, key.year});
  if (id.is_null()) return std::nullopt;
  return id.as_int();
}

WeekDays read_days(Database& db, long long week_id) {
  WeekDays days;
  // Each slot gets its weekday first, so days without a row still carry it; rows whose day_of_week
  // is outside 0..4 are ignored.
  for (int i = 0; i < kDaysPerWeek; ++i) days[static_cast<std::size_t>(i)].day_of_week = i;
  for (const auto& row :
       db.query("SELECT * FROM work_days WHERE work_week_id = ? ORDER BY day_of_week", {week_id})) {
    const auto index = row["day_of_week"].as_int();
    if (index >= 0 && index < kDaysPerWeek) days[static_cast<std::size_t>(index)] = day_from(row);
  }
  return days;
}

// Only the month of the start date counts: a week starting on a date in August 2026 belongs to the
// school year 2025.
int school_year_of(const Date& monday) { return get_school_year_range(monday).start_year; }

double previous_cumulative(Database& db, const Date& monday) {
  const SchoolDates dates = get_school_dates(db, school_year_of(monday));
  // Comparing the ISO texts works because zero-padded "YYYY-MM-DD" sorts in date order. The filter
  // is on date_start alone, and a week starting exactly on `monday` is excluded; the outer
  // coalesce turns no rows into 0.
  return db
      .scalar("SELECT coalesce(sum(coalesce(hours_balance, 0)), 0) FROM work_weeks "
              "WHERE date_start >= ? AND date_start < ?",
              {iso_date(dates.first), iso_date(monday)})
      .as_real();
}

std::optional<TemplateWeek> find_template_week(Database& db, const WeekKey& key) {
  // ?1 and ?2 are numbered parameters, each bound once and used twice in the (year, week_number)
  // comparison.
  auto row = db.query_one(
      "SELECT id, weekly_target_hours FROM work_weeks WHERE coalesce(is_vacation, 0) = 0 "
      "AND (year < ?1 OR (year = ?1 AND week_number < ?2)) ORDER BY year DESC, week_number DESC LIMIT 1",
      {key.year, key.week_number});
  if (!row) {
    row = db.query_one(
        "SELECT id, weekly_target_hours FROM work_weeks WHERE coalesce(is_vacation, 0) = 0 "
        "AND (year > ?1 OR (year = ?1 AND week_number > ?2)) ORDER BY year, week_number LIMIT 1",
        {key.year, key.week_number});
  }
  if (!row) return std::nullopt;
  TemplateWeek result;
  result.weekly_target_hours = (*row)["weekly_target_hours"].as_real();
  const WeekDays days = read_days(db, (*row)["id"].as_int());
  // Only the typed texts are copied, not the stored hours.
  for (std::size_t i = 0; i < days.size(); ++i) result.days[i] = days[i].input;
  return result;
}

std::optional<long long> create_week_record(Database& db, const WeekKey& key, double weekly_target) {
  const auto entry = find_week(key.year, key.week_number);
  if (!entry) return std::nullopt;
  db.execute(
      "INSERT INTO work_weeks (week_number, year, date_start, date_end, weekly_target_hours, cumulative_balance) "
      "VALUES (?, ?, ?, ?, ?, 0)",
      {key.week_number, key.year, iso_date(entry->date_start), iso_date(entry->date_end), weekly_target});
  // The id is read right after the insert on the same connection, before the commit.
  const long long id = db.last_insert_rowid();
  db.commit();
  return id;
}

void save_vacation_week(Database& db, const WeekRecord& week) {
  // With its own balance set to 0, the vacation week's running balance is the provisional base
  // alone; its day rows are not touched.
  db.execute(
      "UPDATE work_weeks SET is_vacation = 1, weekly_target_hours = 0, total_hours = 0, hours_balance = 0, "
      "cumulative_balance = ?, updated_at = ? WHERE id = ?",
      {provisional_base(db, week), now_text(), week.id});
  db.commit();
  recalculate_cumulative_balances(db, school_year_of(week.date_start));
}

void save_worked_week(Database& db, const WeekRecord& week, double weekly_target,
                      const std::array<DayInput, kDaysPerWeek>& days) {
  double total = 0.0;
  // write_day runs for all five days, including empty ones, so each gets a row, with 0 hours when
  // nothing is typed.
  for (int i = 0; i < kDaysPerWeek; ++i) total += write_day(db, week.id, i, days[static_cast<std::size_t>(i)]);
  // E.g. a total of 29.5 against a target of 27 gives +2.5, stored as the balance and added to the
  // provisional base.
  const double balance = total - weekly_target;
  db.execute(
      "UPDATE work_weeks SET is_vacation = 0, weekly_target_hours = ?, total_hours = ?, hours_balance = ?, "
      "cumulative_balance = ?, updated_at = ? WHERE id = ?",
      {weekly_target, total, balance, provisional_base(db, week) + balance, now_text(), week.id});
  db.commit();
  recalculate_cumulative_balances(db, school_year_of(week.date_start));
}

bool delete_week(Database& db, long long id) {
  const auto week = read_week(db, id);
  if (!week) return false;
  // The week is read first to learn its school year, which is needed for the recalculation after
  // the row is gone.
  db.execute("DELETE FROM work_days WHERE work_week_id = ?", {id});
  db.execute("DELETE FROM work_weeks WHERE id = ?", {id});
  db.commit();
  recalculate_cumulative_balances(db, school_year_of(week->date_start));
  return true;
}

}  // namespace qs::calendar
