// School-year archiving and the statistics page on the large vault (2,000
// pupils in 12 schools, 20,000 interviews over five school years), each next
// to the bare SQL it runs, measured in the same run on the same encrypted
// database. Archiving is destructive, so every sample works on a fresh copy
// of the generated vault file.
#include <httplib.h>
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "archive/archiver.h"
#include "archive/school_year.h"
#include "large_vault.h"
#include "stats/stats.h"
#include "vault/migrations/migrator.h"
#include "vault/schema.h"
#include "vault/store.h"
#include "web/app.h"
#include "web/router.h"
#include "web/session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qs::vault::Database;

// Times two workloads on a generated vault, each against the plain SQL it stands for: archiving
// one school year, and the seven aggregate queries per scope that the statistics page needs. Every
// variant goes through sample, which alternates the variants inside each round and keeps the
// median per variant. The archiving variants write to a copy that fresh_copy restores before every
// timing. The statistics variants only read the generated file. The last statistics variant is a
// real GET /stats through the embedded server, carrying a session cookie signed with kSecret. The
// ratios are printed and passed to qs::bench::report, with the first variant of each group as the
// baseline.
constexpr const char* kKey = "3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b";
constexpr const char* kSecret = "banc-archives";
constexpr const char* kVault = "Banc";
constexpr qs::archive::AnneeScolaire kYear{2023, 2024};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes the vector by value, so the caller's samples stay unsorted. The vector must not be empty.
// With an even count the upper middle value is returned: four samples give index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Medians of `runs` timings of each variant. The variants take turns within
// every round, so a change of machine load weighs on all of them alike;
// `prepare` runs before each timing, untimed.
std::vector<double> sample(int runs, const std::function<void()>& prepare,
                           const std::vector<std::function<void()>>& variants) {
  // One timing list per variant. After `runs` rounds each list holds `runs` entries, and its
  // median goes to the same index in the result.
  std::vector<std::vector<double>> times(variants.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t v = 0; v < variants.size(); ++v) {
      if (prepare) prepare();
      const auto t0 = Clock::now();
      variants[v]();
      times[v].push_back(ms_since(t0));
    }
  }
  std::vector<double> out;
  for (auto& t : times) out.push_back(median(t));
  return out;
}

Database open_copy(const fs::path& file) {
  Database db = qs::vault::open_vault_database(file, kKey);
  db.exec("PRAGMA foreign_keys = ON");
  return db;
}

// The archiving run written as plain statements over the year's date range.
void archive_with_bare_sql(Database& db) {
  // Matches September 2023 through August 2024 on the `en` alias. '2024-03-15' passes (2024 with
  // month 3 ≤ 8). '2023-07-01' fails (2023, but month 7 < 9).
  const std::string in_year =
      "((CAST(strftime('%Y', en.date) AS INTEGER) = 2023 AND CAST(strftime('%m', en.date) AS INTEGER) >= 9) OR "
      "(CAST(strftime('%Y', en.date) AS INTEGER) = 2024 AND CAST(strftime('%m', en.date) AS INTEGER) <= 8))";
  db.begin();
  db.execute("INSERT INTO archives_annees_scolaires(annee_debut, annee_fin) VALUES (2023, 2024)");
  // The id of the new year row. Every later statement binds it, as ? or as the repeated ?1, from
  // the single value in {year}.
  const long long year = db.last_insert_rowid();
  // Pupils are archived before interviews because each archived interview takes its
  // eleve_archive_id from the joined eleves_archives row. A pupil is copied once even with several
  // interviews that year, because the IN subquery collapses duplicates.
  db.execute(
      "INSERT INTO eleves_archives(eleve_id, annee_scolaire_id, nom, prenom, phone, date_naissance, sexe, classe, "
      "etablissement_id, etablissement_nom, commentaire) "
      "SELECT e.id, ?, e.nom, e.prenom, e.phone, e.date_naissance, e.sexe, e.classe, e.etablissement_id, et.nom, "
      "e.commentaire FROM eleves e LEFT JOIN etablissements et ON et.id = e.etablissement_id "
      "WHERE e.id IN (SELECT en.eleve_id FROM entretiens en WHERE " + in_year + ") ORDER BY e.id",
      {year});
  db.execute(
      "INSERT INTO entretiens_archives(entretien_id, eleve_archive_id, annee_scolaire_id, date, contenu, ess, wisc, "
      "presence_famille, entretien_telephonique) "
      "SELECT en.id, ea.id, ?1, en.date, en.contenu, en.ess, en.wisc, en.presence_famille, en.entretien_telephonique "
      "FROM entretiens en JOIN eleves_archives ea ON ea.eleve_id = en.eleve_id AND ea.annee_scolaire_id = ?1 WHERE " +
          in_year + " ORDER BY en.eleve_id, en.date",
      {year});
  // The alias `en` lets in_year's `en.date` resolve. The interviews are deleted before the pupils
  // so that the NOT EXISTS below sees only the interviews left from other years.
  db.execute("DELETE FROM entretiens AS en WHERE " + in_year);
  // Removes an archived pupil only when no interview remains. A pupil who also has interviews in
  // another year stays in eleves.
  db.execute(
      "DELETE FROM eleves WHERE id IN (SELECT eleve_id FROM eleves_archives WHERE annee_scolaire_id = ?) "
      "AND NOT EXISTS (SELECT 1 FROM entretiens en WHERE en.eleve_id = eleves.id)",
      {year});
  // The counts are read back from the archive tables after the copies, so they match what was
  // actually inserted.
  db.execute(
      "UPDATE archives_annees_scolaires SET nombre_eleves = (SELECT count(*) FROM eleves_archives WHERE "
      "annee_scolaire_id = ?1), nombre_entretiens = (SELECT count(*) FROM entretiens_archives WHERE "
      "annee_scolaire_id = ?1), date_archivage = CURRENT_TIMESTAMP WHERE id = ?1",
      {year});
  db.commit();
}

