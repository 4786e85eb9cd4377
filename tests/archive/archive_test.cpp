// Archiving a school year and restoring archived pupils, on a vault database:
// what moves, what stays, what the counts say, and that a failure leaves
// nothing half done.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "archive/archive_years.h"
#include "archive/archiver.h"
#include "archive/browse.h"
#include "archive/restore.h"
#include "archive/records_db.h"

namespace qs::archive {
namespace {

// School years as {start, end} calendar years; the tests place 1 September in the new year.
constexpr AnneeScolaire k2024{2024, 2025};
constexpr AnneeScolaire k2025{2025, 2026};

class Archiving : public ::testing::Test {
 protected:
  // Runs the archiver with a notice callback that counts calls when a counter is given. The lambda
  // copies the pointer, so with a null counter the callback does nothing.
  ResultatArchivage archive(const AnneeScolaire& annee, int* notices = nullptr) {
    return archiver_annee(r.db, annee, [notices] {
      if (notices) ++*notices;
    });
  }
  // Dereferenced without a check: callers only ask for a year that has been archived or inserted.
  vault::Row year_row(const AnneeScolaire& annee) {
    return *r.db.query_one("SELECT * FROM archives_annees_scolaires WHERE annee_debut = ? AND annee_fin = ?",
                           {annee.debut, annee.fin});
  }
  // Assumes a single copy per pupil. A pupil archived in several years needs the year-filtered
  // query used in the two-year test.
  long long copy_id(long long eleve_id) {
    return r.db.scalar("SELECT id FROM eleves_archives WHERE eleve_id = ?", {eleve_id}).as_int();
  }

  test::RecordsDb r;
  // Initialised after r because members are built in declaration order, so the school can be
  // created in the fixture database.
  long long college = r.school("Collège Jean Moulin");
};

// The settings put the start on 20 August, yet 31 August still falls in 2024-2025 and 1 September
// in 2025-2026. 2024-2025 therefore gets p's first interview and both of q's, 3 interviews over 2
// pupils, and 2025-2026 gets one.
TEST_F(Archiving, TheSeptemberRuleSplitsTheYearsWhateverTheSettingsSay) {
  r.db.execute("UPDATE settings SET start_month = 8, start_day = 20");
  r.db.commit();
  const long long p = r.pupil(college);
  r.interview(p, "2025-08-31 18:00:00");
  r.interview(p, "2025-09-01 08:00:00");
  const long long q = r.pupil(college, {.nom = "MARTIN"});
  r.interview(q, "2025-03-01 09:00:00");
  r.interview(q, "2025-03-02 09:00:00");

  const auto listed = lister_annees_a_archiver(r.db);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].annee, k2025);  // newest first
  EXPECT_EQ(listed[0].nb_entretiens, 1);
  EXPECT_EQ(listed[1].annee, k2024);
  EXPECT_EQ(listed[1].nb_entretiens, 3);
  EXPECT_EQ(listed[1].nb_eleves, 2);
  // Not yet archived, so no archive id.
  EXPECT_FALSE(listed[1].archive_id);

  const auto result = archive(k2024);
  EXPECT_EQ(result.nb_entretiens, 3);
  // The August interview moves into the archive; the September one stays live.
  EXPECT_EQ(r.count("entretiens_archives", "date = '2025-08-31 18:00:00'"), 1);
  EXPECT_EQ(r.count("entretiens", "date = '2025-09-01 08:00:00'"), 1);
  const auto after = lister_annees_a_archiver(r.db);
  ASSERT_EQ(after.size(), 1u);  // an archived year is listed only among the archived years
  EXPECT_EQ(after[0].annee, k2025);
}

