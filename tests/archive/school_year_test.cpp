// The September rule, integers typed in forms, and the dates shown on the
// archive pages: pure functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "archive/browse.h"
#include "archive/integer_text.h"
#include "archive/school_year.h"

namespace qs::archive {
namespace {

// The cases pin the year change between 31 August and 1 September, with the time written after a
// space or after a T. A day that does not exist (30 February), free text and an empty string give
// no year.
TEST(SchoolYear, SeptemberRuleAtItsBoundariesAndInEveryForm) {
  struct Case {
    const char* stored;
    std::optional<AnneeScolaire> expected;
  } cases[] = {
      {"2025-08-31", AnneeScolaire{2024, 2025}},
      {"2025-09-01", AnneeScolaire{2025, 2026}},
      {"2026-01-15", AnneeScolaire{2025, 2026}},
      {"2025-12-31 23:59:59", AnneeScolaire{2025, 2026}},
      {"2025-08-31 23:59:59", AnneeScolaire{2024, 2025}},
      {"2025-09-01T08:30", AnneeScolaire{2025, 2026}},
      {"2025-02-30 10:00:00", std::nullopt},  // not a date
      {"hier", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The stored text is streamed into a failure message so that the failing case is named.
    EXPECT_EQ(get_annee_scolaire_from_date(std::string_view(c.stored)), c.expected) << c.stored;
  }
  EXPECT_EQ(AnneeScolaire({2024, 2025}).libelle(), "2024-2025");
}

// Blanks around the number, one sign placed directly before the digits, and leading zeros are
// accepted. Decimals, exponents, a lone sign, a blank after the sign and trailing letters are all
// refused.
TEST(IntegerText, ReadsWhatFormsTypeAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<long long> expected;
  } cases[] = {
      {"60", 60},   {" 5 ", 5},     {"+7", 7},          {"-3", -3},
      {"0240", 240}, {"", std::nullopt}, {"abc", std::nullopt}, {"30.5", std::nullopt},
      {"1e3", std::nullopt}, {"- 4", std::nullopt}, {"+", std::nullopt}, {"12a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_integer(c.text), c.expected) << c.text;
  // Beyond the range of long long: still an integer, which range checks refuse.
  EXPECT_EQ(parse_integer("99999999999999999999999"), std::numeric_limits<long long>::max());
}

// Age counts whole years up to the copy's day, and the birthday itself counts: 14 on the day
// before, 15 on the day. A 29 February birth turns 13 only on 1 March 2025, because 2025 has no 29
// February.
TEST(ArchivedPupil, AgeIsTakenOnTheDayOfTheCopy) {
  struct Case {
    std::optional<std::string> naissance;
    std::optional<std::string> copie;
    std::optional<int> expected;
  } cases[] = {
      {"2010-03-15", "2025-03-14 10:00:00", 14},
      {"2010-03-15", "2025-03-15 00:00:00", 15},
      {"2012-02-29", "2025-02-28 12:00:00", 12},
      {"2012-02-29", "2025-03-01 12:00:00", 13},
      {std::nullopt, "2025-03-15 00:00:00", std::nullopt},
      {"", "2025-03-15 00:00:00", std::nullopt},
      {"15/03/2010", "2025-03-15 00:00:00", std::nullopt},  // not a stored date
      {"2010-03-15", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(age_a_la_copie(c.naissance, c.copie), c.expected) << c.naissance.value_or("null");
  }
}

// The database's times are UTC; the pages show them in local time.
TEST(ArchivedPupil, DatabaseTimesAreShownInLocalTime) {
  // TZ is saved first (an empty string when unset), because the test changes the process-wide
  // zone.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  // The POSIX rule puts local time one hour ahead of UTC in winter and two in summer. So 23:30 UTC
  // on 15 January shows as 00:30 on the next day, and 12:00 UTC on 1 July shows as 14:00.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  EXPECT_EQ(heure_locale("2025-01-15 23:30:00"), "2025-01-16 00:30:00");
  EXPECT_EQ(heure_locale("2025-07-01 12:00:00"), "2025-07-01 14:00:00");
  EXPECT_EQ(heure_locale("pas une date"), "pas une date");
  // The old zone is restored, or TZ is removed if it was unset, and tzset is called again so later
  // tests see the zone they started with.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace qs::archive
