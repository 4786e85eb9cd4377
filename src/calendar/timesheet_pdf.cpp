/*
 * Builds the week and year time-sheet PDFs from vault records. Each generator reads week records
 * and their days into SheetWeek values, builds one footer from the clock's current time and the
 * given version text, and passes the layout's story to the document builder. read_app_version and
 * the filename helpers do not touch the database.
 */
#include "calendar/timesheet_pdf.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "calendar/timesheet_layout.h"
#include "calendar/week_records.h"
#include "platform/clock.h"

namespace qs::calendar {

namespace {

// Empty or all-blank text gives "", so find_last_not_of is never reached with nothing to find;
// otherwise the span from the first to the last non-blank, e.g. " 1.4\n" gives first 1, last 3,
// length 3, "1.4".
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string read_app_version(const std::filesystem::path& path) {
  try {
    // Binary mode keeps the bytes as stored; trimmed then removes a trailing "\n" or "\r\n".
    std::ifstream in(path, std::ios::binary);
    if (!in) return "?";
    std::ostringstream content;
    content << in.rdbuf();
    return trimmed(content.str());
  } catch (const std::exception&) {
    return "?";
  }
}

std::optional<std::string> generate_week_pdf_bytes(vault::Database& db, long long week_id,
                                                   const std::string& app_version) {
  auto week = read_week(db, week_id);
  if (!week) return std::nullopt;
  const SheetWeek sheet{*week, read_days(db, week_id)};
  // The footer is computed once, so every page of the document carries the same time.
  const std::string footer = footer_text(platform::now_seconds(), app_version);
  return timesheet_document(week_sheet_title(sheet.week), footer).build(week_sheet_story(sheet, today()));
}

std::string generate_year_pdf_bytes(vault::Database& db, const Date& first, const Date& last, const std::string& label,
                                    const std::string& app_version) {
  std::vector<SheetWeek> weeks;
  for (WeekRecord& week : read_weeks_between(db, first, last)) {
    // The id is copied out before the record is moved into the sheet.
    const long long id = week.id;
    weeks.push_back(SheetWeek{std::move(week), read_days(db, id)});
  }
  const std::string footer = footer_text(platform::now_seconds(), app_version);
  return timesheet_document(year_sheet_title(label), footer)
      .build(year_sheet_story(SchoolDates{first, last, label}, weeks));
}

std::string week_pdf_filename(int week_number, int year) {
  // The number is not zero-padded: week 3 gives "semaine_S3_2026.pdf".
  return "semaine_S" + std::to_string(week_number) + "_" + std::to_string(year) + ".pdf";
}

std::string year_pdf_filename(const std::string& label) {
  std::string name = label;
  // Each '-' becomes '_'; every other character of the label is kept as it is.
  std::replace(name.begin(), name.end(), '-', '_');
  return "horaires_" + name + ".pdf";
}

}  // namespace qs::calendar
