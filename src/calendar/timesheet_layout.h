// The look of the printed time sheets: A4 pages with 15 mm side and top
// margins and a 20 mm bottom margin, Helvetica, a fixed palette, and a footer
// "Généré le … avec Quillstone v…" with "Page n sur N" on every page.
//
// The week sheet shows one week: title, subtitle, then its days table and
// recap, or the vacation banner. The year sheet shows a cover page with the
// school year's key figures, then its weeks two to a page.
//
// Pure functions of the records they are given (the footer's time is passed
// in); safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "calendar/school_calendar.h"
#include "calendar/week_records.h"
#include "documents/pdf/document.h"

namespace qs::calendar {

// The palette of the sheets.
namespace palette {
constexpr documents::pdf::Color rgb(unsigned hex) {
  return {static_cast<double>((hex >> 16) & 0xFF) / 255.0, static_cast<double>((hex >> 8) & 0xFF) / 255.0,
          static_cast<double>(hex & 0xFF) / 255.0};
}
inline constexpr documents::pdf::Color BLUE_DARK = rgb(0x1e3a8a);   // titles, day names
inline constexpr documents::pdf::Color BLUE_LIGHT = rgb(0xeff6ff);  // header row of the days table
inline constexpr documents::pdf::Color BLUE_MID = rgb(0x1d4ed8);    // recap total, cover figures, separator
inline constexpr documents::pdf::Color GREEN = rgb(0x059669);       // day totals above 0, balances >= 0
inline constexpr documents::pdf::Color RED = rgb(0xdc2626);         // balances below 0
inline constexpr documents::pdf::Color GRAY = rgb(0x64748b);        // subtitles, headings, labels, footer
inline constexpr documents::pdf::Color GRAY_LIGHT = rgb(0xf1f5f9);  // every second day row
inline constexpr documents::pdf::Color GRAY_MID = rgb(0xcbd5e1);    // rules, empty cells, zero totals
inline constexpr documents::pdf::Color AMBER_BG = rgb(0xfef9c3);    // vacation banner
inline constexpr documents::pdf::Color AMBER_BD = rgb(0xfbbf24);
inline constexpr documents::pdf::Color AMBER_TXT = rgb(0x92400e);
}  // namespace palette

// One week as a sheet prints it: its record and its five days.
struct SheetWeek {
  WeekRecord week;
  WeekDays days;
};

// "Généré le dd/mm/YYYY à HH:MM avec Quillstone v{app_version}", for the
// local time `seconds` since the epoch.
std::string footer_text(double seconds, const std::string& app_version);

// "Semaine S12 — 16/03/2026 au 22/03/2026": the week sheet's title.
std::string week_sheet_title(const WeekRecord& week);

// "Horaires de travail — Année scolaire 2025-2026": the year sheet's title.
std::string year_sheet_title(const std::string& label);

// A4 pages with the sheets' margins, the metadata (`title`, author
// "Quillstone") and `footer` with the page numbers drawn on every page.
documents::pdf::PdfDocument timesheet_document(const std::string& title, const std::string& footer);

// The blocks of the week sheet; `today` is printed in the subtitle. The recap
// shows the week's stored totals and its stored running balance.
documents::pdf::Story week_sheet_story(const SheetWeek& week, const Date& today);

// The blocks of the year sheet of `dates`: the cover page, then `weeks` (in
// date order) two to a page, with running balances computed here from the
// balances of the weeks that are not vacation weeks.
documents::pdf::Story year_sheet_story(const SchoolDates& dates, const std::vector<SheetWeek>& weeks);

}  // namespace qs::calendar
