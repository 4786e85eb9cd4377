// The statistics of the live records on a vault database.
#include <gtest/gtest.h>

#include "archive/archiver.h"
#include "archive/records_db.h"
#include "stats/stats.h"

namespace qs::stats {
namespace {

// Keeps only the level names of the rows, in order, so tests can check ordering apart from the
// counts.
std::vector<std::string> levels(const std::vector<LigneNiveau>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.niveau);
  return out;
}

// Both the whole-vault figures and the figures for a school with no pupils must come out as zero
// counts with empty level lists.
TEST(Statistics, AnEmptyVaultCountsZeroEverywhere) {
  test::RecordsDb r;
  const long long empty_school = r.school("Collège Vide");
  for (const auto& s : {calculer_stats(r.db), calculer_stats(r.db, empty_school)}) {
    EXPECT_EQ(s.beneficiaires, Comptes{});
    EXPECT_EQ(s.totaux, Comptes{});
    EXPECT_TRUE(s.entretiens_par_niveau.empty() && s.entretiens_parents.empty() && s.wisc_par_niveau.empty() &&
                s.entretiens_ess.empty());
    EXPECT_EQ(s.wisc_total + s.appels_total, 0);
  }
  const auto j = to_json(calculer_stats(r.db));
  EXPECT_EQ(j["beneficiaires"], (nlohmann::json{{"total", 0}, {"filles", 0}, {"garcons", 0}}));
  // The JSON keeps eight top-level keys even when every count is zero.
  EXPECT_EQ(j.size(), 8u);
}

class StatisticsData : public ::testing::Test {
 protected:
  // Creates five pupils: three in the first school with a set, a null and an empty level, one in
  // the second school, and one who is never interviewed. Six interviews then mix the family, wisc,
  // ess and phone flags, and one of them has a null family flag.
  void SetUp() override {
    const long long fille = r.pupil(a, {.sexe = "female", .niveau = "Sixième"});
    const long long garcon = r.pupil(a, {.sexe = "male", .niveau = std::nullopt});
    const long long autre = r.pupil(a, {.sexe = "other", .niveau = ""});
    const long long lycee = r.pupil(b, {.sexe = "female", .niveau = "Terminale"});
    r.pupil(a, {.sexe = "male", .niveau = "Cinquième"});  // never interviewed

    r.interview(fille, "2025-01-10 10:00:00");
    r.interview(fille, "2025-01-11 10:00:00", {.presence_famille = 1, .wisc = 1});
    r.interview(fille, "2025-01-12 10:00:00", {.ess = 1, .entretien_telephonique = 1});
    r.interview(garcon, "2025-01-13 10:00:00", {.presence_famille = 1});
    r.interview(autre, "2025-01-14 10:00:00", {.presence_famille = std::nullopt, .wisc = 1});
    r.interview(lycee, "2025-01-15 10:00:00", {.ess = 1});
  }
  test::RecordsDb r;
  long long a = r.school("Collège A");
  long long b = r.school("Lycée B");
};

TEST_F(StatisticsData, OverallFiguresSplitBySex) {
  const Statistiques s = calculer_stats(r.db);
  EXPECT_EQ(s.beneficiaires, (Comptes{4, 2, 1}));  // once per pupil; "other" in the total only
  // Comptes reads as total, girls, boys, as the JSON keys show. There are six interviews: four
  // with the two girls and one with the boy, while the "other" pupil's one counts in the total
  // only.
  EXPECT_EQ(s.totaux, (Comptes{6, 4, 1}));
  // Only the girl's third interview sets entretien_telephonique.
  EXPECT_EQ(s.appels_total, 1);
  // wisc is set on one interview of the Sixième girl and on the "other" pupil's interview.
  EXPECT_EQ(s.wisc_total, 2);
  // Null and empty levels make one row; the null family flag counts in neither family list.
  EXPECT_EQ(s.entretiens_par_niveau,
            (std::vector<LigneNiveau>{{"Sixième", {2, 2, 0}}, {"Terminale", {1, 1, 0}}}));
  // presence_famille is 1 on the girl's second interview and on the boy's, and the boy's null
  // level lands in the unset row. entretiens_par_niveau, above it, holds the girl's other two
  // interviews and the lycée pupil's one.
  EXPECT_EQ(s.entretiens_parents,
            (std::vector<LigneNiveau>{{"Sixième", {1, 1, 0}}, {kNiveauNonRenseigne, {1, 0, 1}}}));
  // The "other" pupil's empty level joins the unset row, next to the girl's Sixième interview.
  EXPECT_EQ(s.wisc_par_niveau,
            (std::vector<LigneNiveau>{{"Sixième", {1, 1, 0}}, {kNiveauNonRenseigne, {1, 0, 0}}}));
  // ess is set on the girl's third interview and on the lycée pupil's interview.
  EXPECT_EQ(s.entretiens_ess, (std::vector<LigneNiveau>{{"Sixième", {1, 1, 0}}, {"Terminale", {1, 1, 0}}}));
}

// Filtering by the second school keeps only its pupil: one interview, a girl, Terminale, with no
// family interview.
TEST_F(StatisticsData, ASchoolCountsOnlyItsPupils) {
  const Statistiques s = calculer_stats(r.db, b);
  EXPECT_EQ(s.beneficiaires, (Comptes{1, 1, 0}));
  EXPECT_EQ(s.totaux, (Comptes{1, 1, 0}));
  EXPECT_EQ(levels(s.entretiens_ess), (std::vector<std::string>{"Terminale"}));
  EXPECT_TRUE(s.entretiens_parents.empty());
  // The first school keeps the other five interviews: three of the girl, one of the boy and one of
  // the "other" pupil.
  EXPECT_EQ(calculer_stats(r.db, a).totaux, (Comptes{5, 3, 1}));
}

TEST_F(StatisticsData, ArchivedInterviewsNoLongerCount) {
  // Archiving with this year pair takes every interview out of the live records, so both counts
  // fall to zero.
  archive::archiver_annee(r.db, {2024, 2025});
  EXPECT_EQ(calculer_stats(r.db).totaux, Comptes{});
  EXPECT_EQ(calculer_stats(r.db).beneficiaires, Comptes{});
}

TEST(StatisticsOrder, LevelsInSchoolOrderAndNotSetLastAmongFamilyInterviews) {
  test::RecordsDb r;
  const long long s = r.school("Collège");
  // Six pupils are created in scrambled level order, the first with an empty level. Each has one
  // interview with family and one without, so every level appears in both family lists.
  for (const char* niveau : {"", "CAP", "Terminale", "Sixième", "Troisième", "Seconde"}) {
    const long long p = r.pupil(s, {.niveau = std::string(niveau)});
    r.interview(p, "2025-01-10 10:00:00", {.presence_famille = 1});
    r.interview(p, "2025-01-11 10:00:00", {.presence_famille = 0});
  }
  const Statistiques st = calculer_stats(r.db);
  // The output follows school order whatever the input order: CAP comes after Terminale and the
  // unset level comes last.
  EXPECT_EQ(levels(st.entretiens_parents), (std::vector<std::string>{"Sixième", "Troisième", "Seconde", "Terminale",
                                                                      "CAP", kNiveauNonRenseigne}));
  const auto others = levels(st.entretiens_par_niveau);
  // The other list holds the same six levels, but only the order of the first four is checked;
  // where CAP and the unset level fall is left open.
  ASSERT_EQ(others.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(others.begin(), others.begin() + 4),
            (std::vector<std::string>{"Sixième", "Troisième", "Seconde", "Terminale"}));
}

}  // namespace
}  // namespace qs::stats
