// Eight clients for a minute on a large vault, through the whole server: page
// views, draft saves, interview additions and record exports, mixed. Every
// answer must be a success (no error status, no "database is locked"); prints
// the median and 99th-percentile latency of each kind of request.
//
// QS_LOAD_SECONDS sets another duration (default 60).
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "large_vault.h"
#include "report.h"
#include "vault/migrations/migrator.h"
#include "vault/schema.h"
#include "vault/store.h"
#include "web/app.h"
#include "web/session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generates the large vault, starts the server on a free local port, then runs kClients threads
// until `seconds` elapse. Each thread sends a random mix of reads and writes, all signed with the
// same kSecret session. Every thread records its latency and failure in the shared Samples under
// its mutex. After the stop flag is set and the threads are joined, the medians and 99th
// percentiles are printed per kind and overall. The exit status is 1 if any request failed.
constexpr const char* kKey = "3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b";
constexpr const char* kSecret = "banc-charge";
constexpr int kClients = 8;

// Filled by all client threads. The mutex guards both maps, which are keyed by the request kind
// label.
struct Samples {
  std::mutex mutex;
  std::map<std::string, std::vector<double>> by_kind;
  std::map<std::string, int> failures;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("quillstone-load-bench-" + std::to_string(::getpid()));
  // HOME points at a temporary home that has a Downloads folder. It is removed with the rest of
  // the tree at the end.
  fs::create_directories(dir / "home" / "Downloads");
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("QUILLSTONE_SECRET_KEY", kSecret, 1);
  setenv("QUILLSTONE_RESOURCES", QS_SOURCE_APP_DIR, 1);
  // A value that atoi cannot read gives 0 seconds.
  const int seconds = std::getenv("QS_LOAD_SECONDS") ? std::atoi(std::getenv("QS_LOAD_SECONDS")) : 60;
  qs::vault::set_vaults_dir(dir / "Quillstone");
  qs::vault::ensure_vault_dir("Charge");
  {
    auto db = qs::vault::open_vault_database(qs::vault::db_path("Charge"), kKey, qs::vault::OpenMode::Create);
    qs::vault::init_schema(db);
    qs::vault::run_migrations(db, false);
    qs::bench::generate_large_vault(db);
  }
  qs::vault::set_runtime_key(kKey);
  auto app = qs::web::create_app();
  const int port = app->bind_to_any_port("127.0.0.1");
  std::thread server([&] { app->listen_after_bind(); });

  Samples samples;
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // The per-client seed c + 1 makes each thread's request sequence repeatable and different
      // from the others.
      std::mt19937 rng(static_cast<unsigned>(c) + 1);
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      // A 60-second read timeout, so slow answers under load are measured rather than dropped.
      client.set_read_timeout(60, 0);
      const double now = static_cast<double>(std::time(nullptr));
      const qs::web::Session session(nlohmann::json{{"vault_dir", "Charge"},
                                                    {"unlocked", true},
                                                    {"_permanent", true},
                                                    {"timeout_minutes", 60},
                                                    {"last_activity", now},
                                                    {qs::vault::migration_flag_name("Charge"), true}});
      // The Origin and Host headers name the server's own address and port.
      const std::string origin = "http://127.0.0.1:" + std::to_string(port);
      const httplib::Headers headers = {{"Host", "127.0.0.1:" + std::to_string(port)},
                                        {"Origin", origin},
                                        {"Cookie", "session=" + qs::web::SessionCodec(kSecret).encode(session, now)}};
      while (!stop) {
        const auto pick = static_cast<unsigned>(rng() % 100);
        // 2000 is the generator's default pupil count, so ids 1..2000 all exist.
        const int pupil = 1 + static_cast<int>(rng() % 2000);
        std::string kind;
        const auto t0 = Clock::now();
        auto res = [&]() -> httplib::Result {
        // pick is 0..99. Pupil page 45%, list 10%, draft 25% (55 to 79), new interview 15% (80 to
        // 94), PDF export 5%.
        if (pick < 45) {
          kind = "page élève";
          return client.Get("/eleve/" + std::to_string(pupil), headers);
        } else if (pick < 55) {
          kind = "liste des élèves";
          return client.Get("/eleves", headers);
        } else if (pick < 80) {
          kind = "brouillon";
          const nlohmann::json draft = {{"nom", "N"}, {"prenom", "P"}, {"date_naissance", nullptr}, {"gender", "other"},
                                        {"classe", "3c"}, {"etablissement_id", 1}, {"commentaire", ""},
                                        {"presence_famille", false}, {"entretien_telephonique", false},
                                        {"contenu", std::string(1500, 'x')}};
          return client.Post("/brouillon/api/save", headers, draft.dump(), "application/json");
        } else if (pick < 95) {
          kind = "nouvel entretien";
          return client.Post("/eleve/" + std::to_string(pupil) + "/entretien/nouveau", headers,
                            httplib::Params{{"date_entretien", "2026-03-02T10:00"}, {"contenu", "Suivi"}});
        } else {
          kind = "export PDF";
          return client.Post("/export-entretiens-pdf", headers, nlohmann::json{{"eleve_id", pupil}}.dump(),
                             "application/json");
        }
        }();
        // Measured before taking the lock, so waiting on other threads is not counted.
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // 302 counts as success. A body containing "database is locked" counts as failure even
        // with a 200 status.
        const bool ok = res && (res->status == 200 || res->status == 302) &&
                        res->body.find("database is locked") == std::string::npos;
        std::lock_guard lock(samples.mutex);
        samples.by_kind[kind].push_back(ms);
        if (!ok) ++samples.failures[kind];
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Threads check the flag only before each request, so one in flight finishes before its thread
  // exits.
  stop = true;
  for (auto& t : clients) t.join();
  app->stop();
  server.join();

  std::printf("Load: %d clients for %d s on the large vault (2,000 pupils, 20,000 interviews)\n", kClients, seconds);
  int failures = 0;
  std::vector<double> all;
  // The map is ordered, so kinds print in name order. Every sample also goes into `all` for the
  // combined line.
  for (const auto& [kind, v] : samples.by_kind) {
    std::printf("  %-18s %6zu requests   median %8.2f ms   p99 %8.2f ms   errors %d\n", kind.c_str(), v.size(),
                percentile(v, 0.5), percentile(v, 0.99), samples.failures[kind]);
    failures += samples.failures[kind];
    all.insert(all.end(), v.begin(), v.end());
  }
  std::printf("  %-18s %6zu requests   median %8.2f ms   p99 %8.2f ms   errors %d\n", "all", all.size(),
              percentile(all, 0.5), percentile(all, 0.99), failures);
  // The reported ratio is p99 over median across all requests.
  qs::bench::report("charge, 8 clients, p99 (erreurs : " + std::to_string(failures) + ")",
                    qs::bench::ms(percentile(all, 0.99)), "médiane " + qs::bench::ms(percentile(all, 0.5)),
                    percentile(all, 0.99) / percentile(all, 0.5));
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
