// The web frame under load: a guarded page that opens the vault through the
// whole pipeline, next to the same server answering a static file, in one run.
// Also the time from start to the first answered request.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "report.h"
#include "vault/migrations/migrator.h"
#include "vault/schema.h"
#include "vault/store.h"
#include "web/app.h"
#include "web/context.h"
#include "web/frame.h"
#include "web/session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Vault key used to create the test vault and then handed to set_runtime_key.
constexpr const char* kKey = "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9";
// Put into QUILLSTONE_SECRET_KEY and also given to SessionCodec, so the cookie built below is
// encoded with the same secret that the environment holds.
constexpr const char* kSecret = "banc-d-essai";

// rps is requests per second over the whole load; the two times are per request, in milliseconds.
struct Stats {
  double rps, median_ms, p99_ms;
};

// Each client thread keeps its own httplib client and sample vector, so only the error counter is
// shared, and it is atomic.
Stats load(int port, const std::string& path, const std::string& cookie, int clients, int per_client) {
  std::vector<std::vector<double>> samples(static_cast<std::size_t>(clients));
  std::atomic<int> errors{0};
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      const httplib::Headers headers = {{"Host", "127.0.0.1:" + std::to_string(port)}, {"Cookie", "session=" + cookie}};
      for (int i = 0; i < per_client; ++i) {
        const auto t0 = Clock::now();
        // Failed requests are still timed and still count towards rps; they only raise the error
        // count.
        auto res = client.Get(path, headers);
        samples[static_cast<std::size_t>(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!res || res->status != 200) ++errors;
      }
    });
  }
  for (auto& t : threads) t.join();
  // The wall time includes starting and joining the threads, so rps is the total number of
  // requests divided by the whole run.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  if (errors > 0) std::printf("  !! %d requests failed on %s\n", errors.load(), path.c_str());
  // Percentiles are taken by index into the sorted samples: 2,000 samples give the median at index
  // 1000 and p99 at index 1980. clients * per_client must be at least 1.
  return {static_cast<double>(all.size()) / seconds, all[all.size() / 2], all[all.size() * 99 / 100]};
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("quillstone-web-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Set before create_app is called below.
  setenv("QUILLSTONE_SECRET_KEY", kSecret, 1);
  setenv("QUILLSTONE_RESOURCES", QS_SOURCE_APP_DIR, 1);
  qs::vault::set_vaults_dir(dir / "Quillstone");
  qs::vault::ensure_vault_dir("Banc");
  {
    // The vault is created, given its schema and migrated inside this block, so this connection is
    // gone before the server opens the vault.
    auto db = qs::vault::open_vault_database(qs::vault::db_path("Banc"), kKey, qs::vault::OpenMode::Create);
    qs::vault::init_schema(db);
    qs::vault::run_migrations(db, false);
  }
  qs::vault::set_runtime_key(kKey);

  // Startup timing begins here and covers building the app, registering the route, binding and the
  // first answered request.
  const auto t0 = Clock::now();
  auto app = qs::web::create_app();
  qs::web::RouteGroup bench(app->router(), "banc");
  bench.guarded({"GET"}, "/banc/page", "page", [](qs::web::RequestContext& ctx) {
    auto& db = qs::web::connect_with_key(ctx);
    const auto labels = db.query("SELECT id, nom FROM label_types ORDER BY nom");
    nlohmann::json list = nlohmann::json::array();
    for (const auto& row : labels) list.push_back(row["nom"].as_text());
    return qs::web::render_page(ctx, "main/index.html", {{"title", "Banc"}, {"labels", list}});
  });
  // The port is bound before the listening thread starts, so the probe below cannot race the bind.
  const int port = app->bind_to_any_port("127.0.0.1");
  std::thread server([&] { app->listen_after_bind(); });
  {
    // Retries every millisecond until a request to /login gets any response, whatever its status.
    httplib::Client probe("127.0.0.1", port);
    while (!probe.Get("/login", {{"Host", "127.0.0.1:" + std::to_string(port)}})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double startup_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

  // An unlocked session whose migration check and delay are already settled.
  const double now = static_cast<double>(std::time(nullptr));
  qs::web::Session session(nlohmann::json{{"vault_dir", "Banc"},
                                          {"unlocked", true},
                                          {"_permanent", true},
                                          {"timeout_minutes", 60},
                                          {"last_activity", now},
                                          {qs::vault::migration_flag_name("Banc"), true}});
  // Encoded at `now`, the same instant that the session stores as last_activity.
  const std::string cookie = qs::web::SessionCodec(kSecret).encode(session, now);
  // Twenty requests whose figures are discarded.
  load(port, "/banc/page", cookie, 1, 20);  // warm-up

  std::printf("Web frame (in-process server, keep-alive clients)\n");
  std::printf("  start to first answered request: %.1f ms\n", startup_ms);
  // 2000 / clients requests per client keeps the total at 2,000 requests for both 1 and 4 clients.
  for (int clients : {1, 4}) {
    const Stats page = load(port, "/banc/page", cookie, clients, 2000 / clients);
    // The static file is requested with the same cookie, so the two loads differ only in the route
    // served.
    const Stats file = load(port, "/static/css/app.css", cookie, clients, 2000 / clients);
    std::printf("  %d client(s): guarded page %7.0f req/s  median %.3f ms  p99 %.3f ms\n", clients, page.rps,
                page.median_ms, page.p99_ms);
    std::printf("  %d client(s): static file  %7.0f req/s  median %.3f ms  p99 %.3f ms   page/static time ratio %.2f\n",
                clients, file.rps, file.median_ms, file.p99_ms, page.median_ms / file.median_ms);
    qs::bench::report("page protégée, " + std::to_string(clients) + " client(s), médiane",
                      qs::bench::ms(page.median_ms), "fichier statique " + qs::bench::ms(file.median_ms),
                      page.median_ms / file.median_ms);
  }
  // Stops the listener so that listen_after_bind returns and the server thread can be joined.
  app->stop();
  server.join();
  fs::remove_all(dir);
  return 0;
}
