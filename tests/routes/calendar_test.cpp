// The work-time calendar through HTTP: the list of a school year's weeks, the
// week form, saving, deleting, and the PDF exports into the Downloads folder.
#include <gtest/gtest.h>

#include <fstream>

#include "calendar/calendar_db.h"
#include "calendar/week_records.h"
#include "documents/doc_tools.h"
#include "support/test_server.h"
#include "vault/store.h"

namespace qs::routes {
namespace {

using test::TestClient;
using test::TestEnvironment;
using test::TestServer;

// The clock of the test environment: Monday 29 December 2025, in ISO week 1
// of 2026 and in school year 2025-2026.
class CalendarPagesTest : public ::testing::Test {
 protected:
  // The vault file is created before the server starts, and the client then unlocks it with the
  // environment's clock. Every route sends a client that has not unlocked to /login, as the last
  // case in this file shows.
  void SetUp() override {
    test::make_test_vault("Coffre");
    server_ = std::make_unique<TestServer>();
    client_ = std::make_unique<TestClient>(*server_);
    client_->unlock("Coffre", env_.time());
  }
  // Opens a fresh connection on each call and switches on foreign keys for it, so a helper's
  // writes reach the server only once that helper commits.
  vault::Database db() {
    auto d = vault::open_vault_database(vault::db_path("Coffre"), test::kVaultKey);
    d.exec("PRAGMA foreign_keys = ON");
    return d;
  }
  // A week record with a balance, as a save leaves it (stored running balance 0).
  long long week(int number, int year, double balance = 0.0, bool vacation = false) {
    auto d = db();
    // find_week supplies the ISO week's Monday and Sunday, which are stored as ISO dates.
    const auto entry = calendar::find_week(year, number);
    // A worked week stores target 27 and total 27 + balance, so the two differ by the balance. For
    // example, week(45, 2025, 2.0) stores total 29 and balance 2. A vacation week stores zeros
    // whatever balance is passed. cumulative_balance is not written here.
    d.execute(
        "INSERT INTO work_weeks (week_number, year, date_start, date_end, is_vacation, weekly_target_hours, "
        "total_hours, hours_balance) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {number, year, calendar::iso_date(entry->date_start), calendar::iso_date(entry->date_end), vacation,
         vacation ? 0.0 : 27.0, vacation ? 0.0 : 27.0 + balance, vacation ? 0.0 : balance});
    // The id is read on the same connection before the commit.
    const long long id = d.last_insert_rowid();
    d.commit();
    return id;
  }
  // Fills only the morning period. morning_hours and total_hours both take the computed span, e.g.
  // 08:30 to 12:00 gives 3.5. The week's own totals are not touched.
  void day(long long week_id, int index, const std::string& location, const std::string& start,
           const std::string& end) {
    auto d = db();
    d.execute(
        "INSERT INTO work_days (work_week_id, day_of_week, morning_location, morning_start, morning_end, "
        "morning_hours, total_hours) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {week_id, index, location, start, end, calendar::calculate_hours(start, end),
         calendar::calculate_hours(start, end)});
    d.commit();
  }
  // The column name is pasted into the SQL, so callers pass only literal column names.
  double stored(long long id, const char* column) {
    return db().scalar(std::string("SELECT ") + column + " FROM work_weeks WHERE id = ?", {id}).as_real();
  }
  // The table name is pasted into the SQL in the same way as in stored().
  long long count(const std::string& table) { return db().scalar("SELECT count(*) FROM " + table).as_int(); }
  // A status other than 200 fails the check, naming the path, but the body is still returned.
  std::string page(const std::string& path) {
    auto res = client_->get(path);
    EXPECT_EQ(res->status, 200) << path;
    return res->body;
  }
  std::filesystem::path downloads() { return env_.home() / "Downloads"; }
  static bool has(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }

  // The form of a worked week with Monday's two periods.
  httplib::Params monday_form(const std::string& target = "27") {
    // Monday (index 0) has 08:30 to 12:00, which is 3.5 h, plus 13:30 to 16:45, which is 3.25 h:
    // 6.75 h in all. Against the default target of 27 the balance is -20.25; against "6" it is
    // 0.75.
    return {{"weekly_target", target},        {"morning_location_0", "Collège Jean Moulin"},
            {"morning_start_0", "08:30"},     {"morning_end_0", "12:00"},
            {"afternoon_location_0", "CIO"},  {"afternoon_start_0", "13:30"},
            {"afternoon_end_0", "16:45"}};
  }

