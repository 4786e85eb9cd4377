// A vault database with the full schema in a temporary folder, a clock set
// to a chosen local day, and short helpers that write week records the way
// the week pages store them. Shared by the calendar tests.
#pragma once

#include <sqlite3.h>

#include <ctime>
#include <string>

#include "calendar/school_calendar.h"
#include "calendar/weeks.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "vault/db.h"
#include "vault/migrations/migrator.h"
#include "vault/schema.h"

namespace qs::test {

// Seconds since the epoch of a local date and time.
inline double local_seconds(int y, int m, int d, int hour = 10, int minute = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return static_cast<double>(std::mktime(&tm));
}

inline calendar::Date ymd(int y, unsigned m, unsigned d) {
  return calendar::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// Sets the program's clock for the lifetime of the object.
class ClockAt {
 public:
  ClockAt(int y, int m, int d, int hour = 10, int minute = 0) : seconds_(local_seconds(y, m, d, hour, minute)) {
    platform::set_clock_for_testing([this] { return seconds_; });
  }
  ~ClockAt() { platform::set_clock_for_testing({}); }
  ClockAt(const ClockAt&) = delete;
  ClockAt& operator=(const ClockAt&) = delete;

 private:
  double seconds_;
};

class CalendarDb {
  TempDir dir_;  // declared first: it outlives the connection

 public:
  CalendarDb() {
    db = vault::Database::open(dir_.path() / "vault.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec("PRAGMA foreign_keys = ON");
    vault::init_schema(db);
    vault::run_migrations(db, false);
    db.commit();
  }

  void set_start(int month, int day) {
    db.execute("UPDATE settings SET start_month = ?, start_day = ? WHERE id = 1", {month, day});
    db.commit();
  }

  // A week record of entry `number` of the week list of `year`, with the
  // given balance (a worked week of 27 h target) or as a vacation week.
  long long week(int number, int year, double balance = 0.0, bool vacation = false) {
    const auto entry = calendar::find_week(year, number);
    if (!entry) throw std::invalid_argument("no such week");
    db.execute(
        "INSERT INTO work_weeks (week_number, year, date_start, date_end, is_vacation, weekly_target_hours, "
        "total_hours, hours_balance, cumulative_balance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
        {number, year, calendar::iso_date(entry->date_start), calendar::iso_date(entry->date_end), vacation,
         vacation ? 0.0 : 27.0, vacation ? 0.0 : 27.0 + balance, vacation ? 0.0 : balance});
    const long long id = db.last_insert_rowid();
    db.commit();
    return id;
  }

  double stored_cumulative(long long id) {
    return db.scalar("SELECT cumulative_balance FROM work_weeks WHERE id = ?", {id}).as_real();
  }

  vault::Database db;
};

}  // namespace qs::test
