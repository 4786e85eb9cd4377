/*
 * Lays out the time sheet PDFs: a one-week sheet, and a year sheet with a cover of key figures
 * followed by two weeks per page. Styles are built once at load from one Helvetica helper, and
 * each week body is either a days table with its recap or a vacation banner. The year sheet
 * computes its running balance from the given weeks in order, skipping vacation weeks, while the
 * week sheet prints the week's cumulative_balance. timesheet_document sets up the page, metadata
 * and per-page footer, and the stories from week_sheet_story and year_sheet_story are its content.
 */
#include "calendar/timesheet_layout.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "calendar/hours_text.h"
#include "documents/pdf/table.h"
#include "platform/clock.h"

namespace qs::calendar {

namespace pdf = documents::pdf;
using pdf::Align;
using pdf::mm;
using pdf::Paragraph;
using pdf::ParagraphStyle;
using pdf::Story;
using pdf::Table;
using namespace palette;

namespace {

// Equals the span the footer rule is drawn across, from 15 mm to 195 mm.
constexpr double kFullWidth = mm(180);
// days_table reads this by day position, so a day index must stay below kDaysPerWeek.
constexpr std::array<const char*, kDaysPerWeek> JOURS = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi"};

// A Helvetica style with a line height of 1.3 times its size.
ParagraphStyle style(const char* name, double size, bool bold, pdf::Color color, Align align = Align::Left) {
  // Derived from "Normal" under its own name, so every setting not overwritten below comes from
  // the base style.
  ParagraphStyle s = pdf::derive_style(pdf::standard_style("Normal"), name);
  s.face = pdf::FontFace{pdf::Family::Helvetica, bold, false};
  s.size = size;
  s.leading = 1.3 * size;
  s.color = color;
  s.align = align;
  return s;
}

// The styles below are copied by value wherever a colour is chosen at run time, as in
// balance_style and key_figures.
const ParagraphStyle S_TITLE = style("S_TITLE", 16, true, BLUE_DARK);
const ParagraphStyle S_SUB = style("S_SUB", 9, false, GRAY);
const ParagraphStyle S_TH = style("S_TH", 8, true, GRAY, Align::Center);
const ParagraphStyle S_DAY = style("S_DAY", 9, true, BLUE_DARK);
const ParagraphStyle S_LOC = style("S_LOC", 9, true, pdf::kBlack);
const ParagraphStyle S_RANGE = style("S_RANGE", 8, false, GRAY);
const ParagraphStyle S_EMPTY = style("S_EMPTY", 8, false, GRAY_MID);
const ParagraphStyle S_TOT_POS = style("S_TOT_POS", 9, true, GREEN, Align::Right);
const ParagraphStyle S_TOT_ZRO = style("S_TOT_ZRO", 9, false, GRAY_MID, Align::Right);
const ParagraphStyle S_REC_LBL = style("S_REC_LBL", 7, false, GRAY, Align::Center);
const ParagraphStyle S_REC_B = style("S_REC_B", 12, true, BLUE_MID, Align::Center);
const ParagraphStyle S_REC_GY = style("S_REC_GY", 12, true, GRAY, Align::Center);
const ParagraphStyle S_REC_GR = style("S_REC_GR", 12, true, GREEN, Align::Center);
const ParagraphStyle S_REC_RD = style("S_REC_RD", 12, true, RED, Align::Center);
const ParagraphStyle S_WEEK_LABEL = style("WeekLabel", 12, true, BLUE_DARK);
const ParagraphStyle S_COVER_TITLE = style("CoverTitle", 22, true, BLUE_DARK, Align::Center);
const ParagraphStyle S_COVER_SUB = style("CoverSubtitle", 15, true, BLUE_MID, Align::Center);
const ParagraphStyle S_COVER_DATES = style("CoverDates", 11, false, GRAY, Align::Center);
const ParagraphStyle S_KEY = style("KeyFigure", 20, true, BLUE_MID, Align::Center);
const ParagraphStyle S_KEY_LABEL = style("KeyFigureLabel", 9, false, GRAY, Align::Center);
const ParagraphStyle S_BANNER = style("VacationBanner", 10, false, AMBER_TXT, Align::Center);

pdf::FlowablePtr text(const std::string& content, const ParagraphStyle& s) {
  return std::make_unique<Paragraph>(content, s);
}
pdf::FlowablePtr space(double height) { return std::make_unique<pdf::Spacer>(height); }

// A balance in green when zero or more, in red below.
ParagraphStyle balance_style(double hours, const ParagraphStyle& green, const ParagraphStyle& red) {
  // The test is made on hundredths, so a tiny negative residue still prints green, matching
  // "+0.00".
  return is_non_negative(hours) ? green : red;
}

// One morning or afternoon: "—" without location; else the location and,
// when both times are set, "08:30 → 12:00  (3.5 h)".
Story period_cell(const std::string& location, const std::string& start, const std::string& end, double hours,
                  double width) {
  // Without a location the times are not shown, even when they are set.
  if (location.empty()) return pdf::make_story(text("—", S_EMPTY));
  // A nested one-column table stacks the location above the times; its width is the period cell's
  // width less that cell's padding.
  auto block = std::make_unique<Table>(std::vector<double>{width});
  block->align(Align::Left);
  block->add_row(pdf::make_row(pdf::make_story(text(location, S_LOC))));
  // Both ends are needed; with only one of them, the location stands alone.
  if (!start.empty() && !end.empty()) {
    block->add_row(
        pdf::make_row(pdf::make_story(text(start + " → " + end + "  (" + hours_text_1(hours) + " h)", S_RANGE))));
  }
  // Near-zero padding keeps the nested lines close, so the outer cell's padding sets the spacing.
  block->style_all([](pdf::CellStyle& c) { c.padding = pdf::Padding{0, 0, 1, 0}; });
  return pdf::make_story(std::move(block));
}

std::unique_ptr<Table> days_table(const WeekDays& days) {
  const pdf::Padding padding{4, 5, 4, 5};
  // 62 mm less the left and right padding given to every cell below, so the nested table fits
  // inside its cell.
  const double period_width = mm(62) - padding.left - padding.right;
  // The column widths 18 + 62 + 62 + 22 make 164 mm, narrower than kFullWidth.
  auto table = std::make_unique<Table>(std::vector<double>{mm(18), mm(62), mm(62), mm(22)});
  table->add_row(pdf::make_row(pdf::make_story(text("Jour", S_TH)), pdf::make_story(text("Matin", S_TH)),
                               pdf::make_story(text("Après-midi", S_TH)), pdf::make_story(text("Total j.", S_TH))));
  for (std::size_t i = 0; i < days.size(); ++i) {
    const DayRecord& d = days[i];
    const DayInput& in = d.input;
    table->add_row(pdf::make_row(
        pdf::make_story(text(JOURS[i], S_DAY)),
        period_cell(in.morning_location, in.morning_start, in.morning_end, d.morning_hours, period_width),
        period_cell(in.afternoon_location, in.afternoon_start, in.afternoon_end, d.afternoon_hours, period_width),
        pdf::make_story(text(hours_text(d.total_hours) + " h", hundredths(d.total_hours) > 0 ? S_TOT_POS : S_TOT_ZRO))));
  }
  // Applied to all rows, header included, before the header and stripe styles, which set only the
  // background and bottom border.
  table->style_all([&](pdf::CellStyle& c) {
    c.padding = padding;
    c.valign = pdf::VAlign::Top;
  });
  table->style_cells(0, 0, 0, 3, [](pdf::CellStyle& c) {
    c.background = BLUE_LIGHT;
    c.bottom = pdf::LineStyle{0.5, GRAY_MID, {}};
  });
  // Stripes the day rows: odd rows white and even rows light gray, so the first day is white.
  for (std::size_t row = 1; row < table->row_count(); ++row) {
    table->style_cells(row, 0, row, 3, [row](pdf::CellStyle& c) {
      c.background = row % 2 == 1 ? pdf::kWhite : GRAY_LIGHT;
      c.bottom = pdf::LineStyle{0.3, GRAY_MID, {}};
    });
  }
  // The header row is the one row marked to repeat.
  table->repeat_rows(1);
  return table;
}

std::unique_ptr<Table> recap_table(const WeekRecord& week, double cumulative) {
  // Four 45 mm columns make 180 mm, the full width.
  auto table = std::make_unique<Table>(std::vector<double>(4, mm(45)));
  table->add_row(pdf::make_row(pdf::make_story(text("Total réalisé", S_REC_LBL)),
                               pdf::make_story(text("Objectif", S_REC_LBL)),
                               pdf::make_story(text("Solde semaine", S_REC_LBL)),
                               pdf::make_story(text("Cumul", S_REC_LBL))));
  // The totals print unsigned; the week and cumulative balances print signed and coloured by sign.
  table->add_row(pdf::make_row(
      pdf::make_story(text(hours_text(week.total_hours) + " h", S_REC_B)),
      pdf::make_story(text(hours_text(week.weekly_target_hours) + " h", S_REC_GY)),
      pdf::make_story(
          text(signed_hours_text(week.hours_balance) + " h", balance_style(week.hours_balance, S_REC_GR, S_REC_RD))),
      pdf::make_story(text(signed_hours_text(cumulative) + " h", balance_style(cumulative, S_REC_GR, S_REC_RD)))));
  table->style_all([](pdf::CellStyle& c) {
    c.padding = pdf::Padding{4, 4, 2, 4};
    c.valign = pdf::VAlign::Middle;
  });
  // A rule above the labels separates the recap from whatever precedes it.
  table->style_cells(0, 0, 0, 3, [](pdf::CellStyle& c) { c.top = pdf::LineStyle{0.5, GRAY_MID, {}}; });
  return table;
}

std::unique_ptr<Table> vacation_banner() {
  auto table = std::make_unique<Table>(std::vector<double>{kFullWidth});
  // Stands in for both the days table and the recap, so a vacation week shows no figures.
  table->add_row(pdf::make_row(pdf::make_story(text("Semaine de vacances / Non travaillée — Solde inchangé", S_BANNER))));
  const pdf::LineStyle border{0.5, AMBER_BD, {}};
  table->style_all([&](pdf::CellStyle& c) {
    c.padding = pdf::Padding{6, 6, 6, 6};
    c.background = AMBER_BG;
    c.top = c.bottom = c.left = c.right = border;
  });
  return table;
}

std::unique_ptr<Table> separator() {
  auto table = std::make_unique<Table>(std::vector<double>{kFullWidth});
  // One empty row with zero padding and a top border of width 1.0 draws a full-width rule.
  table->add_empty_row();
  table->style_all([](pdf::CellStyle& c) {
    c.padding = pdf::Padding{0, 0, 0, 0};
    c.top = pdf::LineStyle{1.0, BLUE_MID, {}};
  });
  return table;
}

// The days table and recap of a worked week, or the banner of a vacation week.
void add_week_body(Story& story, const SheetWeek& sheet, double cumulative, double gap) {
  // Returns early, so `cumulative` and `gap` go unused for vacation weeks.
  if (sheet.week.is_vacation) {
    story.push_back(vacation_banner());
    return;
  }
  story.push_back(days_table(sheet.days));
  story.push_back(space(gap));
  story.push_back(recap_table(sheet.week, cumulative));
}

std::string week_dates(const WeekRecord& week) {
  return french_date(week.date_start) + " au " + french_date(week.date_end);
}

// A week of the year sheet, `position` of `count`.
void add_week_block(Story& story, const SheetWeek& sheet, std::size_t position, std::size_t count,
                    double cumulative) {
  const WeekRecord& week = sheet.week;
  // A heading such as "S12 — " followed by the week's start and end dates in French.
  story.push_back(text("S" + std::to_string(week.week_number) + " — " + week_dates(week), S_WEEK_LABEL));
  story.push_back(text("Semaine " + std::to_string(position) + "/" + std::to_string(count) +
                           " · Cumul : " + signed_hours_text(cumulative) + " h",
                       S_SUB));
  story.push_back(space(mm(3)));
  // A 3 mm gap between the days table and the recap, narrower than the 5 mm used on the week
  // sheet.
  add_week_body(story, sheet, cumulative, mm(3));
}

std::unique_ptr<Table> key_figures(const std::vector<SheetWeek>& weeks) {
  double total = 0;
  double balance = 0;
  // The total counts every week, vacation included; the balance skips vacation weeks, as
  // year_sheet_story's running sum does, so it equals the last block's Cumul. Balances +2,
  // vacation -35 and -1 give +1.00.
  for (const SheetWeek& w : weeks) {
    total += w.week.total_hours;
    if (!w.week.is_vacation) balance += w.week.hours_balance;
  }
  // A recoloured copy of S_KEY, so the shared style stays blue.
  ParagraphStyle balance_figure = S_KEY;
  balance_figure.color = is_non_negative(balance) ? GREEN : RED;
  auto table = std::make_unique<Table>(std::vector<double>(3, mm(60)));
  // The week count includes vacation weeks.
  table->add_row(pdf::make_row(pdf::make_story(text(std::to_string(weeks.size()), S_KEY)),
                               pdf::make_story(text(hours_text(total) + " h", S_KEY)),
                               pdf::make_story(text(signed_hours_text(balance) + " h", balance_figure))));
  table->add_row(pdf::make_row(pdf::make_story(text("Semaines", S_KEY_LABEL)),
                               pdf::make_story(text("Total réalisé", S_KEY_LABEL)),
                               pdf::make_story(text("Solde cumulé", S_KEY_LABEL))));
  table->style_all([](pdf::CellStyle& c) {
    c.padding = pdf::Padding{4, 4, 4, 4};
    c.valign = pdf::VAlign::Middle;
  });
  return table;
}

void add_cover(Story& story, const SchoolDates& dates, const std::vector<SheetWeek>& weeks) {
  story.push_back(space(mm(20)));
  story.push_back(text("Horaires de travail", S_COVER_TITLE));
  story.push_back(space(mm(4)));
  story.push_back(text("Année scolaire " + dates.label, S_COVER_SUB));
  story.push_back(text("Du " + french_date(dates.first) + " au " + french_date(dates.last), S_COVER_DATES));
  story.push_back(space(mm(12)));
  story.push_back(key_figures(weeks));
}

}  // namespace

std::string footer_text(double seconds, const std::string& app_version) {
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900, giving "DD/MM/YYYY à
  // HH:MM".
  const std::tm t = platform::local_time(seconds);
  char when[64];
  std::snprintf(when, sizeof when, "%02d/%02d/%04d à %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min);
  return std::string("Généré le ") + when + " avec Quillstone v" + app_version;
}

std::string week_sheet_title(const WeekRecord& week) {
  return "Semaine S" + std::to_string(week.week_number) + " — " + week_dates(week);
}

std::string year_sheet_title(const std::string& label) { return "Horaires de travail — Année scolaire " + label; }

pdf::PdfDocument timesheet_document(const std::string& title, const std::string& footer) {
  pdf::PdfDocument doc(pdf::kA4, pdf::Margins{mm(15), mm(15), mm(15), mm(20)},
                       pdf::DocumentInfo{title, "Quillstone", "", "Quillstone"});
  // The footer is captured by value because the routine is kept in the document returned from
  // here; it receives the page number and page count.
  doc.set_page_routine([footer](pdf::Canvas& canvas, const pdf::PageInfo& page) {
    const pdf::FontFace helvetica{pdf::Family::Helvetica, false, false};
    canvas.draw_string(mm(15), mm(8), footer, helvetica, 7, GRAY);
    canvas.draw_string(mm(195), mm(8), "Page " + std::to_string(page.number) + " sur " + std::to_string(page.count),
                       helvetica, 7, GRAY, Align::Right);
    // The rule spans the same 15 mm to 195 mm as the footer text, 4 mm off its baseline.
    canvas.line(mm(15), mm(12), mm(195), mm(12), pdf::LineStyle{0.3, GRAY_MID, {}});
  });
  return doc;
}

Story week_sheet_story(const SheetWeek& sheet, const Date& today) {
  Story story;
  story.push_back(text(week_sheet_title(sheet.week), S_TITLE));
  story.push_back(text("Fiche horaire hebdomadaire · Générée le " + french_date(today), S_SUB));
  story.push_back(space(mm(8)));
  // Uses the stored cumulative_balance, not a running sum, and a 5 mm gap.
  add_week_body(story, sheet, sheet.week.cumulative_balance, mm(5));
  return story;
}

Story year_sheet_story(const SchoolDates& dates, const std::vector<SheetWeek>& weeks) {
  Story story;
  add_cover(story, dates, weeks);
  double running = 0;
  // Each pair starts with a page break, so the cover keeps the first page to itself.
  for (std::size_t i = 0; i < weeks.size(); i += 2) {
    story.push_back(std::make_unique<pdf::PageBreak>());
    Story pair;
    // The last pair holds one week when the count is odd: five weeks give pairs 1-2, 3-4 and 5.
    for (std::size_t k = i; k < std::min(i + 2, weeks.size()); ++k) {
      // Added before the block, so each block's Cumul includes its own week; a vacation week
      // repeats the previous value.
      if (!weeks[k].week.is_vacation) running += weeks[k].week.hours_balance;
      // The separator goes only between the two weeks of a pair.
      if (k > i) {
        pair.push_back(space(mm(4)));
        pair.push_back(separator());
        pair.push_back(space(mm(4)));
      }
      // Position k + 1 is one-based, shown against the total count of weeks.
      add_week_block(pair, weeks[k], k + 1, weeks.size(), running);
    }
    // Wrapped so that both weeks of a pair are kept on one page.
    story.push_back(std::make_unique<pdf::KeepTogether>(std::move(pair)));
  }
  return story;
}

}  // namespace qs::calendar