  // The environment is built before SetUp runs and provides the fixed clock and the home folder
  // that holds Downloads.
  TestEnvironment env_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<TestClient> client_;
};

TEST_F(CalendarPagesTest, IndexListsTheSchoolYearsWeeksWithRunningBalances) {
  week(45, 2025, 2.0);
  week(51, 2025, 0.0, true);
  week(3, 2026, -1.5);
  week(36, 2026, 9.0);  // straddles 2025-2026 and 2026-2027: listed under none
  week(20, 2025, 1.0);  // 2024-2025
  const std::string body = page("/calendar/");
  // Trace of the running balance: S45 shows +2.00 h; the vacation week S51 carries +2.00 h
  // forward; S3 shows -1.50 h and brings the total to +0.50 h. The add links point to the week
  // before the first recorded one (S44) and the week after the last (S4).
  EXPECT_TRUE(test::in_order(body, {"Année scolaire 2025-2026, du 01/09/2025 au 31/08/2026",
                                    "Ajouter la semaine précédente · S44 (27 oct. au 2 nov.)", "S45", "+2.00 h", "S51",
                                    "Vacances", "+2.00 h", "S3", "-1.50 h", "+0.50 h",
                                    "Ajouter la semaine suivante · S4 (19 au 25 jan.)"}))
      << body;
  // The +9.00 h of week 36 of 2026 must not appear in this year's list.
  EXPECT_FALSE(has(body, "+9.00 h"));
  EXPECT_TRUE(has(body, "href=\"/calendar/week/add/44?year=2025\""));
  EXPECT_TRUE(has(body, "href=\"/calendar/week/add/4?year=2026\""));
  EXPECT_TRUE(has(body, "<a href=\"/calendar/\" aria-current=\"page\">Horaires</a>")) << body;
  // Navigation between school years, and the one asked for.
  EXPECT_TRUE(test::in_order(body, {"/calendar/?school_year=2025", "2025-2026", "/calendar/?school_year=2024",
                                    "2024-2025"}));
  // school_year names the civil year in which the school year starts. 2024 lists 2024-2025 with
  // week 20 of 2025 at +1.00 h. A non-numeric value falls back to the current year, and a year
  // without weeks shows the empty message.
  const std::string previous = page("/calendar/?school_year=2024");
  EXPECT_TRUE(has(previous, "Année scolaire 2024-2025")) << previous;
  EXPECT_TRUE(has(previous, "+1.00 h"));
  EXPECT_TRUE(has(page("/calendar/?school_year=abc"), "Année scolaire 2025-2026"));
  const std::string empty = page("/calendar/?school_year=2019");
  EXPECT_TRUE(has(empty, "Aucune semaine enregistrée pour l'année scolaire 2019-2020")) << empty;
}

// With nothing recorded, the list offers the clock's own week: S1 of ISO year 2026, although the
// civil date is still in 2025.
TEST_F(CalendarPagesTest, EmptyYearOffersTodaysWeek) {
  const std::string body = page("/calendar/");
  EXPECT_TRUE(has(body, "Ajouter la semaine en cours · S1 (29 déc. au 4 jan.)")) << body;
  EXPECT_TRUE(has(body, "href=\"/calendar/week/add/1?year=2026\""));
}

TEST_F(CalendarPagesTest, TheAddPageOpensRecordedWeeksAndRefusesUnknownOnes) {
  const long long id = week(10, 2026);
  // A week that is already recorded redirects to its own page instead of opening a blank form.
  auto res = client_->get("/calendar/week/add/10?year=2026");
  EXPECT_EQ(res->get_header_value("Location"), "/calendar/week/" + std::to_string(id));
  // Week 54, week 53 of 2021, week 0, an overlong number, year 1 and year 99999 all redirect to
  // the list. The count check afterwards shows that none of them created a row.
  for (const char* path : {"/calendar/week/add/54?year=2026", "/calendar/week/add/53?year=2021",
                           "/calendar/week/add/0?year=2026", "/calendar/week/add/99999999999",
                           "/calendar/week/add/1?year=1", "/calendar/week/add/1?year=99999"}) {
    auto r = client_->get(path);
    EXPECT_EQ(r->status, 302) << path;
    EXPECT_EQ(r->get_header_value("Location"), "/calendar/") << path;
  }
  EXPECT_EQ(count("work_weeks"), 1);
  // Without a year, the current civil year (2025).
  EXPECT_TRUE(has(page("/calendar/week/add/12"), "Du 17/03/2025 au 23/03/2025"));
  // An unknown week id also redirects to the list rather than answering 404.
  auto view = client_->get("/calendar/week/999");
  EXPECT_EQ(view->get_header_value("Location"), "/calendar/");
}

