// The rules the records share: dates, school years, names, sex symbols.
#include <gtest/gtest.h>

#include "documents/archived_documents.h"
#include "documents/record_rules.h"
#include "platform/clock.h"

namespace qs::documents {
namespace {

// Sets the program's clock to a local date and time for one test.
class ClockAt {
 public:
  // Builds a local calendar time; tm_isdst = -1 lets mktime decide whether daylight saving
  // applies, and the hour defaults to 12.
  ClockAt(int year, int month, int day, int hour = 12) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    // mktime normalizes the fields and returns epoch seconds, which are handed to the testing
    // clock as a fixed double.
    const double seconds = static_cast<double>(std::mktime(&tm));
    platform::set_clock_for_testing([seconds] { return seconds; });
  }
  // An empty function is passed back when the object leaves scope, clearing the fixed time.
  ~ClockAt() { platform::set_clock_for_testing({}); }
};

TEST(RecordDates, WithTimeTriesEachStoredFormInTurn) {
  // Shown rules: surrounding blanks are trimmed; 'T' or a space separates date and time; seconds
  // are optional; the hour may lack a leading zero or be written "HHMM"; a bare date gets 00h00;
  // an impossible day, month or time is returned as stored; text that is not a date comes back
  // unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-09-15 14:30:00", "15/09/2024 à 14h30"},
      {"  2024-09-15 14:30:00 ", "15/09/2024 à 14h30"},  // trimmed first
      {"2024-09-15T14:30:00", "15/09/2024 à 14h30"},
      {"2024-09-15T14:30", "15/09/2024 à 14h30"},
      {"2024-09-15 14:30", "15/09/2024 à 14h30"},
      {"2024-09-15 9:05", "15/09/2024 à 09h05"},
      {"2024-09-15 1430", "15/09/2024 à 14h30"},
      {"2024-09-15", "15/09/2024 à 00h00"},  // one word of ten characters: shown with the time
      {"2024-9-5", "05/09/2024 à 00h00"},
      {"2024-09-15 930", "15/09/2024"},  // last word under four characters: the date alone
      {"2024-02-30 10:00:00", "2024-02-30 10:00:00"},  // no such day: as stored
      {"2024-09-15 14:30:60", "2024-09-15 14:30:60"},
      {"hier", "hier"},
      {"15/09/2024", "15/09/2024"},
      {"", ""},
  };
  // The second argument true asks for the time to be shown; the stored value is printed when a
  // case fails.
  for (const auto& [stored, shown] : cases) EXPECT_EQ(format_record_date(std::string(stored), true), shown) << stored;
  // A missing value gives an empty string, not an error.
  EXPECT_EQ(format_record_date(std::nullopt, true), "");
}

TEST(RecordDates, WithoutTimeReadsTheDatePartOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"2010-05-20", "20/05/2010"},
      {"2024-09-15 14:30:00", "15/09/2024"},
      {"2024-09-15T14:30", "15/09/2024"},
      {"2010-13-01", "2010-13-01"},
      {" 20/05/2010 ", "20/05/2010"},
  };
  // Without the flag only the date part is read; a month of 13 is rejected and returned as stored,
  // and an already formatted date is only trimmed.
  for (const auto& [stored, shown] : cases) EXPECT_EQ(format_record_date(std::string(stored)), shown) << stored;
}

TEST(RecordDates, ArchivedDocumentsNeverShowTheTime) {
  // Both separators give the date alone, and text that cannot be read as a date is returned as is.
  EXPECT_EQ(format_date_fr(std::string("2023-11-20 14:30:00")), "20/11/2023");
  EXPECT_EQ(format_date_fr(std::string("2023-11-20T14:30:00")), "20/11/2023");
  EXPECT_EQ(format_date_fr(std::string("20 novembre")), "20 novembre");
  EXPECT_EQ(format_date_fr(std::nullopt), "");
}