// p has one interview in each year, so archiving 2024-2025 copies p with the school's name but
// keeps the live row, its label and the later interview.
TEST_F(Archiving, APupilWithInterviewsInAnotherYearStaysLiveAndUnchanged) {
  const long long p = r.pupil(college, {.nom = "DUPONT", .prenom = "Léa", .sexe = "female"});
  r.db.execute("INSERT INTO eleve_labels(eleve_id, label_type_id) VALUES (?, 1)", {p});
  r.db.commit();
  r.interview(p, "2024-10-10 10:00:00");
  r.interview(p, "2025-10-10 10:00:00");

  const auto result = archive(k2024);
  EXPECT_FALSE(result.annee_existante);
  EXPECT_EQ(result.nb_entretiens, 1);
  EXPECT_EQ(result.nb_eleves_retires, 0);  // the only pupil of the year stays live
  EXPECT_EQ(r.count("eleves", "id = " + std::to_string(p)), 1);
  EXPECT_EQ(r.count("eleve_labels"), 1);
  EXPECT_EQ(r.count("entretiens"), 1);
  auto copy = *r.db.query_one("SELECT * FROM eleves_archives");
  EXPECT_EQ(copy["eleve_id"].as_int(), p);
  EXPECT_EQ(copy["prenom"].as_text(), "Léa");
  EXPECT_EQ(copy["etablissement_nom"].as_text(), "Collège Jean Moulin");
  EXPECT_EQ(copy["phone"].as_int(), 612345678);
  auto year = year_row(k2024);
  EXPECT_EQ(year["nombre_eleves"].as_int(), 1);
  EXPECT_EQ(year["nombre_entretiens"].as_int(), 1);
}

// Both of p's interviews fall in 2024-2025, so p leaves the live table along with its labels,
// support records and tasks, none of which the archive keeps. keeps has no interview and is
// untouched.
TEST_F(Archiving, APupilWhollyInTheYearLeavesWithoutWhatTheArchiveDoesNotKeep) {
  const long long p = r.pupil(college);
  r.db.execute("INSERT INTO eleve_labels(eleve_id, label_type_id) VALUES (?, 2)", {p});
  r.db.execute("INSERT INTO accompagnements(eleve_id, type, details) VALUES (?, 'PAI', 'asthme')", {p});
  r.db.execute("INSERT INTO tasks(contenu, eleve_id) VALUES ('Rappeler', ?)", {p});
  r.db.commit();
  const long long e1 = r.interview(p, "2024-11-20 14:30:00", {.presence_famille = 1, .wisc = 1, .observations_classe = 1},
                                   "Premier");
  r.interview(p, "2025-02-03 09:00:00", {.ess = 1, .entretien_telephonique = 1}, "Second");
  const long long keeps = r.pupil(college, {.nom = "SANS", .prenom = "Entretien"});

  const auto result = archive(k2024);
  EXPECT_EQ(result.nb_entretiens, 2);
  EXPECT_EQ(result.nb_eleves_retires, 1);
  EXPECT_EQ(r.count("eleves", "id = " + std::to_string(p)), 0);
  EXPECT_EQ(r.count("eleves", "id = " + std::to_string(keeps)), 1);  // never archived nor removed
  EXPECT_EQ(r.count("eleve_labels") + r.count("accompagnements") + r.count("tasks"), 0);
  auto first = *r.db.query_one("SELECT * FROM entretiens_archives WHERE entretien_id = ?", {e1});
  EXPECT_EQ(first["contenu"].as_text(), "Premier");
  EXPECT_EQ(first["date"].as_text(), "2024-11-20 14:30:00");
  // Flags set on an interview are copied as they were; ess was set only on the second one.
  EXPECT_EQ(first["presence_famille"].as_int(), 1);
  EXPECT_EQ(first["wisc"].as_int(), 1);
  EXPECT_EQ(first["ess"].as_int(), 0);
  // Each archived interview points at the pupil's copy, not at the live id.
  EXPECT_EQ(first["eleve_archive_id"].as_int(), copy_id(p));
}