TEST_F(CalendarPagesTest, ANewWeekIsPrefilledFromTheLastWorkedWeekBeforeIt) {
  const long long before = week(5, 2026);
  day(before, 0, "Collège Jean Moulin", "08:30", "12:00");
  {
    auto d = db();
    // The unusual target of 24.5 shows which recorded week the new form was copied from.
    d.execute("UPDATE work_weeks SET weekly_target_hours = 24.5 WHERE id = ?", {before});
    d.commit();
  }
  week(7, 2026, 0.0, true);  // a vacation week in between is no model
  const long long after = week(12, 2026);
  day(after, 2, "Lycée Hugo", "09:00", "11:00");

  // Week 9 lies between week 7 (vacation, skipped) and week 12. The form copies week 5's target of
  // 24.5 and its Monday morning; week 12's Wednesday, which comes after, is not used.
  const std::string body = page("/calendar/week/add/9?year=2026");
  EXPECT_TRUE(has(body, "value=\"24.5\"")) << body;
  EXPECT_TRUE(has(body, "name=\"morning_location_0\" type=\"text\" value=\"Collège Jean Moulin\""));
  EXPECT_TRUE(has(body, "name=\"morning_start_0\" type=\"time\" value=\"08:30\""));
  EXPECT_TRUE(has(body, "nouvelle semaine"));
  EXPECT_EQ(count("work_weeks"), 3);  // nothing written
  // Before every recorded week: the first worked week after it.
  const std::string first = page("/calendar/week/add/2?year=2026");
  EXPECT_TRUE(has(first, "value=\"24.5\""));
  // Nothing recorded anywhere near: 27 hours and empty days.
  {
    auto d = db();
    d.exec("DELETE FROM work_weeks");
    d.commit();
  }
  // With no weeks left at all, the form falls back to a target of 27 and empty periods.
  const std::string blank = page("/calendar/week/add/2?year=2026");
  EXPECT_TRUE(has(blank, "value=\"27\""));
  EXPECT_TRUE(has(blank, "name=\"morning_location_0\" type=\"text\" value=\"\""));
}

TEST_F(CalendarPagesTest, SavingANewWorkedWeekStoresDaysTotalsAndBalance) {
  // Id 0 in the path means a new week, identified by the week_number and year fields.
  auto form = monday_form();
  form.emplace("week_number", "12");
  form.emplace("year", "2026");
  auto res = client_->post_form("/calendar/week/0/save", form);
  // ASSERT stops here so that the row read below is never dereferenced after a failed save.
  ASSERT_EQ(res->status, 302);
  EXPECT_EQ(res->get_header_value("Location"), "/calendar/");
  auto d = db();
  auto w = *d.query_one("SELECT * FROM work_weeks");
  // ISO week 12 of 2026 runs from Monday 16 to Sunday 22 March.
  EXPECT_EQ(w["date_start"].as_text(), "2026-03-16");
  EXPECT_EQ(w["date_end"].as_text(), "2026-03-22");
  EXPECT_DOUBLE_EQ(w["total_hours"].as_real(), 6.75);
  EXPECT_DOUBLE_EQ(w["weekly_target_hours"].as_real(), 27.0);
  // 6.75 − 27 = −20.25. As the only week of its school year, its cumulative balance equals that
  // figure.
  EXPECT_DOUBLE_EQ(w["hours_balance"].as_real(), -20.25);
  EXPECT_DOUBLE_EQ(w["cumulative_balance"].as_real(), -20.25);
  EXPECT_EQ(w["is_vacation"].as_int(), 0);
  auto monday = *d.query_one("SELECT * FROM work_days WHERE day_of_week = 0");
  EXPECT_DOUBLE_EQ(monday["morning_hours"].as_real(), 3.5);
  EXPECT_DOUBLE_EQ(monday["afternoon_hours"].as_real(), 3.25);
  EXPECT_DOUBLE_EQ(monday["total_hours"].as_real(), 6.75);
  EXPECT_EQ(monday["afternoon_location"].as_text(), "CIO");
  // One row is written for each weekday index 0 to 4 even though only Monday was filled; the other
  // four total 0.
  EXPECT_EQ(d.scalar("SELECT count(*) FROM work_days").as_int(), 5);
  EXPECT_EQ(d.scalar("SELECT group_concat(total_hours) FROM work_days WHERE day_of_week > 0").as_text(), "0,0,0,0");

  // The recorded week's page shows what was saved.
  const std::string view = page("/calendar/week/" + w["id"].as_text());
  EXPECT_TRUE(has(view, "value=\"Collège Jean Moulin\""));
  EXPECT_TRUE(has(view, "6.75 h"));
  EXPECT_TRUE(has(view, "-20.25 h"));
}

