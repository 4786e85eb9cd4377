/*
 * Reads the work_weeks records and settings row 1 to give a school year's bounds, its weeks with
 * running balances, the weeks that may be added around them and the years offered for navigation.
 * Membership in a school year is the kInsideBounds filter, shared by every count and read here.
 * get_filled_weeks and recalculate_cumulative_balances sum hours_balance in the same order,
 * date_start then id, so the computed and stored running balances agree. Every offered key passes
 * through offer, which requires the key to exist in its year's week list and to have no record.
 */
#include "calendar/school_calendar.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace qs::calendar {

using vault::Database;

namespace {

// The columns are compared as ISO text, which sorts like the dates it holds; the two placeholders
// take the first and last days.
constexpr const char* kInsideBounds = "date_start >= ? AND date_end <= ?";

// An unreadable stored date throws runtime_error, which aborts the whole read of weeks.
Date stored_date(const vault::Value& value) {
  const auto date = parse_iso_date(value.as_text());
  if (!date) throw std::runtime_error("date de semaine illisible : " + value.as_text());
  return *date;
}

int civil_year(const Date& date) { return static_cast<int>(date.year()); }

FilledWeek filled_week(const vault::Row& row) {
  FilledWeek w;
  w.id = row["id"].as_int();
  w.week_number = static_cast<int>(row["week_number"].as_int());
  w.year = static_cast<int>(row["year"].as_int());
  w.date_start = stored_date(row["date_start"]);
  w.date_end = stored_date(row["date_end"]);
  w.is_vacation = row["is_vacation"].as_int() != 0;
  w.total_hours = row["total_hours"].as_real();
  w.weekly_target_hours = row["weekly_target_hours"].as_real();
  w.hours_balance = row["hours_balance"].as_real();
  return w;
}

// `key` when its year's week list holds it and no week record has it.
std::optional<WeekKey> offer(Database& db, const WeekKey& key) {
  // find_week rejects numbers that its year's list lacks, such as 53 in a 52-entry list.
  if (!find_week(key.year, key.week_number) || week_has_record(db, key)) return std::nullopt;
  return key;
}

std::optional<WeekKey> week_before(Database& db, const FilledWeek& first) {
  if (first.week_number != 1) return offer(db, {first.week_number - 1, first.year});
  // 52 is tried first; 53 is offered only when 52 already has a record or is absent from that
  // year's list.
  for (int number : {52, 53}) {
    if (auto key = offer(db, {number, first.year - 1})) return key;
  }
  return std::nullopt;
}

std::optional<WeekKey> week_after(Database& db, const FilledWeek& last, const Date& first_day, const Date& last_day) {
  const int last_year = civil_year(last_day);
  // A last week keyed in an earlier civil year cannot take the next number of the last day's year,
  // whose list may number other days.
  if (last.year != last_year) {
    // The following Monday's ISO 8601 key: one set of days, one key.
    const IsoWeek next = iso_week(Date{std::chrono::sys_days{last.date_start} + std::chrono::days{7}});
    return offer(db, {next.week, next.year});
  }
  // The rollover point is the longer of the two years' lists, and at least 52: when either list
  // has 53 entries, week 52 leads to 53, and only 53 leads to week 1 of the next year.
  const std::size_t highest = std::max<std::size_t>(
      {get_all_weeks(civil_year(first_day)).size(), get_all_weeks(last_year).size(), std::size_t{52}});
  if (static_cast<std::size_t>(last.week_number) < highest) return offer(db, {last.week_number + 1, last_year});
  return offer(db, {1, last_year + 1});
}

long long weeks_inside(Database& db, const SchoolDates& dates) {
  return db.scalar(std::string("SELECT count(*) FROM work_weeks WHERE ") + kInsideBounds,
                   {iso_date(dates.first), iso_date(dates.last)})
      .as_int();
}

}  // namespace

SchoolDates get_school_dates(Database& db, std::optional<int> start_year) {
  unsigned month = 9;
  unsigned day = 1;
  if (auto row = db.query_one("SELECT start_month, start_day FROM settings WHERE id = 1")) {
    month = static_cast<unsigned>((*row)["start_month"].as_int());
    day = static_cast<unsigned>((*row)["start_day"].as_int());
  }
  const int year = start_year ? *start_year : get_school_year_range().start_year;
  const auto [first, last] = get_school_year_range_dates(year, month, day);
  return SchoolDates{first, last, std::to_string(civil_year(first)) + "-" + std::to_string(civil_year(last))};
}