// p stays live through its 2026 interview. The second run therefore finds the year existing, gives
// one notice and reuses p's copy unchanged (still AVANT), attaching the new interview to it.
TEST_F(Archiving, ASecondRunAddsToTheYearAndKeepsEarlierCopiesAsTheyWere) {
  const long long p = r.pupil(college, {.nom = "AVANT"});
  r.interview(p, "2024-10-01 10:00:00");
  r.interview(p, "2026-01-10 10:00:00");  // keeps the pupil live
  archive(k2024);
  const std::string first_time = year_row(k2024)["date_archivage"].as_text();

  r.db.execute("UPDATE eleves SET nom = 'APRÈS' WHERE id = ?", {p});
  r.db.commit();
  r.interview(p, "2025-05-05 10:00:00");
  const long long q = r.pupil(college, {.nom = "NOUVEAU"});
  r.interview(q, "2025-06-06 10:00:00");
  int notices = 0;
  const auto result = archive(k2024, &notices);
  EXPECT_TRUE(result.annee_existante);
  EXPECT_EQ(notices, 1);
  // The second run moves two interviews: p's May interview and q's June interview.
  EXPECT_EQ(result.nb_entretiens, 2);
  EXPECT_EQ(r.count("archives_annees_scolaires"), 1);
  EXPECT_EQ(r.count("eleves_archives", "eleve_id = " + std::to_string(p)), 1);
  EXPECT_EQ(r.db.scalar("SELECT nom FROM eleves_archives WHERE eleve_id = ?", {p}).as_text(), "AVANT");
  EXPECT_EQ(r.count("entretiens_archives", "eleve_archive_id = " + std::to_string(copy_id(p))), 2);
  auto year = year_row(k2024);
  // Totals cover both runs: pupils p and q, and the earlier interview plus the two new ones.
  EXPECT_EQ(year["nombre_eleves"].as_int(), 2);
  EXPECT_EQ(year["nombre_entretiens"].as_int(), 3);
  // Compared as text, which orders correctly for timestamps in the YYYY-MM-DD HH:MM:SS form these
  // tests use.
  EXPECT_GE(year["date_archivage"].as_text(), first_time);
}

// After the only interview is archived, a second run finds nothing live. The notice for the
// existing year is still given, but the year row keeps its planted date and counts.
TEST_F(Archiving, AYearWithoutLiveInterviewsStoresNothing) {
  const long long p = r.pupil(college);
  r.interview(p, "2024-10-01 10:00:00");
  archive(k2024);
  // An old date that any write to the year row would replace.
  r.db.execute("UPDATE archives_annees_scolaires SET date_archivage = '2000-01-01 00:00:00'");
  r.db.commit();

  int notices = 0;
  auto again = archive(k2024, &notices);
  EXPECT_TRUE(again.rien_a_archiver);
  EXPECT_EQ(notices, 1);  // the existing archive is announced before the interviews are looked at
  auto year = year_row(k2024);
  EXPECT_EQ(year["date_archivage"].as_text(), "2000-01-01 00:00:00");
  EXPECT_EQ(year["nombre_entretiens"].as_int(), 1);

  // 2025-2026 has no interview: there is no notice, since no archived year exists, and no row is
  // created.
  auto none = archive(k2025, &notices);
  EXPECT_TRUE(none.rien_a_archiver);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(r.count("archives_annees_scolaires"), 1);  // no row kept for 2025-2026
  // The empty run leaves no transaction open.
  EXPECT_FALSE(r.db.in_transaction());
}

// A pair of years that are not consecutive still means September to December of the first year and
// January to August of the second.
TEST_F(Archiving, APostedPairOfNonConsecutiveYearsTakesTheirTwoHalves) {
  const long long p = r.pupil(college);
  r.interview(p, "2024-12-01 10:00:00");  // in: September to December 2024
  r.interview(p, "2025-03-01 10:00:00");  // out: neither half
  r.interview(p, "2026-08-31 10:00:00");  // in: January to August 2026
  r.interview(p, "2026-09-01 10:00:00");  // out
  const auto result = archive({2024, 2026});
  EXPECT_EQ(result.nb_entretiens, 2);
  EXPECT_EQ(year_row({2024, 2026})["nombre_entretiens"].as_int(), 2);
  EXPECT_EQ(r.count("entretiens"), 2);
}

// A trigger that refuses deletions from entretiens makes the run fail after copies have been
// written; none of those copies remains.
TEST_F(Archiving, AFailureRollsBackTheWholeRunButTheNoticeStands) {
  const long long p = r.pupil(college);
  r.interview(p, "2024-10-01 10:00:00");
  r.interview(p, "2024-10-02 10:00:00");
  r.db.exec("CREATE TEMP TRIGGER refus BEFORE DELETE ON entretiens BEGIN SELECT RAISE(ABORT, 'suppression refusée'); END");
  EXPECT_THROW(archive(k2024), vault::DbError);
  EXPECT_EQ(r.count("archives_annees_scolaires") + r.count("eleves_archives") + r.count("entretiens_archives"), 0);
  EXPECT_EQ(r.count("entretiens"), 2);

  // With an existing year, the notice has been given before the failure.
  r.db.exec("DROP TRIGGER refus");
  // A year row inserted by hand, with only its years, so the next run finds an existing archive
  // and gives its notice before failing.
  r.db.execute("INSERT INTO archives_annees_scolaires(annee_debut, annee_fin) VALUES (2024, 2025)");
  r.db.commit();
  r.db.exec("CREATE TEMP TRIGGER refus BEFORE DELETE ON entretiens BEGIN SELECT RAISE(ABORT, 'suppression refusée'); END");
  int notices = 0;
  try {
    archive(k2024, &notices);
    ADD_FAILURE() << "the run should fail";
  } catch (const vault::DbError& e) {
    // The trigger's message reaches the caller unchanged.
    EXPECT_STREQ(e.what(), "suppression refusée");
  }
  // The notice still counts even though the run was rolled back.
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(r.count("eleves_archives"), 0);
  // The hand-inserted row is left as it was, with 0 interviews.
  EXPECT_EQ(year_row(k2024)["nombre_entretiens"].as_int(), 0);
}