TEST_F(CalendarPagesTest, SavingAgainReplacesTheDaysAndAVacationWeekKeepsThem) {
  const long long id = week(12, 2026);
  const std::string path = "/calendar/week/" + std::to_string(id) + "/save";
  // Target 6 against 6.75 h worked gives a balance of 0.75.
  client_->post_form(path, monday_form("6"));
  EXPECT_DOUBLE_EQ(stored(id, "hours_balance"), 0.75);
  // A second save sends only Monday's location. The start is stored empty and the hours as 0, and
  // there are still five rows, so a save replaces the days rather than adding to them.
  client_->post_form(path, {{"weekly_target", "6"}, {"morning_location_0", "Ailleurs"}});
  EXPECT_EQ(db().scalar("SELECT morning_location || '|' || morning_start || '|' || morning_hours FROM work_days "
                        "WHERE work_week_id = ? AND day_of_week = 0",
                        {id})
                .as_text(),
            "Ailleurs||0");
  EXPECT_EQ(count("work_days"), 5);

  // A later week of the same school year shows what the vacation week contributes to the running
  // total.
  const long long later = week(14, 2026, 1.0);
  client_->post_form(path, monday_form());
  // With is_vacation on, a non-numeric target is not refused. Target, total and balance are all
  // stored as 0.
  client_->post_form(path, {{"is_vacation", "on"}, {"weekly_target", "pas un nombre"}});
  EXPECT_EQ(stored(id, "is_vacation"), 1);
  EXPECT_EQ(stored(id, "weekly_target_hours"), 0);
  EXPECT_EQ(stored(id, "total_hours"), 0);
  EXPECT_EQ(stored(id, "hours_balance"), 0);
  EXPECT_DOUBLE_EQ(stored(later, "cumulative_balance"), 1.0);  // adds nothing after it
  // The days written by the previous save are kept when the week turns into a vacation week.
  EXPECT_EQ(db().scalar("SELECT morning_location FROM work_days WHERE work_week_id = ? AND day_of_week = 0", {id})
                .as_text(),
            "Collège Jean Moulin");
}

TEST_F(CalendarPagesTest, SavingRecomputesTheStoredBalancesOfTheWholeSchoolYear) {
  const long long september = week(37, 2025, 2.0);
  const long long october = week(41, 2025, -1.0);
  const long long february = week(7, 2026);
  const long long march = week(11, 2026, 0.5);
  const long long other_year = week(37, 2026, 4.0);
  // Tuesday (index 1) from 08:00 to 12:00 is 4 h against a target of 3, giving a balance of 1.0.
  client_->post_form("/calendar/week/" + std::to_string(february) + "/save", {{"weekly_target", "3"},
                                                                           {"morning_location_1", "A"},
                                                                           {"morning_start_1", "08:00"},
                                                                           {"morning_end_1", "12:00"}});
  EXPECT_DOUBLE_EQ(stored(february, "hours_balance"), 1.0);
  // The running sums follow date order: 2, then 2 − 1 = 1, then 1 + 1 = 2, then 2 + 0.5 = 2.5.
  // Week 37 of 2026 belongs to 2026-2027, is not recomputed and keeps 0.
  EXPECT_DOUBLE_EQ(stored(september, "cumulative_balance"), 2.0);
  EXPECT_DOUBLE_EQ(stored(october, "cumulative_balance"), 1.0);
  EXPECT_DOUBLE_EQ(stored(february, "cumulative_balance"), 2.0);
  EXPECT_DOUBLE_EQ(stored(march, "cumulative_balance"), 2.5);
  EXPECT_DOUBLE_EQ(stored(other_year, "cumulative_balance"), 0.0);
}

TEST_F(CalendarPagesTest, SavingAWeekOfAnotherSchoolYearReturnsToTheCurrentOne) {
  // Week 10 of 2024 falls in school year 2023-2024.
  const long long old = week(10, 2024);
  auto res = client_->post_form("/calendar/week/" + std::to_string(old) + "/save", monday_form());
  EXPECT_EQ(res->get_header_value("Location"), "/calendar/");
  // Only that year is recomputed. The week is alone in it, so its cumulative balance equals its
  // own balance.
  EXPECT_DOUBLE_EQ(stored(old, "cumulative_balance"), -20.25);
}

