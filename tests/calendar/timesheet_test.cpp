// The time sheets read back by poppler (pdftotext, pdfinfo, pdffonts), and
// their colours and footer read from the laid-out pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "calendar/calendar_db.h"
#include "calendar/timesheet_layout.h"
#include "calendar/timesheet_pdf.h"
#include "calendar/week_records.h"
#include "documents/doc_tools.h"
#include "documents/pdf/text_encoding.h"

namespace qs::calendar {
namespace {

namespace pdf = documents::pdf;
using test::CalendarDb;
using test::ClockAt;
using test::count_of;
using test::in_order;
using test::ymd;

// The clock is fixed at 20 March 2026, 14:05; that moment shows in the "Générée le" line and in
// every footer. Each test also gets its own calendar database and a temporary folder for the PDF
// files.
class TimesheetTest : public ::testing::Test {
 protected:
  // A worked week with the given days (the others empty) and target.
  long long worked_week(int number, int year, std::map<int, DayInput> typed, double target = 27.0) {
    // create_week_record gives an optional id that is dereferenced, so the week number must exist
    // for that year. The seven days start as empty DayInput values, and index 0 is Monday.
    const long long id = *create_week_record(data_.db, {number, year}, target);
    std::array<DayInput, kDaysPerWeek> days;
    for (auto& [i, d] : typed) days[static_cast<std::size_t>(i)] = d;
    // The week is read back from the database before saving, and the same target is passed again
    // for the balance.
    save_worked_week(data_.db, *read_week(data_.db, id), target, days);
    return id;
  }
  long long vacation_week(int number, int year) {
    const long long id = *create_week_record(data_.db, {number, year}, 27.0);
    save_vacation_week(data_.db, *read_week(data_.db, id));
    return id;
  }
  // Monday 08:30-12:00 at one place and 13:30-16:45 at another.
  long long monday_only_week() {
    // 08:30 to 12:00 is 3.5 h and 13:30 to 16:45 is 3.25 h, so Monday totals 6.75 h against 27 h,
    // a balance of -20.25 h.
    return worked_week(12, 2026, {{0, DayInput{"Collège Jean Moulin", "08:30", "12:00", "CIO Nord", "13:30", "16:45"}}});
  }
  std::filesystem::path save(const std::string& name, const std::string& bytes) {
    const auto path = test::write_bytes(dir_.path() / name, bytes);
    // When QS_CALENDAR_ARTIFACTS names a folder, each PDF is also copied there, replacing any
    // earlier copy. The test itself still reads the copy in the temporary folder.
    if (const char* keep = std::getenv("QS_CALENDAR_ARTIFACTS")) {
      std::filesystem::create_directories(keep);
      std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return path;
  }
  // The pages of the week sheet of `id`, laid out but not rendered.
  std::vector<std::vector<pdf::DrawOp>> week_pages(long long id) {
    // Lays the story out into draw operations, one list per page, without writing a PDF.
    // Positions, fonts and colours can then be checked directly. today() reads the fixed clock.
    const SheetWeek sheet{*read_week(data_.db, id), read_days(data_.db, id)};
    return timesheet_document("t", "f").lay_out(week_sheet_story(sheet, today()));
  }

  ClockAt clock_{2026, 3, 20, 14, 5};
  CalendarDb data_;
  test::TempDir dir_;
};

// The value of `key` in what pdfinfo prints, without the padding.
std::string pdf_info(const std::filesystem::path& path, const std::string& key) {
  const std::string info = test::run_command("pdfinfo " + test::shell_quote(path.string())).output;
  // The key is looked for after a newline, or else at the very start of the output. If it is in
  // neither place, the result is empty.
  const auto at = info.find("\n" + key + ":");
  if (at == std::string::npos && info.rfind(key + ":", 0) != 0) return "";
  // Skips the colon and the padding after it and keeps the rest of the line, so "Pages:
  // 1" gives "1".
  const auto start = info.find_first_not_of(' ', info.find(':', at == std::string::npos ? 0 : at + 1) + 1);
  return info.substr(start, info.find('\n', start) - start);
}

// The text of a PDF in drawing order (pdftotext -raw), all pages or one.
std::string raw_text(const std::filesystem::path& path, int page = 0) {
  // -raw keeps the order in which text is drawn instead of rebuilding the layout. -f and -l limit
  // the output to one page, page 0 keeps all pages, and the trailing "-" sends the text to
  // standard output.
  std::string command = "pdftotext -enc UTF-8 -raw";
  if (page > 0) command += " -f " + std::to_string(page) + " -l " + std::to_string(page);
  const auto r = test::run_command(command + " " + test::shell_quote(path.string()) + " -");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

struct Word {
  std::string text;
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

// The words of page 1 with their boxes, as pdftotext -bbox finds them.
std::vector<Word> words_of(const std::filesystem::path& path) {
  const std::string html =
      test::run_command("pdftotext -enc UTF-8 -f 1 -l 1 -bbox " + test::shell_quote(path.string()) + " -").output;
  std::vector<Word> words;
  // pdftotext writes xMin, yMin, xMax, yMax in that order. Groups 2 and 3 are swapped when filling
  // Word, whose fields run x_min, x_max, y_min, y_max.
  const std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it) {
    const auto& m = *it;
    words.push_back({m[5].str(), std::stod(m[1].str()), std::stod(m[3].str()), std::stod(m[2].str()),
                     std::stod(m[4].str())});
  }
  return words;
}

// The run of words that starts with `first`, read left to right on its line
// with as many blanks between two words as blanks of `blank` points fit in
// the gap; the run ends at a gap wider than four blanks.
std::string spaced_run(const std::vector<Word>& words, const std::string& first, double blank) {
  // A word belongs to the line when its box spans the vertical middle of the first word. The next
  // word is the leftmost one starting at or after the current right edge, within 0.01 pt.
  auto it = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == first; });
  if (it == words.end()) return "";
  const double middle = (it->y_min + it->y_max) / 2;
  std::string run = it->text;
  double right = it->x_max;
  for (;;) {
    const Word* next = nullptr;
    for (const Word& w : words) {
      if (w.y_min <= middle && w.y_max >= middle && w.x_min > right - 0.01 && (!next || w.x_min < next->x_min)) {
        next = &w;
      }
    }
    if (!next || next->x_min - right > 4.5 * blank) return run;
    // The gap is turned into whole blanks by rounding; for example, a 4.45 pt gap with 2.224 pt
    // blanks gives two blanks.
    run += std::string(static_cast<std::size_t>(std::lround((next->x_min - right) / blank)), ' ') + next->text;
    right = next->x_max;
  }
}

// The colour of the first text drawn as `text` (WinAnsi text only).
std::optional<pdf::Color> colour_of(const std::vector<pdf::DrawOp>& ops, const std::string& text) {
  const std::string bytes = [&] {
    std::string out;
    // The text is encoded the way the layout encodes it, with Space-kind characters written as
    // plain blanks, so it can be compared byte for byte with a TextOp.
    for (const auto& c : pdf::encode_text(text)) out += static_cast<char>(c.kind == pdf::EncodedChar::Kind::Space ? ' ' : c.code);
    return out;
  }();
  for (const auto& op : ops) {
    // The first matching operation in drawing order wins. For a value drawn several times, such as
    // "-20.25 h", only the first one's colour is checked.
    if (const auto* t = std::get_if<pdf::TextOp>(&op); t && t->bytes == bytes) return t->color;
  }
  return std::nullopt;
}

TEST_F(TimesheetTest, WeekSheetPrintsPeriodsTotalsAndRecap) {
  const long long id = monday_only_week();
  const auto path = save("semaine.pdf", *generate_week_pdf_bytes(data_.db, id, "1.2.3"));
  const std::string text = raw_text(path);
  EXPECT_TRUE(in_order(text, {"Semaine S12 — 16/03/2026 au 22/03/2026",
                              "Fiche horaire hebdomadaire · Générée le 20/03/2026", "Jour", "Matin", "Après-midi",
                              "Total j.", "Lundi", "Collège Jean Moulin", "CIO Nord", "6.75 h", "Mardi", "Vendredi", "Total réalisé", "Objectif",
                              "Solde semaine", "Cumul", "6.75 h", "27.00 h", "-20.25 h", "-20.25 h"}))
      << text;
  // The period lines, with their two blanks before the parenthesis (Helvetica
  // 8 pt: a blank is 2.224 pt wide).
  const auto words = words_of(path);
  EXPECT_EQ(spaced_run(words, "08:30", 2.224), "08:30 → 12:00  (3.5 h)");
  EXPECT_EQ(spaced_run(words, "13:30", 2.224), "13:30 → 16:45  (3.2 h)");
  EXPECT_EQ(count_of(text, "—"), 1u + 8u);  // the title's dash, and Tuesday to Friday's empty periods
  EXPECT_EQ(count_of(text, "0.00 h"), 4u);
  EXPECT_TRUE(in_order(text, {"Généré le 20/03/2026 à 14:05 avec Quillstone v1.2.3", "Page 1 sur 1"})) << text;

  EXPECT_EQ(pdf_info(path, "Title"), "Semaine S12 — 16/03/2026 au 22/03/2026");
  EXPECT_EQ(pdf_info(path, "Author"), "Quillstone");
  EXPECT_EQ(pdf_info(path, "Pages"), "1");
  // 595.276 by 841.89 points is 210 by 297 mm at 72 points per inch.
  EXPECT_EQ(pdf_info(path, "Page size"), "595.276 x 841.89 pts (A4)");
  const auto fonts = test::run_command("pdffonts " + test::shell_quote(path.string())).output;
  EXPECT_NE(fonts.find("Helvetica-Bold"), std::string::npos);
  EXPECT_NE(fonts.find("Symbol"), std::string::npos);  // the arrow
  // The whole pdffonts table is searched for a blank-framed "yes", so any yes column fails the
  // check.
  EXPECT_EQ(fonts.find(" yes "), std::string::npos) << fonts;  // nothing embedded
}

TEST_F(TimesheetTest, WeekSheetColoursFollowTheValues) {
  const auto pages = week_pages(monday_only_week());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(colour_of(pages[0], "6.75 h"), palette::GREEN);  // Monday's total
  EXPECT_EQ(colour_of(pages[0], "0.00 h"), palette::GRAY_MID);
  EXPECT_EQ(colour_of(pages[0], "-20.25 h"), palette::RED);
  EXPECT_EQ(colour_of(pages[0], "27.00 h"), palette::GRAY);
  EXPECT_EQ(colour_of(pages[0], "Lundi"), palette::BLUE_DARK);
  EXPECT_EQ(colour_of(pages[0], "—"), palette::GRAY_MID);

  // A balance of exactly zero is +0.00 h in green.
  const long long even = worked_week(13, 2026, {{0, DayInput{"A", "08:00", "12:00", "", "", ""}}}, 4.0);
  // A 4 h morning against a 4.0 target leaves a balance of exactly zero.
  const auto zero = week_pages(even);
  EXPECT_EQ(colour_of(zero[0], "+0.00 h"), palette::GREEN);
}

// Monday morning has times but no location, so a dash is printed in place of its period line, yet
// its 4 h still make the 4.00 h day total. The afternoon lacks an end time, so neither 14:00 nor
// an arrow appears.
TEST_F(TimesheetTest, PeriodsNeedALocationAndBothTimesForTheirLine) {
  const long long id = worked_week(12, 2026, {{0, DayInput{"", "08:00", "12:00", "Lycée", "14:00", ""}}});
  const std::string text = raw_text(save("periodes.pdf", *generate_week_pdf_bytes(data_.db, id, "1")));
  EXPECT_TRUE(in_order(text, {"Lundi", "—", "Lycée", "4.00 h", "Mardi"})) << text;
  EXPECT_EQ(text.find("→"), std::string::npos);
  EXPECT_EQ(text.find("14:00"), std::string::npos);
}

// A long location wraps inside the morning column (41 to 103 mm from the
// page's left edge: the 164 mm days table is centred between the margins).
TEST_F(TimesheetTest, ALongLocationWrapsInsideItsColumn) {
  std::string location;
  // Twenty copies of the word, far wider than the column, force several wrapped lines.
  for (int i = 0; i < 20; ++i) location += "Circonscription ";
  const long long id = worked_week(12, 2026, {{0, DayInput{location, "08:00", "12:00", "", "", ""}}});
  const auto pages = week_pages(id);
  int lines = 0;
  for (const auto& op : pages.at(0)) {
    const auto* t = std::get_if<pdf::TextOp>(&op);
    if (!t || t->bytes.find("Circonscription") == std::string::npos) continue;
    ++lines;
    // Every line holding part of the location must start at or after 41 mm and end by 103 mm,
    // measured with the line's own font and size.
    EXPECT_GE(t->x, pdf::mm(41));
    EXPECT_LE(t->x + pdf::text_width(t->font, t->bytes, t->size), pdf::mm(103));
  }
  EXPECT_GT(lines, 3);
  // The same long location must also render to PDF bytes.
  EXPECT_TRUE(generate_week_pdf_bytes(data_.db, id, "1"));
}

TEST_F(TimesheetTest, VacationWeekPrintsTheBannerOnly) {
  const long long id = vacation_week(8, 2026);
  const auto path = save("vacances.pdf", *generate_week_pdf_bytes(data_.db, id, "1"));
  const std::string text = raw_text(path);
  EXPECT_NE(text.find("Semaine de vacances / Non travaillée — Solde inchangé"), std::string::npos) << text;
  EXPECT_EQ(text.find("Lundi"), std::string::npos);
  EXPECT_EQ(text.find("Objectif"), std::string::npos);
  const auto pages = week_pages(id);
  EXPECT_EQ(colour_of(pages[0], "Semaine de vacances / Non travaillée — Solde inchangé"), palette::AMBER_TXT);
}

// No week record has id 42, so the optional result is empty.
TEST_F(TimesheetTest, UnknownWeekGivesNothing) { EXPECT_FALSE(generate_week_pdf_bytes(data_.db, 42, "1")); }

// Traced: S37 has 8 h against 6 for +2.00; S2 has 4 h against 5.5 for -1.50, making +0.50; S20 has
// 4 h against 27 for -23.00, making -22.50. Worked hours total 8 + 4 + 8 + 4 = 24.00 h over five
// weeks.
TEST_F(TimesheetTest, YearSheetHasACoverThenWeeksTwoToAPage) {
  const DayInput morning{"Collège", "08:00", "12:00", "", "", ""};  // 4 h a day
  worked_week(37, 2025, {{0, morning}, {1, morning}}, 6.0);         // +2.00
  vacation_week(43, 2025);                                          // unchanged
  worked_week(2, 2026, {{0, morning}}, 5.5);                        // -1.50 -> +0.50
  worked_week(10, 2026, {{0, morning}, {2, morning}}, 8.0);          // 0 -> +0.50
  worked_week(20, 2026, {{4, morning}}, 27.0);                      // -23.00 -> -22.50
  worked_week(36, 2026, {{0, morning}});                            // straddles: not in the year
  const SchoolDates dates = get_school_dates(data_.db, 2025);
  const auto path = save("annee.pdf", generate_year_pdf_bytes(data_.db, dates.first, dates.last, dates.label, "2.0"));

  // The cover plus five weeks at two per page (3 pages) makes 4 pages.
  EXPECT_EQ(test::pdf_page_count(path), 4);
  const std::string cover = raw_text(path, 1);
  EXPECT_TRUE(in_order(cover, {"Horaires de travail", "Année scolaire 2025-2026", "Du 01/09/2025 au 31/08/2026", "5",
                               "24.00 h", "-22.50 h", "Semaines", "Total réalisé", "Solde cumulé"}))
      << cover;
  const std::string second = raw_text(path, 2);
  EXPECT_TRUE(in_order(second, {"S37 — 08/09/2025 au 14/09/2025", "Semaine 1/5 · Cumul : +2.00 h", "Lundi",
                                "+2.00 h", "S43 — 20/10/2025 au 26/10/2025", "Semaine 2/5 · Cumul : +2.00 h",
                                "Semaine de vacances / Non travaillée — Solde inchangé"}))
      << second;
  EXPECT_TRUE(in_order(raw_text(path, 3), {"Semaine 3/5 · Cumul : +0.50 h", "Semaine 4/5 · Cumul : +0.50 h"}));
  const std::string last = raw_text(path, 4);
  EXPECT_TRUE(in_order(last, {"S20 — 11/05/2026 au 17/05/2026", "Semaine 5/5 · Cumul : -22.50 h"}));
  for (int page = 1; page <= 4; ++page) {
    EXPECT_NE(raw_text(path, page).find("Page " + std::to_string(page) + " sur 4"), std::string::npos) << page;
  }
  // Every footer carries the same generation time and the version given.
  EXPECT_EQ(count_of(raw_text(path), "Généré le 20/03/2026 à 14:05 avec Quillstone v2.0"), 4u);
  EXPECT_EQ(pdf_info(path, "Title"), "Horaires de travail — Année scolaire 2025-2026");
}

TEST_F(TimesheetTest, YearWithoutWeeksIsACoverPageAlone) {
  // No week lies in 2024-2025, so the cover shows 0 weeks, 0.00 h worked and a +0.00 h balance.
  const SchoolDates dates = get_school_dates(data_.db, 2024);
  const auto path = save("vide.pdf", generate_year_pdf_bytes(data_.db, dates.first, dates.last, dates.label, "?"));
  EXPECT_EQ(test::pdf_page_count(path), 1);
  EXPECT_TRUE(in_order(raw_text(path),
                       {"avec Quillstone v?", "Page 1 sur 1", "Année scolaire 2024-2025", "0", "0.00 h", "+0.00 h"}));
}

TEST_F(TimesheetTest, FooterIsPlacedBetweenTheSideMargins) {
  const auto pages = week_pages(monday_only_week());
  const auto footer = std::find_if(pages[0].begin(), pages[0].end(), [](const pdf::DrawOp& op) {
    const auto* t = std::get_if<pdf::TextOp>(&op);
    return t && t->bytes == "Page 1 sur 1";
  });
  ASSERT_NE(footer, pages[0].end());
  const auto& t = std::get<pdf::TextOp>(*footer);
  // The footer's right end lies at 195 mm from the left edge and its baseline 8 mm above the
  // bottom edge, in PDF coordinates.
  EXPECT_NEAR(t.x + pdf::text_width(t.font, t.bytes, t.size), pdf::mm(195), 0.01);
  EXPECT_NEAR(t.y, pdf::mm(8), 0.01);
  EXPECT_EQ(t.size, 7);
  EXPECT_EQ(t.color, palette::GRAY);
}

TEST(TimesheetFiles, NamesAndVersion) {
  EXPECT_EQ(week_pdf_filename(12, 2026), "semaine_S12_2026.pdf");
  EXPECT_EQ(year_pdf_filename("2025-2026"), "horaires_2025_2026.pdf");
  test::TempDir dir;
  // A missing VERSION file gives "?". The blanks and the newline around a stored version are
  // trimmed.
  EXPECT_EQ(read_app_version(dir.path() / "VERSION"), "?");
  std::ofstream(dir.path() / "VERSION") << "  0.4.1\n";
  EXPECT_EQ(read_app_version(dir.path() / "VERSION"), "0.4.1");
  // The footer writes local time day first with a 24-hour clock, both with leading zeros: 8:07 on
  // 5 January 2026 becomes 05/01/2026 à 08:07.
  EXPECT_EQ(footer_text(test::local_seconds(2026, 1, 5, 8, 7), "0.4.1"),
            "Généré le 05/01/2026 à 08:07 avec Quillstone v0.4.1");
}

}  // namespace
}  // namespace qs::calendar
