/*
 * Pins the text normalisers down by example. std_classe and std_niveau turn a typed class into its
 * canonical class text and its level, and normalize_datetime gives the stored timestamp form or
 * falls back to the clock's now. format_date_and_age renders a birth date with an age in years and
 * months, and normalize_brouillon_row turns a database row into JSON with its nulls filled. Tests
 * that read now share a fixture that pins the program's clock to one local instant and releases it
 * afterwards.
 */
#include "text/normalize.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "platform/clock.h"

namespace qs::text {
namespace {

// Tests that read "now" or "today": the clock stands at 10 March 2025,
// 14:30:15 local time.
class FixedClockTest : public ::testing::Test {
 protected:
  // kNow is the stored form of the instant SetUp builds, so every fallback to now compares equal
  // to it.
  static constexpr const char* kNow = "2025-03-10 14:30:15";

  void SetUp() override {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    // tm_mon counts from 0, so 2 is the third month, and tm_year counts from 1900.
    t.tm_mon = 2;
    t.tm_mday = 10;
    t.tm_hour = 14;
    t.tm_min = 30;
    t.tm_sec = 15;
    // With tm_isdst at -1, mktime decides whether summer time applies, so the instant matches this
    // local wall time in any zone.
    t.tm_isdst = -1;
    // mktime reads the fields as local time and returns epoch seconds, the unit the clock hook
    // uses.
    const double now = static_cast<double>(std::mktime(&t));
    platform::set_clock_for_testing([now] { return now; });
  }
  // An empty function hands the clock back to real time, so later tests are not pinned.
  void TearDown() override { platform::set_clock_for_testing({}); }
};

struct ClassCase {
  const char* typed;
  const char* classe;
  const char* niveau;
};

// The level can come out empty while the class still changes, as with "T 1", and the level can be
// found while the class stays as typed, as with "3ème-A".
TEST(ClassNormalisation, TypedClassesGiveTheirCanonicalClassAndLevel) {
  const ClassCase cases[] = {
      {"3c", "3ème C", "Troisième"},
      {"3eme3", "3ème 3", "Troisième"},
      {"3ème bleue", "3ème Bleue", "Troisième"},
      {"3ULIS", "3ème Ulis", "Troisième"},
      {"6emeA", "6ème A", "Sixième"},
      {"5e", "5ème", "Cinquième"},
      {"4E2", "4ème 2", "Quatrième"},
      {"3EME ÉTÉ", "3ème ÉTÉ", "Troisième"},
      {"3ème Été", "3ème Été", "Troisième"},
      {"3ème bleue claire", "3ème BLEUE CLAIRE", "Troisième"},
      {"3ème-A", "3ème-A", "Troisième"},
      {"201", "2nd 01", "Seconde"},
      {"2GATL", "2nd GATL", "Seconde"},
      {"Seconde bleue", "2nd BLEUE", "Seconde"},
      {"2nde", "2nd", "Seconde"},
      {"2 A", "2 A", ""},
      {"1er G1", "1ère G1", "Première"},
      {"première 1", "1ère 1", "Première"},
      {"1MRC", "1ère MRC", "Première"},
      {"1ERE ST2S", "1ère ST2S", "Première"},
      {"T", "Terminale", "Terminale"},
      {"T1", "Terminale 1", "Terminale"},
      {"T 1", "Terminale 1", ""},
      {"T  1", "T  1", ""},
      {"terminale s", "Terminale S", "Terminale"},
      {"Terminale STMG 2", "Terminale STMG 2", "Terminale"},
      {"Troisième B", "Terminale ROISIÈME B", "Terminale"},
      {"CM2", "CM2", ""},
      {"   ", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std_classe(std::string(c.typed)), c.classe) << '"' << c.typed << '"';
    EXPECT_EQ(std_niveau(std::string(c.typed)), c.niveau) << '"' << c.typed << '"';
  }
}

TEST(ClassNormalisation, RuleDetailsThatShapeTheResult) {
  const ClassCase cases[] = {
      // The remainder of a lycée word is taken from the upper-cased text.
      {"2nde GT", "2nd GT", "Seconde"},
      {"1ERES", "1ère S", "Première"},
      {"premiere", "1ère", "Première"},
      {"1ES", "1ère ES", "Première"},
      {"1G2", "1ère G2", "Première"},
      {"2", "2nd", "Seconde"},
      {"1", "1ère", "Première"},
      {"TMRC", "Terminale MRC", "Terminale"},
      // An E right after the digit belongs to the level word.
      {"3E", "3ème", "Troisième"},
      {"4ème", "4ème", "Quatrième"},
      // Only the 26 ASCII capitals count as [A-Z]: "É" sends 2É to the end.
      {"2é", "2é", ""},
      {"3 ème B", "3 ème B", "Troisième"},
      // Trimming uses Unicode white space (no-break space, em space, tab).
      {"\u00a0\t3c\u2003", "3ème C", "Troisième"},
      // Inside the patterns, white space is the same as for trimming.
      {"T\v1", "Terminale 1", ""},
      // Two spaces after "Seconde" are white space like one.
      {"Seconde  2", "2nd 2", "Seconde"},
      // Full upper-casing: ß becomes SS before matching.
      {"Seconde groß", "2nd GROSS", "Seconde"},
      // A line break ends what `.` may take: no rule applies.
      {"Seconde A\nB", "Seconde A\nB", "Seconde"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std_classe(std::string(c.typed)), c.classe) << '"' << c.typed << '"';
    EXPECT_EQ(std_niveau(std::string(c.typed)), c.niveau) << '"' << c.typed << '"';
  }
}

TEST(ClassNormalisation, AbsentOrEmptyInputGivesEmptyText) {
  EXPECT_EQ(std_classe(std::nullopt), "");
  EXPECT_EQ(std_niveau(std::nullopt), "");
  EXPECT_EQ(std_classe(std::string()), "");
  EXPECT_EQ(std_niveau(std::string()), "");
}

// The 0xff byte is not valid UTF-8. It passes through the class unchanged, while the leading 3
// still yields the level.
TEST(ClassNormalisation, InvalidUtf8IsReadNotRejected) {
  EXPECT_EQ(std_classe(std::string("3\xff")), "3\xff");
  EXPECT_EQ(std_niveau(std::string("3\xff")), "Troisième");
}

using NormalizeDatetimeTest = FixedClockTest;

// Accepts a T or a space as separator and cuts fractional seconds. A zone suffix is dropped
// without shifting the time, so +01:00 and -05:30 leave the hour as written.
TEST_F(NormalizeDatetimeTest, StoredAndIsoFormsGiveTheStoredTimestamp) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-14", "2025-03-14 00:00:00"},
      {"2025-03-14 09:05", "2025-03-14 09:05:00"},
      {"2025-03-14 09:05:00", "2025-03-14 09:05:00"},
      {"2025-03-14T09:05", "2025-03-14 09:05:00"},
      {"2025-03-14T09:05:07.123456", "2025-03-14 09:05:07"},
      {"2025-03-14T09:05:07Z", "2025-03-14 09:05:07"},
      {"2025-03-14T09:05:07+01:00", "2025-03-14 09:05:07"},
      {"2025-03-14 09:05-05:30", "2025-03-14 09:05:00"},
      {"  2025-03-14 09:05  ", "2025-03-14 09:05:00"},
      {"2024-02-29T23:59:59", "2024-02-29 23:59:59"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_datetime(std::string(in)), out) << in;
}

// Covers an impossible month, a leap day in a year that has none, an hour of 25, a one-digit zone,
// a one-digit month with no time part and a dangling T; all of these give kNow.
TEST_F(NormalizeDatetimeTest, NothingOrUnreadableTextGivesNow) {
  EXPECT_EQ(normalize_datetime(std::nullopt), kNow);
  const char* cases[] = {"", "not a date", "   ", "14/03/2025", "2025-13-01", "2025-02-29",
                         "2025-03-14T25:00", "2025-03-14T09:05:07+1", "2025-3-14", "2025-03-14T"};
  for (const char* in : cases) EXPECT_EQ(normalize_datetime(std::string(in)), kNow) << in;
}

// The "<date> <time>" forms are stored only when they are a real date and
// time, written in the stored form; otherwise they are read as ISO text and
// fall back to now, so no unreadable timestamp is ever stored.
TEST_F(NormalizeDatetimeTest, DateAndTimeFormsAreCheckedAndWrittenInFull) {
  // Loose fields are padded to two digits, a no-break space or a doubled space counts as the
  // separator, and a fraction is cut. An hour above 23, a minute of 60, an impossible day, letters
  // or a three-digit hour send the input to kNow.
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-14 9:5", "2025-03-14 09:05:00"},
      {"2025-3-4 9:05:7", "2025-03-04 09:05:07"},
      {"2025-03-14  09:05", "2025-03-14 09:05:00"},
      {"2025-03-14\u00a009:05:00", "2025-03-14 09:05:00"},
      {"2025-03-14 09:05:00.5", "2025-03-14 09:05:00"},
      {"2025-03-14 25:00", kNow},
      {"2025-03-14 09:60:00", kNow},
      {"2025-02-30 10:00:00", kNow},
      {"hello 12:30", kNow},
      {"2025-03-14 ab:cd:ef", kNow},
      {"2025-03-14 009:05", kNow},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_datetime(std::string(in)), out) << in;
}