TEST(SchoolYear, RunsFromSeptemberToAugust) {
  // 10 March 2025 lies in 2024-2025, the label expected whenever the dates are missing, empty or
  // unreadable.
  ClockAt clock(2025, 3, 10);
  struct Case {
    std::optional<std::string> first, last;
    const char* label;
  };
  // A first date alone names the school year that contains it, with 1 September starting a new
  // year. With both dates the label runs from the first date's starting year to the last date's
  // ending year: 2024-08-31 and 2024-09-01 give 2023-2025.
  const Case cases[] = {
      {"2024-08-31 10:00:00", std::nullopt, "2023-2024"},
      {"2024-09-01 10:00:00", std::nullopt, "2024-2025"},
      {"2023-10-02 10:00:00", "2025-03-10 09:00:00", "2023-2025"},
      {"2024-08-31 10:00:00", "2024-09-01 10:00:00", "2023-2025"},
      {"2024-09-02 10:00:00", "2025-06-30 10:00:00", "2024-2025"},
      {"2024-09-02T10:00:00.123", "2024-10-01", "2024-2025"},
      {std::nullopt, std::nullopt, "2024-2025"},           // today's school year
      {"", "2020-01-01", "2024-2025"},
      {"pas une date", "2020-01-01", "2024-2025"},
      {"2020-01-01", "illisible", "2024-2025"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(annee_scolaire_from_dates(c.first, c.last), c.label) << c.first.value_or("null");
  }
}

TEST(SchoolYear, TodaysYearTurnsInSeptember) {
  {
    ClockAt clock(2024, 8, 31);
    EXPECT_EQ(current_annee_scolaire(), "2023-2024");
  }
  ClockAt clock(2024, 9, 1);
  EXPECT_EQ(current_annee_scolaire(), "2024-2025");
}

TEST(RecordNames, TitleAndSexSymbol) {
  // The surname is uppercased, including accented letters; the first name gets only its first
  // letter capitalized, so "jean-PIERRE" becomes "Jean-pierre".
  EXPECT_EQ(record_title("dupré", "jean-PIERRE"), "DUPRÉ Jean-pierre");
  const std::pair<std::optional<std::string>, const char*> sexes[] = {
      {"male", "M"},    {" Garçon ", "M"}, {"HOMME", "M"},  {"m", "M"},     {"female", "F"},
      {"Féminin", "F"}, {"fille", "F"},    {"other", ""},   {"", ""},       {std::nullopt, ""},
  };
  for (const auto& [sexe, symbol] : sexes) EXPECT_EQ(genre_symbol(sexe), symbol) << sexe.value_or("null");
}

TEST(RecordNames, FileNamesFollowTheSchoolAndStayInTheirFolder) {
  ClockAt clock(2025, 3, 7);
  // With a school the name reads "SURNAME firstname - school - date", keeping the first name as
  // given. Without a school, or with an empty one, surname and first name are joined by '_'. The
  // date is the clock's, 2025-03-07 written as 20250307.
  EXPECT_EQ(record_filename("dupont", "jean", std::string("Collège Jean Moulin"), "docx"),
            "DUPONT jean - Collège Jean Moulin - 20250307.docx");
  EXPECT_EQ(record_filename("Dupont", "Jean", std::nullopt, "pdf"), "DUPONT_Jean - 20250307.pdf");
  EXPECT_EQ(record_filename("Dupont", "Jean", std::string(""), "pdf"), "DUPONT_Jean - 20250307.pdf");
  // No separator, nor any character a file name cannot hold, survives.
  EXPECT_EQ(record_filename("a/b", "c\\d", std::string("Lycée ../E:F*?"), "pdf"),
            "A-B c-d - Lycée ..-E-F-- - 20250307.pdf");
}

TEST(RecordNames, ArchivedEntryNames) {
  EXPECT_EQ(generate_filename("DUPONT", "Marie", 2023, 2024), "DUPONT_Marie_2023-2024.docx");
  // Surrounding blanks are trimmed and inner blanks become underscores.
  EXPECT_EQ(generate_filename(" DE LA TOUR ", "Anne Marie", 2023, 2024), "DE_LA_TOUR_Anne_Marie_2023-2024.docx");
  EXPECT_EQ(generate_pdf_filename("x/y", "z", 2022, 2023), "x-y_z_2022-2023.pdf");
}

TEST(RecordNames, InformationItemsOnlyWithValues) {
  EleveRecord eleve{"DUPONT", "Jean", std::string("2010-05-20"), std::string("5ème A"), std::string("female"),
                    std::string("Collège")};
  // The third argument is the interview count. Items come in a fixed order, only for fields that
  // have values, and the class is not among them.
  auto items = student_info_items(eleve, {{"PAI"}, {"PPS"}}, 3);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].label + items[0].value, "Établissement : Collège");
  EXPECT_EQ(items[1].label + items[1].value, "Date de naissance : 20/05/2010");
  EXPECT_EQ(items[2].label + items[2].value, "Nombre d'entretiens : 3");
  EXPECT_EQ(items[3].label + items[3].value, "Genre : F");
  EXPECT_EQ(items[4].label + items[4].value, "Projets d'accompagnement : PAI, PPS");

  EleveRecord bare{"DUPONT", "Jean", std::nullopt, std::nullopt, std::string("other"), std::nullopt};
  // The interview count is listed even when it is 0; "other" gives no sex symbol, so that item is
  // dropped.
  items = student_info_items(bare, {}, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label + items[0].value, "Nombre d'entretiens : 0");
}

TEST(RecordNames, DetailsLineKeepsItsOrder) {
  // The four flags map in order to the four labels; when the flags are left out they are false and
  // the line is empty.
  EntretienRecord all{"2024-01-01", "x", true, true, true, true};
  EXPECT_EQ(live_details_line(all), "Présence des parents, Appel téléphonique, ESS, Examen cognitif");
  EXPECT_EQ(live_details_line(EntretienRecord{"2024-01-01", "x"}), "");
}

}  // namespace
}  // namespace qs::documents