TEST_F(Archiving, ListingSkipsUnreadableDates) {
  const long long p = r.pupil(college);
  // Neither an unreadable date nor the impossible 30 February is placed in any year.
  r.interview(p, "hier");
  r.interview(p, "2025-02-30 10:00:00");
  EXPECT_TRUE(lister_annees_a_archiver(r.db).empty());
}

// ---------------------------------------------------------------------------

class Restoring : public Archiving {
 protected:
  // The archive table's id for a year, which the restore calls need.
  long long year_id(const AnneeScolaire& annee) { return year_row(annee)["id"].as_int(); }
  std::vector<std::string> ids(std::initializer_list<long long> values) {
    std::vector<std::string> out;
    for (long long v : values) out.push_back(std::to_string(v));
    return out;
  }
  // Fails the test when the year is unknown, but still returns a default result so the caller's
  // checks can run.
  ResultatRestauration restore(const AnneeScolaire& annee, const std::vector<std::string>& values) {
    auto result = restaurer_eleves(r.db, year_id(annee), values);
    EXPECT_TRUE(result.has_value());
    return result.value_or(ResultatRestauration{});
  }
};

// Restoring b brings back its two interviews, and the unknown id 999999 is ignored. The year is
// recounted to a and c with one interview each, and its date is kept. Restoring those last two
// copies then deletes the year and every copy.
TEST_F(Restoring, RestoringEveryPupilDeletesTheYearAndSomeRecountsIt) {
  const long long a = r.pupil(college, {.nom = "A"});
  const long long b = r.pupil(college, {.nom = "B"});
  const long long c = r.pupil(college, {.nom = "C"});
  r.interview(a, "2024-10-01 10:00:00");
  r.interview(b, "2024-10-02 10:00:00");
  r.interview(b, "2024-10-03 10:00:00");
  r.interview(c, "2024-10-04 10:00:00");
  archive(k2024);
  r.db.execute("UPDATE archives_annees_scolaires SET date_archivage = '2000-01-01 00:00:00'");
  r.db.commit();

  auto some = restore(k2024, ids({copy_id(b), 999999}));
  EXPECT_EQ(some.nb_eleves, 1);
  EXPECT_EQ(some.nb_entretiens, 2);
  EXPECT_FALSE(some.annee_supprimee);
  auto year = year_row(k2024);
  EXPECT_EQ(year["nombre_eleves"].as_int(), 2);
  EXPECT_EQ(year["nombre_entretiens"].as_int(), 2);
  EXPECT_EQ(year["date_archivage"].as_text(), "2000-01-01 00:00:00");
  EXPECT_EQ(r.count("entretiens"), 2);

  auto rest = restore(k2024, ids({copy_id(a), copy_id(c)}));
  EXPECT_EQ(rest.nb_eleves, 2);
  EXPECT_TRUE(rest.annee_supprimee);
  EXPECT_EQ(r.count("archives_annees_scolaires") + r.count("eleves_archives") + r.count("entretiens_archives"), 0);
  EXPECT_EQ(r.count("eleves"), 3);
  EXPECT_EQ(r.count("entretiens"), 4);
}

