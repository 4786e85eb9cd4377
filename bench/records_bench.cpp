// The pupil list and a pupil page with 50 interviews on a large vault, through
// the whole server, next to the bare SQL they run on a fresh connection (what a
// request opens), in one run.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "large_vault.h"
#include "report.h"
#include "routes/eleves.h"
#include "vault/migrations/migrator.h"
#include "vault/schema.h"
#include "vault/store.h"
#include "web/app.h"
#include "web/session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generates the large vault, then times through the embedded server the pupil list (21 runs) and
// the page of pupil 1 (51 runs). Each is compared with the same SQL run on a connection opened
// inside the timing, as a request opens its own. Page requests share one keep-alive client and a
// session cookie signed with kSecret. The medians and page/SQL ratios are printed and reported.
constexpr const char* kKey = "1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f";
constexpr const char* kSecret = "banc-eleves";

// Sorts the samples and takes index size/2. With 21 and 51 repetitions this is the exact middle.
double median_ms(int reps, const std::function<void()>& body) {
  std::vector<double> samples;
  for (int i = 0; i < reps; ++i) {
    const auto t0 = Clock::now();
    body();
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("quillstone-records-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  setenv("QUILLSTONE_SECRET_KEY", kSecret, 1);
  setenv("QUILLSTONE_RESOURCES", QS_SOURCE_APP_DIR, 1);
  qs::vault::set_vaults_dir(dir / "Quillstone");
  qs::vault::ensure_vault_dir("Banc");
  const fs::path db_path = qs::vault::db_path("Banc");
  {
    auto db = qs::vault::open_vault_database(db_path, kKey, qs::vault::OpenMode::Create);
    qs::vault::init_schema(db);
    qs::vault::run_migrations(db, false);
    const auto t0 = Clock::now();
    // Only generation is timed. The counts and file size are read afterwards on the same
    // connection.
    qs::bench::generate_large_vault(db);
    std::printf("Large vault generated in %.0f ms: %lld pupils, %lld interviews, %.1f MiB\n",
                std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                static_cast<long long>(db.scalar("SELECT count(*) FROM eleves").as_int()),
                static_cast<long long>(db.scalar("SELECT count(*) FROM entretiens").as_int()),
                static_cast<double>(fs::file_size(db_path)) / (1024.0 * 1024.0));
  }
  qs::vault::set_runtime_key(kKey);

  auto app = qs::web::create_app();
  const int port = app->bind_to_any_port("127.0.0.1");
  std::thread server([&] { app->listen_after_bind(); });
  const double now = static_cast<double>(std::time(nullptr));
  const qs::web::Session session(nlohmann::json{{"vault_dir", "Banc"},
                                                {"unlocked", true},
                                                {"_permanent", true},
                                                {"timeout_minutes", 60},
                                                {"last_activity", now},
                                                {qs::vault::migration_flag_name("Banc"), true}});
  // The cookie encodes a session that marks the vault unlocked and migrated, so pages are served
  // without a login step.
  const httplib::Headers headers = {{"Host", "127.0.0.1:" + std::to_string(port)},
                                    {"Cookie", "session=" + qs::web::SessionCodec(kSecret).encode(session, now)}};
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  auto page = [&](const char* path) {
    auto res = client.Get(path, headers);
    // A failing request is printed but still timed.
    if (!res || res->status != 200) std::printf("  !! %s answered %d\n", path, res ? res->status : -1);
  };
  // One untimed request before the timings.
  page("/eleves");  // warm-up

  const double list_page = median_ms(21, [&] { page("/eleves"); });
  const double list_sql = median_ms(21, [&] {
    // Opening the connection is part of each timing, matching what a page request pays.
    auto db = qs::vault::open_vault_database(db_path, kKey);
    db.query(qs::routes::kElevesListSql);
    db.query("SELECT DISTINCT nom FROM etablissements ORDER BY nom");
  });
  // Pupil 1 is the one the generator gives exactly 50 interviews.
  const double pupil_page = median_ms(51, [&] { page("/eleve/1"); });
  const double pupil_sql = median_ms(51, [&] {
    auto db = qs::vault::open_vault_database(db_path, kKey);
    db.query_one(qs::routes::kEleveSql, {1});
    db.query(qs::routes::kEleveEntretiensSql, {1});
    db.query("SELECT type, details FROM accompagnements WHERE eleve_id = ? ORDER BY type", {1});
    db.query("SELECT label_type_id FROM eleve_labels WHERE eleve_id = ?", {1});
  });
  std::printf("Pages on the large vault (medians)\n");
  std::printf("  pupil list (2,000 rows)       page %8.2f ms   bare SQL %8.2f ms   ratio %5.2f\n", list_page, list_sql,
              list_page / list_sql);
  std::printf("  pupil page (50 interviews)    page %8.2f ms   bare SQL %8.2f ms   ratio %5.2f\n", pupil_page,
              pupil_sql, pupil_page / pupil_sql);
  qs::bench::report("liste des élèves (2 000)", qs::bench::ms(list_page), "SQL seul " + qs::bench::ms(list_sql),
                    list_page / list_sql);
  qs::bench::report("fiche élève (50 entretiens)", qs::bench::ms(pupil_page), "SQL seul " + qs::bench::ms(pupil_sql),
                    pupil_page / pupil_sql);
  // The listener is stopped and its thread joined before the temporary tree is removed.
  app->stop();
  server.join();
  fs::remove_all(dir);
  return 0;
}