std::vector<FilledWeek> get_filled_weeks(Database& db, const Date& first, const Date& last) {
  std::vector<FilledWeek> weeks;
  // The sum restarts at zero on each call, so a balance only adds up weeks from `first` onward.
  double running = 0.0;
  for (const auto& row : db.query(std::string("SELECT id, week_number, date_start, date_end, is_vacation, total_hours, "
                                              "weekly_target_hours, hours_balance, cumulative_balance, year "
                                              "FROM work_weeks WHERE ") +
                                      kInsideBounds + " ORDER BY date_start, id",
                                  {iso_date(first), iso_date(last)})) {
    FilledWeek week = filled_week(row);
    running += week.hours_balance;
    week.cumulative_balance = running;
    weeks.push_back(week);
  }
  return weeks;
}

bool week_has_record(Database& db, const WeekKey& key) {
  return db.query_one("SELECT 1 FROM work_weeks WHERE week_number = ? AND year = ?", {key.week_number, key.year})
      .has_value();
}

CanAddWeeks get_can_add_weeks(Database& db, const std::vector<FilledWeek>& filled, const Date& first,
                              const Date& last) {
  CanAddWeeks result;
  if (filled.empty()) {
    const IsoWeek now = iso_week(today());
    result.after = offer(db, {now.week, now.year});
    return result;
  }
  result.before = week_before(db, filled.front());
  result.after = week_after(db, filled.back(), first, last);
  return result;
}

std::vector<SchoolYearEntry> get_available_school_years(Database& db, int years_back, int years_forward) {
  const int current_civil = civil_year(today());
  std::vector<SchoolYearEntry> entries;
  std::set<int> tried;
  // A record's year is a civil year, so both school years that touch it, the one starting that
  // year and the one starting the year before, are tried.
  for (const auto& row : db.query("SELECT DISTINCT year FROM work_weeks WHERE year BETWEEN ? AND ? ORDER BY year DESC",
                                  {current_civil - years_back, current_civil + years_forward})) {
    const int year = static_cast<int>(row[0].as_int());
    for (int start_year : {year - 1, year}) {
      // tried skips a start year already reached from another row (rows Y and Y-1 both give Y-1);
      // the bounds check skips years that get_school_dates would reject.
      if (!tried.insert(start_year).second || start_year < kFirstYear - 1 || start_year > kLastYear) continue;
      // Counted with the inside-bounds rule, so a year holding only straddling weeks is left out.
      const long long count = weeks_inside(db, get_school_dates(db, start_year));
      if (count > 0) {
        entries.push_back({start_year, std::to_string(start_year) + "-" + std::to_string(start_year + 1), count, false});
      }
    }
  }
  // Needed because each row adds Y-1 before Y, against the descending order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SchoolYearEntry& a, const SchoolYearEntry& b) { return a.start_year > b.start_year; });
  const int current = get_school_year_range().start_year;
  if (std::none_of(entries.begin(), entries.end(), [&](const SchoolYearEntry& e) { return e.start_year == current; })) {
    entries.insert(entries.begin(),
                   {current, std::to_string(current) + "-" + std::to_string(current + 1), 0, true});
  }
  // Trimming comes after sorting and the front insertion, so the entries dropped are the oldest
  // ones at the tail.
  if (entries.size() > 10) entries.resize(10);
  return entries;
}

void recalculate_cumulative_balances(Database& db, int start_year) {
  const SchoolDates dates = get_school_dates(db, start_year);
  // All rows are read into `rows` before the first UPDATE runs.
  const auto rows = db.query(std::string("SELECT id, hours_balance FROM work_weeks WHERE ") + kInsideBounds +
                                 " ORDER BY date_start, id",
                             {iso_date(dates.first), iso_date(dates.last)});
  double running = 0.0;
  for (const auto& row : rows) {
    running += row["hours_balance"].as_real();
    db.execute("UPDATE work_weeks SET cumulative_balance = ? WHERE id = ?", {running, row["id"].as_int()});
  }
  db.commit();
}

}  // namespace qs::calendar