// The seven aggregate queries of one scope, as the statistics page runs them
// (`pupils_first`: a school's pupils drive the join; otherwise the planner
// scans every interview, its own choice).
std::vector<std::string> scope_queries(bool school, bool pupils_first) {
  // Per-school queries bind the school id as ?1. The overall scope adds no condition.
  const std::string scope = school ? " AND e.etablissement_id = ?1" : "";
  // Counts the rows and how many are female or male. coalesce turns the NULL sum of an empty
  // result into 0.
  const std::string triple = "count(*), coalesce(sum(e.sexe = 'female'), 0), coalesce(sum(e.sexe = 'male'), 0)";
  // A NULL or empty niveau is grouped under 'Non renseigné'.
  const std::string level = "CASE WHEN coalesce(e.niveau, '') = '' THEN 'Non renseigné' ELSE e.niveau END";
  // Orders level groups from Sixième to Terminale. Any other label, 'Non renseigné' included, gets
  // 99 and sorts after them by name.
  const std::string rank =
      "CASE l WHEN 'Sixième' THEN 1 WHEN 'Cinquième' THEN 2 WHEN 'Quatrième' THEN 3 WHEN 'Troisième' THEN 4 "
      "WHEN 'Seconde' THEN 5 WHEN 'Première' THEN 6 WHEN 'Terminale' THEN 7 ELSE 99 END";
  // In SQLite a CROSS JOIN keeps the left table as the outer loop, so pupils filtered by school
  // drive the lookup of their interviews. Only per-school queries with pupils_first use it.
  const std::string from = school && pupils_first ? " FROM eleves e CROSS JOIN entretiens en ON en.eleve_id = e.id WHERE "
                                                  : " FROM entretiens en JOIN eleves e ON e.id = en.eleve_id WHERE ";
  // The first query counts pupils with at least one interview in scope, not interviews.
  std::vector<std::string> q = {
      "SELECT " + triple + " FROM eleves e WHERE EXISTS (SELECT 1 FROM entretiens en WHERE en.eleve_id = e.id)" + scope};
  for (const char* flag : {"en.presence_famille = 0", "en.presence_famille = 1", "en.wisc = 1", "en.ess = 1"}) {
    q.push_back("SELECT " + level + " AS l, " + triple + from + flag + scope + " GROUP BY 1 ORDER BY " + rank + ", l");
  }
  // The condition is spliced right after "WHERE ". The last query's "1" keeps that WHERE valid and
  // counts every interview row in scope.
  q.push_back("SELECT count(*)" + from + "en.entretien_telephonique = 1" + scope);
  q.push_back("SELECT " + triple + from + "1" + scope);
  return q;
}

void stats_with_bare_sql(Database& db, bool pupils_first) {
  // Seven overall queries plus seven for each school. With the twelve generated schools that makes
  // 7 + 84 = 91 queries over 13 scopes. pupils_first changes only the per-school set.
  const auto overall = scope_queries(false, pupils_first);
  const auto per_school = scope_queries(true, pupils_first);
  for (const auto& sql : overall) db.query(sql);
  for (const auto& row : db.query("SELECT id FROM etablissements ORDER BY nom")) {
    for (const auto& sql : per_school) db.query(sql, {row[0]});
  }
}

// Same scopes and school order as stats_with_bare_sql: one call without a school, then one per id
// in name order.
void stats_with_domain(Database& db) {
  qs::stats::calculer_stats(db);
  for (const auto& row : db.query("SELECT id FROM etablissements ORDER BY nom")) {
    qs::stats::calculer_stats(db, row[0].as_int());
  }
}

void print_ratio(const char* what, double ms, double baseline) {
  std::printf("  %-44s %9.2f ms   ratio %5.2f\n", what, ms, ms / baseline);
  // A baseline row reports a ratio of 1.
  qs::bench::report(what, qs::bench::ms(ms), "SQL seul " + qs::bench::ms(baseline), ms / baseline);
}

}  // namespace