TEST_F(CalendarPagesTest, MalformedSavesWriteNothing) {
  const long long id = week(12, 2026);
  // Each case pairs a path and a form with the status expected.
  const struct {
    std::string path;
    httplib::Params form;
    int status;
  } cases[] = {
      {"/calendar/week/0/save", {{"year", "2026"}}, 400},
      {"/calendar/week/0/save", {{"week_number", "douze"}, {"year", "2026"}}, 400},
      {"/calendar/week/0/save", {{"week_number", "13"}, {"year", "2026"}, {"weekly_target", "27h"}}, 400},
      {"/calendar/week/" + std::to_string(id) + "/save", {{"weekly_target", "abc"}}, 400},
      {"/calendar/week/" + std::to_string(id) + "/save", {{"weekly_target", "nan"}}, 400},
      {"/calendar/week/999/save", {{"weekly_target", "27"}}, 404},
  };
  // Missing week number, non-numeric number, a target with a unit, and "abc" and "nan" targets
  // give 400. Unknown id 999 gives 404.
  for (const auto& c : cases) {
    auto res = client_->post_form(c.path, c.form);
    EXPECT_EQ(res->status, c.status) << c.path;
  }
  // The 404 answer for an unknown week is a JSON error, even when the form is empty.
  auto missing = client_->post_form("/calendar/week/999/save", {});
  EXPECT_EQ(nlohmann::json::parse(missing->body), nlohmann::json({{"error", "Semaine introuvable"}}));
  // A week number its year's list lacks: back to the list, nothing written.
  auto res = client_->post_form("/calendar/week/0/save", {{"week_number", "53"}, {"year", "2021"}});
  EXPECT_EQ(res->get_header_value("Location"), "/calendar/");
  // No refused save created a week or a day, and the existing week kept its target of 27.
  EXPECT_EQ(count("work_weeks"), 1);
  EXPECT_EQ(count("work_days"), 0);
  EXPECT_EQ(stored(id, "weekly_target_hours"), 27);
}

TEST_F(CalendarPagesTest, ANewFormForARecordedWeekSavesThatWeek) {
  const long long id = week(12, 2026);
  auto form = monday_form();
  form.emplace("week_number", "12");
  form.emplace("year", "2026");
  // A new form that carries the number and year of the recorded week 12 updates that row instead
  // of inserting a second one.
  client_->post_form("/calendar/week/0/save", form);
  EXPECT_EQ(count("work_weeks"), 1);
  EXPECT_DOUBLE_EQ(stored(id, "total_hours"), 6.75);
}

TEST_F(CalendarPagesTest, DeletingAWeekRecomputesItsSchoolYear) {
  const long long first = week(40, 2025, 3.0);
  day(first, 0, "A", "08:00", "09:00");
  const long long second = week(42, 2025, -1.0);
  // Deletion answers JSON with status 200 and removes the week's days. The school year is
  // recomputed, so the remaining week's cumulative balance becomes its own -1.
  auto res = client_->post_form("/calendar/week/" + std::to_string(first) + "/delete", {});
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body), nlohmann::json({{"success", true}, {"message", "Semaine supprimée"}}));
  EXPECT_EQ(count("work_days"), 0);
  EXPECT_DOUBLE_EQ(stored(second, "cumulative_balance"), -1.0);
  const std::string list = page("/calendar/");
  // The result is also flashed on the next list page.
  EXPECT_TRUE(has(list, "Semaine supprimée avec succès.")) << list;
  EXPECT_FALSE(has(list, "S40"));

  // Deleting the same id again gives a JSON 404 and an error flash on the list.
  auto missing = client_->post_form("/calendar/week/" + std::to_string(first) + "/delete", {});
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(nlohmann::json::parse(missing->body),
            nlohmann::json({{"success", false}, {"message", "Semaine non trouvée"}}));
  EXPECT_TRUE(has(page("/calendar/"), "Erreur lors de la suppression : semaine non trouvée."));
}