// p stays live through its 2025 interview, so restoring its copy writes the archived name, class
// and comment back over the live row instead of adding a pupil.
TEST_F(Restoring, APupilStillLiveIsUpdatedInPlaceAndGetsNewInterviews) {
  const long long p = r.pupil(college, {.nom = "ARCHIVÉ", .niveau = "Troisième"});
  const long long archived = r.interview(p, "2024-10-01 10:00:00", {.ess = 1, .observations_classe = 1}, "Ancien");
  r.interview(p, "2025-10-01 10:00:00");
  archive(k2024);
  r.db.execute("UPDATE eleves SET nom = 'MODIFIÉ', classe = '4ème A', commentaire = 'récent' WHERE id = ?", {p});
  r.db.commit();

  restore(k2024, ids({copy_id(p)}));
  EXPECT_EQ(r.count("eleves"), 1);  // no second pupil
  auto live = *r.db.query_one("SELECT * FROM eleves WHERE id = ?", {p});
  EXPECT_EQ(live["nom"].as_text(), "ARCHIVÉ");
  EXPECT_EQ(live["classe"].as_text(), "3ème C");
  EXPECT_EQ(live["commentaire"].as_text(), "suivi régulier");
  EXPECT_EQ(live["niveau"].as_text(), "Troisième");  // the archive never held it
  auto back = *r.db.query_one("SELECT * FROM entretiens WHERE contenu = 'Ancien'");
  // The archived interview returns as a new row with a new id, attached to the live pupil.
  EXPECT_NE(back["id"].as_int(), archived);
  EXPECT_EQ(back["eleve_id"].as_int(), p);
  EXPECT_EQ(back["ess"].as_int(), 1);
  EXPECT_EQ(back["observations_classe"].as_int(), 0);  // the column's default
}

// p's copies from two years are restored as two new pupils, and neither reuses p's id.
TEST_F(Restoring, APupilArchivedInTwoYearsComesBackAsTwoPupils) {
  const long long p = r.pupil(college);
  r.interview(p, "2024-10-01 10:00:00");
  r.interview(p, "2025-10-01 10:00:00");
  archive(k2024);
  archive(k2025);  // moves the last interview: the live pupil is gone
  ASSERT_EQ(r.count("eleves"), 0);
  // copy_id cannot be used here, because p has a copy in each year.
  const long long copy24 = r.db.scalar("SELECT id FROM eleves_archives WHERE annee_scolaire_id = ?", {year_id(k2024)}).as_int();
  const long long copy25 = r.db.scalar("SELECT id FROM eleves_archives WHERE annee_scolaire_id = ?", {year_id(k2025)}).as_int();
  restore(k2024, ids({copy24}));
  restore(k2025, ids({copy25}));
  EXPECT_EQ(r.count("eleves"), 2);
  EXPECT_EQ(r.db.scalar("SELECT count(DISTINCT eleve_id) FROM entretiens").as_int(), 2);
  EXPECT_EQ(r.count("eleves", "id = " + std::to_string(p)), 0);  // live ids are never reused
}

// Each case archives a school's only pupil, changes the school and restores the copy. In every
// case the restored pupil ends in a school with the expected name and no type, and the table holds
// exactly one school.
TEST_F(Restoring, TheSchoolIsFoundByIdThenByNameOrCreated) {
  struct Case {
    const char* name;
    std::function<void(test::RecordsDb&, long long school)> after_archiving;
    const char* expected_school;
    long long expected_schools;
  } cases[] = {
      {"renamed school keeps the pupil through its id",
       [](test::RecordsDb& d, long long s) { d.db.execute("UPDATE etablissements SET nom = 'Collège Rebaptisé' WHERE id = ?", {s}); },
       "Collège Rebaptisé", 1},
      {"deleted school, another of the same name",
       [](test::RecordsDb& d, long long s) {
         d.db.execute("DELETE FROM etablissements WHERE id = ?", {s});
         d.db.execute("INSERT INTO etablissements(nom) VALUES ('Collège Fleming')");
       },
       "Collège Fleming", 1},
      {"deleted school, created again without type",
       [](test::RecordsDb& d, long long s) { d.db.execute("DELETE FROM etablissements WHERE id = ?", {s}); },
       "Collège Fleming", 1},
  };
  // A new RecordsDb for each case keeps one case's school changes out of the next.
  for (const auto& c : cases) {
    test::RecordsDb d;
    const long long school = d.school("Collège Fleming");
    const long long p = d.pupil(school);
    d.interview(p, "2024-10-01 10:00:00");
    archiver_annee(d.db, k2024);
    c.after_archiving(d, school);
    d.db.commit();
    const long long year = d.db.scalar("SELECT id FROM archives_annees_scolaires").as_int();
    const long long copy = d.db.scalar("SELECT id FROM eleves_archives").as_int();
    // Only a known year gives a value; the case name labels any failure.
    ASSERT_TRUE(restaurer_eleves(d.db, year, {std::to_string(copy)})) << c.name;
    auto row = *d.db.query_one("SELECT et.nom, et.type FROM eleves e JOIN etablissements et ON et.id = e.etablissement_id");
    EXPECT_EQ(row["nom"].as_text(), c.expected_school) << c.name;
    EXPECT_TRUE(row["type"].is_null()) << c.name;
    EXPECT_EQ(d.count("etablissements"), c.expected_schools) << c.name;
  }
}