int main() {
  // The process id keeps concurrent runs in separate directories. The whole tree is removed at the
  // end.
  const fs::path dir = fs::temp_directory_path() / ("quillstone-archive-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The environment and vault directory are set before the vault is created and before create_app,
  // which come later in main.
  setenv("QUILLSTONE_SECRET_KEY", kSecret, 1);
  setenv("QUILLSTONE_RESOURCES", QS_SOURCE_APP_DIR, 1);
  qs::vault::set_vaults_dir(dir / "Quillstone");
  qs::vault::ensure_vault_dir(kVault);
  const fs::path vault_file = qs::vault::db_path(kVault);
  {
    // Ending this block ends the generating connection before the file is copied or opened by
    // others.
    Database db = qs::vault::open_vault_database(vault_file, kKey, qs::vault::OpenMode::Create);
    qs::vault::init_schema(db);
    qs::vault::run_migrations(db, false);
    qs::bench::generate_large_vault(db);
  }
  qs::vault::set_runtime_key(kKey);
  const fs::path work = dir / "copie.db";
  auto fresh_copy = [&] { fs::copy_file(vault_file, work, fs::copy_options::overwrite_existing); };
  long long year_interviews = 0;
  {
    fresh_copy();
    Database db = open_copy(work);
    // Counts the year's interviews through the same date predicate helper that the archive module
    // exposes, bound to kYear's two years. This gives the figure shown in the heading.
    year_interviews = db.scalar("SELECT count(*) FROM entretiens en WHERE " + qs::archive::sql_date_dans_annee("en.date"),
                                {kYear.debut, kYear.fin})
                          .as_int();
  }

  constexpr int kRuns = 15;
  std::printf("Archiving school year %s (%lld interviews of 20,000; medians of %d runs, fresh vault copy each)\n",
              kYear.libelle().c_str(), year_interviews, kRuns);
  // fresh_copy runs before every timing and is not timed, so each of the 15 × 2 archiving runs
  // starts from the generated data. The connection is opened inside the timing.
  const auto archiving = sample(kRuns, fresh_copy,
                                {[&] {
                                   Database db = open_copy(work);
                                   archive_with_bare_sql(db);
                                 },
                                 [&] {
                                   Database db = open_copy(work);
                                   qs::archive::archiver_annee(db, kYear);
                                 }});
  print_ratio("bare SQL of the run (baseline)", archiving[0], archiving[0]);
  print_ratio("archiver_annee", archiving[1], archiving[0]);

  // Statistics: 7 queries overall and 7 per school, each time on a fresh
  // connection, as every page request opens its own.
  auto app = qs::web::create_app();
  // Binds to a free port picked at run time. The listener runs on its own thread, so the client
  // below can call it from this thread.
  const int port = app->bind_to_any_port("127.0.0.1");
  std::thread server([&] { app->listen_after_bind(); });
  const double now = static_cast<double>(std::time(nullptr));
  // The signed session marks the vault as unlocked and already migrated, with its last activity
  // set to now, so /stats is served directly for the benchmark's duration.
  const std::string cookie =
      qs::web::SessionCodec(kSecret).encode(qs::web::Session(nlohmann::json{{"vault_dir", kVault},
                                                                            {"unlocked", true},
                                                                            {"_permanent", true},
                                                                            {"timeout_minutes", 60},
                                                                            {"last_activity", now},
                                                                            {qs::vault::migration_flag_name(kVault), true}}),
                                            now);
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  const httplib::Headers headers = {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Cookie", "session=" + cookie}};
  std::size_t page_bytes = 0;
  std::printf("\nStatistics page (13 scopes, 91 aggregate queries; medians of %d runs)\n", kRuns);
  // No prepare step, because these variants only read the vault file. Each timing opens its own
  // connection, as a request would.
  const auto stats = sample(kRuns, nullptr,
                            {[&] {
                               Database db = open_copy(vault_file);
                               stats_with_bare_sql(db, true);
                             },
                             [&] {
                               Database db = open_copy(vault_file);
                               stats_with_bare_sql(db, false);
                             },
                             [&] {
                               Database db = open_copy(vault_file);
                               stats_with_domain(db);
                             },
                             [&] {
                               auto res = client.Get("/stats", headers);
                               if (!res || res->status != 200) std::printf("  !! /stats answered %d\n", res ? res->status : -1);
                               // Holds the body size of the last request only. It is 0 when there
                               // was no response.
                               page_bytes = res ? res->body.size() : 0;
                             }});
  const double bare_stats = stats[0], planner_order = stats[1], domain_stats = stats[2], page = stats[3];
  print_ratio("bare SQL of the page (baseline)", bare_stats, bare_stats);
  print_ratio("same SQL, planner's join order per school", planner_order, bare_stats);
  print_ratio("calculer_stats, every scope", domain_stats, bare_stats);
  print_ratio("GET /stats (whole request, tables and SVG)", page, bare_stats);
  std::printf("  page size: %zu bytes\n", page_bytes);

  // The listener is stopped before joining its thread, and the temporary tree is removed only
  // after that.
  app->stop();
  server.join();
  fs::remove_all(dir);
  return 0;
}
