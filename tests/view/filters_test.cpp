/*
 * Tests the view filters: age in whole years against a fixed clock, superscripted ordinal suffixes
 * in class labels, three French date formats for ISO text and std::tm values, underscore
 * replacement, script-literal quoting, and the filters once registered on a View and used by name
 * from templates. Expected outputs are exact strings, so any change to abbreviations, padding or
 * separators fails here.
 */
#include "view/filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/clock.h"
#include "support/temp_dir.h"
#include "view/view.h"
#include "web/router.h"

namespace qs::view {
namespace {

// 10 March 2025, noon local time.
class AgeFilterTest : public ::testing::Test {
 protected:
  // mktime reads the fields as local time and tm_isdst = -1 lets it decide on daylight saving, so
  // now is noon on that day wherever the tests run.
  void SetUp() override {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 10;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    const double now = static_cast<double>(std::mktime(&t));
    platform::set_clock_for_testing([now] { return now; });
  }
  // An empty function removes the override set in SetUp, so later tests see the real clock again.
  void TearDown() override { platform::set_clock_for_testing({}); }
};

TEST_F(AgeFilterTest, GivesWholeYearsOrNotAvailable) {
  // With today at 2025-03-10, a birthday falling today counts (2010-03-10 gives 15), the next day
  // does not yet (2010-03-11 gives 14), an unpadded month is accepted, and other layouts, a time
  // part or an impossible day give N/A.
  const std::pair<const char*, const char*> cases[] = {
      {"2010-05-20", "14 ans"}, {"2010-03-10", "15 ans"},    {"2010-03-11", "14 ans"}, {"2010-3-9", "15 ans"},
      {"", "N/A"},              {"20/05/2010", "N/A"},       {"2010-05-20 08:00:00", "N/A"},
      {"2010-02-30", "N/A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(age_from_date(in), out) << in;
}

TEST(ClassesFilter, RaisesOrdinalSuffixesOfTheEscapedLabel) {
  // Escaping happens before the superscripts are added, so & and tags come out as entities; er is
  // not raised when a letter or underscore follows, as in 1ers and 1er_, while in 2nde the nd is
  // raised and the e left after it.
  const std::pair<const char*, const char*> cases[] = {
      {"3ème C", "3<sup>ème</sup> C"},
      {"2nd GATL", "2<sup>nd</sup> GATL"},
      {"1ère ES", "1<sup>ère</sup> ES"},
      {"Terminale MRC", "Terminale MRC"},
      {"1er", "1<sup>er</sup>"},
      {"1ers", "1ers"},
      {"1er_", "1er_"},
      {"2nde", "2<sup>nd</sup>e"},
      {"12ème-3ème", "12<sup>ème</sup>-3<sup>ème</sup>"},
      {"3ème A & B", "3<sup>ème</sup> A &amp; B"},
      {"<b>1er</b>", "&lt;b&gt;1<sup>er</sup>&lt;/b&gt;"},
      {"", "N/A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(beautiful_classes(in), out) << in;
}

// One stored value with the expected output of format_date_fr, format_date_simple and
// format_date_DDMMYY, in that order.
struct DateCase {
  const char* stored;
  const char* fr;
  const char* simple;
  const char* ddmmyy;
};

TEST(DateFilters, FormatStoredDatesAndDateTimesInFrench) {
  // A space or T separator both work, a bare date shows 00:00, seconds and fractions are dropped,
  // empty text gives empty output, and only DDMMYY writes 1er for the first and drops the leading
  // zero.
  const DateCase cases[] = {
      {"2026-01-13 13:36:00", "mar. 13 janv. 2026 - 13:36", "mar. 13 janv. 2026", "13 janv. 2026"},
      {"2026-01-13T13:36:00", "mar. 13 janv. 2026 - 13:36", "mar. 13 janv. 2026", "13 janv. 2026"},
      {"2026-01-13", "mar. 13 janv. 2026 - 00:00", "mar. 13 janv. 2026", "13 janv. 2026"},
      {"2026-01-01 08:00:00", "jeu. 01 janv. 2026 - 08:00", "jeu. 01 janv. 2026", "1er janv. 2026"},
      {"2026-12-31T23:59", "jeu. 31 déc. 2026 - 23:59", "jeu. 31 déc. 2026", "31 déc. 2026"},
      {"2026-02-05", "jeu. 05 févr. 2026 - 00:00", "jeu. 05 févr. 2026", "5 fév. 2026"},
      {"2025-03-14 09:05:07.25", "ven. 14 mars 2025 - 09:05", "ven. 14 mars 2025", "14 mars 2025"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_date_fr(c.stored), c.fr) << c.stored;
    EXPECT_EQ(format_date_simple(c.stored), c.simple) << c.stored;
    EXPECT_EQ(format_date_DDMMYY(c.stored), c.ddmmyy) << c.stored;
  }
}

// A value that is not an ISO date (foreign data) is shown as stored instead
// of failing the page.
TEST(DateFilters, TextThatIsNotIsoIsShownAsStored) {
  // Month 13 and a doubled space each make otherwise close layouts non-ISO.
  for (const char* stored : {"13/01/2026", "demain", "2026-13-01", "2026-01-13  13:36"}) {
    EXPECT_EQ(format_date_fr(stored), stored);
    EXPECT_EQ(format_date_simple(stored), stored);
    EXPECT_EQ(format_date_DDMMYY(stored), stored);
  }
}

TEST(DateFilters, EveryDayAndMonthHasItsFrenchAbbreviation) {
  // 2026-01-11 is a Sunday; the 15th of each month of 2026.
  const char* days[] = {"dim. 11", "lun. 12", "mar. 13", "mer. 14", "jeu. 15", "ven. 16", "sam. 17"};
  for (int i = 0; i < 7; ++i) {
    const std::string stored = "2026-01-" + std::to_string(11 + i);
    EXPECT_EQ(format_date_simple(stored), std::string(days[i]) + " janv. 2026");
  }
  // The two month tables differ only for February: format_date_simple gives févr. while
  // format_date_DDMMYY gives fév.
  const char* locale_months[] = {"janv.", "févr.", "mars", "avr.", "mai", "juin",
                                 "juil.", "août", "sept.", "oct.", "nov.", "déc."};
  const char* own_months[] = {"janv.", "fév.", "mars", "avr.", "mai", "juin",
                              "juil.", "août", "sept.", "oct.", "nov.", "déc."};
  for (int m = 1; m <= 12; ++m) {
    const std::string stored = "2026-" + std::string(m < 10 ? "0" : "") + std::to_string(m) + "-15";
    const std::string simple = format_date_simple(stored);
    // Drops the day name, so only the day number, month and year are compared here.
    EXPECT_EQ(simple.substr(simple.find(' ') + 1), std::string("15 ") + locale_months[m - 1] + " 2026");
    EXPECT_EQ(format_date_DDMMYY(stored), std::string("15 ") + own_months[m - 1] + " 2026");
  }
}

TEST(DateFilters, DateTimeValueIsUsedAsItComes) {
  std::tm t{};  // tm_wday left at 0: the day name comes from the date
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 13;
  t.tm_hour = 7;
  t.tm_min = 4;
  // 13 January 2026 is a Tuesday, so mar. shows the weekday is computed; hour and minute are
  // zero-padded to 07:04.
  EXPECT_EQ(format_date_fr(t), "mar. 13 janv. 2026 - 07:04");
  EXPECT_EQ(format_date_simple(t), "mar. 13 janv. 2026");
  EXPECT_EQ(format_date_DDMMYY(t), "13 janv. 2026");
}

TEST(TextFilters, UnderscoresBecomeSpaces) {
  EXPECT_EQ(replace_underscore("a_b__c"), "a b  c");
  EXPECT_EQ(replace_underscore(""), "");
}

TEST(TextFilters, ScriptLiteralEscapesQuoteBackslashAndLineBreaks) {
  // Strings are single-quoted with quote, backslash, CR and LF escaped; null and booleans stay
  // bare, while numbers are quoted like strings, so 0 gives '0'.
  EXPECT_EQ(js_literal_filter("l'élève \\ dit\r\nbonjour"), R"('l\'élève \\ dit\r\nbonjour')");
  EXPECT_EQ(js_literal_filter(""), "''");
  EXPECT_EQ(js_literal_filter(nlohmann::json()), "null");
  EXPECT_EQ(js_literal_filter(nlohmann::json(true)), "true");
  EXPECT_EQ(js_literal_filter(nlohmann::json(false)), "false");
  EXPECT_EQ(js_literal_filter(nlohmann::json(0)), "'0'");
  EXPECT_EQ(js_literal_filter(nlohmann::json(2.5)), "'2.5'");
  EXPECT_EQ(js_literal_filter(nlohmann::json("d'accord")), R"('d\'accord')");
}

class RegisteredFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "templates" / "partials");
    // Points resource lookup at the temporary directory; TearDown unsets it so later tests do not
    // inherit it.
    setenv("QUILLSTONE_RESOURCES", dir_.path().c_str(), 1);
    // Triple braces hand each filter the raw value; the filter's result is then escaped by the
    // view.
    std::ofstream(dir_.path() / "templates" / "fiche.html")
        << "<p>{{#classes}}{{{classe}}}{{/classes}}</p>"
           "<p>{{#format_date_fr}}{{{date}}}{{/format_date_fr}}</p>"
           "<a onclick=\"ouvrir({{#js_literal_filter}}{{{nom}}}{{/js_literal_filter}})\">"
           "{{#replace_underscore}}{{{nom}}}{{/replace_underscore}}</a>";
  }
  void TearDown() override { unsetenv("QUILLSTONE_RESOURCES"); }
  test::TempDir dir_;
  web::Router router_;
};

TEST_F(RegisteredFiltersTest, TemplatesApplyFiltersByNameAndEscapeTheirResults) {
  View view(dir_.path() / "templates", router_);
  register_filters(view);
  // In the onclick, the quotes added by js_literal_filter come out as &#39; because filter results
  // are escaped too, and replace_underscore turns a_b into a b.
  EXPECT_EQ(view.render("fiche.html", {{"classe", "3ème A & B"}, {"date", "2026-01-13 13:36:00"}, {"nom", "l'a_b"}}),
            "<p>3<sup>ème</sup> A &amp; B</p><p>mar. 13 janv. 2026 - 13:36</p>"
            "<a onclick=\"ouvrir(&#39;l\\&#39;a_b&#39;)\">l&#39;a b</a>");
  // A foreign, non-ISO date is shown escaped; a missing class shows N/A.
  EXPECT_EQ(view.render("fiche.html", {{"classe", nullptr}, {"date", "<b>13/01</b>"}, {"nom", ""}}),
            "<p>N/A</p><p>&lt;b&gt;13/01&lt;/b&gt;</p><a onclick=\"ouvrir(&#39;&#39;)\"></a>");
  // apply_filter looks a filter up by its registered name; age gives N/A for text that is not a
  // date.
  EXPECT_EQ(view.apply_filter("age", "pas une date"), "N/A");
  EXPECT_EQ(view.apply_filter("format_date_simple", "2026-01-13"), "mar. 13 janv. 2026");
  EXPECT_EQ(view.apply_filter("format_date_DDMMYY", "2026-01-01"), "1er janv. 2026");
}

}  // namespace
}  // namespace qs::view