// Both pupils were wholly in 2024-2025, so the archive removed them, and every failed restoration
// below must leave that state as it is.
TEST_F(Restoring, AnyRefusalRollsBackTheWholeRestoration) {
  const long long a = r.pupil(college, {.nom = "A"});
  const long long b = r.pupil(college, {.nom = "B"});
  r.interview(a, "2024-10-01 10:00:00");
  r.interview(b, "2024-10-02 10:00:00");
  archive(k2024);
  // A copy without a school ends with a pupil that the live table refuses.
  r.db.execute("UPDATE eleves_archives SET etablissement_nom = NULL WHERE eleve_id = ?", {b});
  r.db.commit();
  EXPECT_THROW(restaurer_eleves(r.db, year_id(k2024), ids({copy_id(a), copy_id(b)})), vault::DbError);
  // A non-numeric id is refused with std::invalid_argument, even next to a valid one, and nothing
  // is restored.
  EXPECT_THROW(restaurer_eleves(r.db, year_id(k2024), {std::to_string(copy_id(a)), "abc"}), std::invalid_argument);
  EXPECT_FALSE(r.db.in_transaction());
  EXPECT_EQ(r.count("eleves"), 0);
  EXPECT_EQ(r.count("eleves_archives"), 2);
  EXPECT_EQ(r.count("entretiens_archives"), 2);
}

// b's copy belongs to 2025-2026, so restoring it under 2024-2025 does nothing. An unknown year id
// gives no result at all.
TEST_F(Restoring, OnlyCopiesOfTheYearShownAreRestored) {
  const long long a = r.pupil(college, {.nom = "A"});
  const long long b = r.pupil(college, {.nom = "B"});
  r.interview(a, "2024-10-01 10:00:00");
  r.interview(b, "2025-10-01 10:00:00");
  archive(k2024);
  archive(k2025);
  auto result = restore(k2024, ids({copy_id(b)}));  // b's copy belongs to 2025-2026
  EXPECT_EQ(result.nb_eleves, 0);
  EXPECT_EQ(r.count("eleves_archives"), 2);
  EXPECT_FALSE(restaurer_eleves(r.db, 424242, ids({copy_id(a)})));
  EXPECT_EQ(r.count("eleves_archives"), 2);
}

// Names sort by bytes: uppercase ASCII comes before lowercase, and the two-byte É comes after all
// ASCII. The order is therefore EMILE, Emile, SANS, ZOÉ, emile, ÉMILE.
TEST_F(Restoring, TheYearPageOrdersPupilsByteByByte) {
  for (const char* nom : {"ÉMILE", "emile", "Emile", "EMILE", "ZOÉ"}) {
    r.interview(r.pupil(college, {.nom = nom}), "2024-10-01 10:00:00");
  }
  const long long silent = r.pupil(college, {.nom = "SANS"});
  r.interview(silent, "2024-10-01 10:00:00");
  archive(k2024);
  // SANS loses its archived interviews but is still listed, with a count of 0.
  r.db.execute("DELETE FROM entretiens_archives WHERE eleve_archive_id = ?", {copy_id(silent)});
  r.db.commit();
  std::vector<std::string> order;
  std::vector<long long> counts;
  for (const auto& row : lister_eleves_archives(r.db, year_id(k2024))) {
    order.push_back(row["nom"].as_text());
    counts.push_back(row["nb_entretiens"].as_int());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"EMILE", "Emile", "SANS", "ZOÉ", "emile", "ÉMILE"}));
  EXPECT_EQ(counts, (std::vector<long long>{1, 1, 0, 1, 1, 1}));
}

}  // namespace
}  // namespace qs::archive