TEST(NormalizeDatetime, DateTimeValueIsWrittenInTheStoredForm) {
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 5;
  // Works from the broken-down fields alone, without the clock: tm_mon 2 with tm_mday 4 is written
  // as month 03, day 04, at 09:05:00.
  t.tm_sec = 0;
  EXPECT_EQ(normalize_datetime(t), "2025-03-04 09:05:00");
}

using FormatDateAndAgeTest = FixedClockTest;

TEST_F(FormatDateAndAgeTest, ShowsTheDateAndTheAgeInYearsAndMonths) {
  struct Case {
    const char* birth;
    const char* shown;
    const char* age;
  };
  // Age counts whole years and months up to the clock. For a birth on day 20 of month 5, fifteen
  // calendar years back, the birthday has not yet come, so 14 years; the months are 3 - 5 + 12 =
  // 10, less one because day 20 falls after day 10, so 9. A birth after now gives a negative year
  // count with positive months.
  const Case cases[] = {
      {"2010-05-20", "20/05/2010", "14 ans et 9 mois"},
      {"2010-03-10", "10/03/2010", "15 ans et 0 mois"},
      {"2010-03-11", "11/03/2010", "14 ans et 11 mois"},
      {"2026-01-01", "01/01/2026", "-1 ans et 2 mois"},
      {"2010-5-3", "03/05/2010", "14 ans et 10 mois"},
      {"2012-02-29", "29/02/2012", "13 ans et 0 mois"},
  };
  for (const auto& c : cases) {
    const auto [shown, age] = format_date_and_age(std::string(c.birth));
    EXPECT_EQ(shown, c.shown) << c.birth;
    EXPECT_EQ(age, c.age) << c.birth;
  }
}