TEST_F(CalendarPagesTest, WeekExportWritesIntoDownloadsReplacingAnOlderFile) {
  std::filesystem::create_directories(downloads());
  // A stale file with the export's name is overwritten rather than kept or renamed.
  std::ofstream(downloads() / "semaine_S12_2026.pdf") << "ancien";
  const long long id = week(12, 2026);
  client_->post_form("/calendar/week/" + std::to_string(id) + "/save", monday_form());
  // The week export takes an empty JSON object as its body.
  auto res = client_->post_json("/calendar/week/" + std::to_string(id) + "/pdf", "{}");
  ASSERT_EQ(res->status, 200);
  const auto body = nlohmann::json::parse(res->body);
  ASSERT_TRUE(body["success"].get<bool>()) << res->body;
  const auto path = downloads() / "semaine_S12_2026.pdf";
  // The answer carries the full path of the file written into Downloads.
  EXPECT_EQ(body["path"], path.string());
  EXPECT_TRUE(test::in_order(test::pdf_text(path), {"Semaine S12", "6.75 h", "-20.25 h"}));

  // An unknown week still answers 200, with success false and an error text.
  auto missing = client_->post_json("/calendar/week/999/pdf", "{}");
  EXPECT_EQ(missing->status, 200);
  EXPECT_EQ(nlohmann::json::parse(missing->body), nlohmann::json({{"success", false}, {"error", "Semaine introuvable"}}));
}

TEST_F(CalendarPagesTest, YearExportNamesTheFileAfterTheLabel) {
  std::filesystem::create_directories(downloads());
  week(45, 2025, 1.0);
  // A null school_year means the current school year. The file name joins the two years with an
  // underscore.
  auto current = nlohmann::json::parse(client_->post_json("/calendar/export/pdf", R"({"school_year": null})")->body);
  ASSERT_TRUE(current["success"].get<bool>()) << current;
  EXPECT_EQ(current["path"], (downloads() / "horaires_2025_2026.pdf").string());
  // The 2025-2026 file with week 45 has 2 pages; the 2024-2025 file, which has no weeks here, has
  // 1.
  EXPECT_EQ(test::pdf_page_count(downloads() / "horaires_2025_2026.pdf"), 2);
  auto earlier = nlohmann::json::parse(client_->post_json("/calendar/export/pdf", R"({"school_year": 2024})")->body);
  EXPECT_EQ(earlier["path"], (downloads() / "horaires_2024_2025.pdf").string());
  EXPECT_EQ(test::pdf_page_count(downloads() / "horaires_2024_2025.pdf"), 1);
}

TEST_F(CalendarPagesTest, ExportFailuresAnswerTheirTextWithStatus200) {
  const long long id = week(12, 2026);
  // No Downloads folder: the program never creates it.
  auto week_res = client_->post_json("/calendar/week/" + std::to_string(id) + "/pdf", "{}");
  // With no Downloads folder, the error text names Downloads and the folder is still absent
  // afterwards.
  EXPECT_EQ(week_res->status, 200);
  auto body = nlohmann::json::parse(week_res->body);
  EXPECT_FALSE(body["success"].get<bool>());
  EXPECT_NE(body["error"].get<std::string>().find("Downloads"), std::string::npos) << body;
  EXPECT_FALSE(std::filesystem::exists(downloads()));

  std::filesystem::create_directories(downloads());
  // Non-JSON text, an array, a year given as a string and a fractional year are each refused with
  // success false.
  for (const char* bad : {"pas du json", "[1]", R"({"school_year": "2025"})", R"({"school_year": 2025.5})"}) {
    auto res = client_->post_json("/calendar/export/pdf", bad);
    EXPECT_EQ(res->status, 200) << bad;
    auto answer = nlohmann::json::parse(res->body);
    EXPECT_FALSE(answer["success"].get<bool>()) << bad;
    EXPECT_FALSE(answer["error"].get<std::string>().empty());
  }
  // None of the refused requests wrote a file.
  EXPECT_TRUE(std::filesystem::is_empty(downloads()));
}

TEST_F(CalendarPagesTest, EveryRouteNeedsAnUnlockedVault) {
  // A second client on the same server that never unlocked the vault.
  TestClient stranger(*server_);
  // Each GET page redirects to /login.
  for (const char* path : {"/calendar/", "/calendar/week/1", "/calendar/week/add/3"}) {
    EXPECT_EQ(stranger.get(path)->get_header_value("Location"), "/login") << path;
  }
  // Saving, deleting and both exports also redirect to /login, even with an empty form.
  for (const char* path : {"/calendar/week/0/save", "/calendar/week/1/delete", "/calendar/week/1/pdf",
                           "/calendar/export/pdf"}) {
    EXPECT_EQ(stranger.post_form(path, {})->get_header_value("Location"), "/login") << path;
  }
}

}  // namespace
}  // namespace qs::routes