TEST_F(FormatDateAndAgeTest, EmptyOrUnreadableBirthDateGivesNothing) {
  EXPECT_EQ(format_date_and_age(std::nullopt), std::make_pair(std::optional<std::string>(), std::optional<std::string>()));
  // Only a bare year-month-day date is read. A time part, slashes, an impossible day, a two-digit
  // year or trailing text gives neither value.
  for (const char* in : {"", "2010-05-20 00:00:00", "20/05/2010", "2010-02-30", "10-05-20", "2010-05-20x"}) {
    const auto [shown, age] = format_date_and_age(std::string(in));
    EXPECT_FALSE(shown) << in;
    EXPECT_FALSE(age) << in;
  }
}

TEST(BrouillonRow, NullsBecomeZeroOrEmptyTextInColumnOrder) {
  auto names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
      "id", "nom", "prenom", "etablissement_id", "presence_famille", "entretien_telephonique", "plans", "details"});
  // Null integer-like columns (id, etablissement_id, the family flag) become 0 and null text
  // columns become "", while set values pass through. The dump lists the keys in column order.
  const vault::Row row(names, {1, nullptr, "Zoé", nullptr, nullptr, 1, nullptr, "{}"});
  EXPECT_EQ(normalize_brouillon_row(row).dump(),
            R"({"id":1,"nom":"","prenom":"Zoé","etablissement_id":0,"presence_famille":0,)"
            R"("entretien_telephonique":1,"plans":"","details":"{}"})");
}

}  // namespace
}  // namespace qs::text
